#!/usr/bin/python3
"""What a blind user hears: the built charcount under Debian's Orca screen reader.

Runs the program in e2e.py's private Xvfb and buses, starts Orca on them, walks the program with
real keys (xdotool) and compares what Orca said, read from the SPEECH OUTPUT lines of its debug
log, with a table of what each step must and must not say.

usage: /usr/bin/python3 orca_check.py PATH/TO/charcount [PATH/TO/charcount_clipboardowner]

Without the clipboard owner, the steps of a paste that stalls are left out.
"""

import contextlib
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import CheckFailed, expect, xdo  # noqa: E402

ORCA = "/usr/bin/orca"
TITLE = e2e.MAIN_TITLE
COUNT = "Количество символов в тексте"
HINT = "Введите сюда текст, в котором нужно сосчитать количество символов."
OPTION = "Обрабатывать переводы строк?"
ABOUT = e2e.ABOUT_TITLE
HELP_START = "Эта программа выполняет простую"
LOADING = "Текст загружается; отменить — клавиша Esc"
CANCELLED = "Загрузка отменена; текст в поле не изменён"
QUIET = 1.5  # how long nothing more may be said after a step's last expected utterance

# Runs Orca with its debug log written a line at a time, so nothing said waits in a buffer.
LAUNCHER = """
import builtins, runpy, sys
log = sys.argv[1]
plain_open = builtins.open
def line_buffered(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode:
        kwargs["buffering"] = 1
    return plain_open(file, mode, *args, **kwargs)
builtins.open = line_buffered
sys.argv = ["orca", "--replace", "--debug-file", log] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""

SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(?:\{.*\})?\s*$")


class Orca:
    def __init__(self, session, tmp):
        self.log = os.path.join(tmp, "orca-debug.log")  # main() reads it too on a failure
        self.read = 0  # utterances already handed out
        launcher = os.path.join(tmp, "launch_orca.py")
        with open(launcher, "w") as f:
            f.write(LAUNCHER)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        session.env["HOME"] = home  # Orca's and speech-dispatcher's settings stay in the run
        self.proc = session._spawn(
            ["/usr/bin/python3", launcher, self.log, "-u", os.path.join(tmp, "orca-prefs"),
             "-d", "braille"],
            stdout=session._log_file("orca"), stderr=subprocess.STDOUT)
        self.session = session

    def utterances(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, errors="replace") as f:
            return [m.group(1) for m in map(SPOKEN.search, f) if m]

    def started(self):
        deadline = time.monotonic() + 30
        while "Screen reader on." not in self.utterances():
            if self.proc.poll() is not None:
                raise CheckFailed(f"Orca exited with {self.proc.returncode} during start-up; "
                                  f"see {self.session.log('orca')}")
            expect(time.monotonic() < deadline, "Orca did not say it was on within 30 s")
            time.sleep(0.1)
        # What it says of the window it finds active belongs to the first step.
        self.read = self.utterances().index("Screen reader on.") + 1

    def hear(self, must, must_not=(), what=""):
        """Waits for every phrase of must, then a quiet spell; returns what was said."""
        deadline = time.monotonic() + e2e.TIMEOUT + 3
        heard = []
        while True:
            heard = self.utterances()[self.read:]
            text = "\n".join(heard)
            missing = [p for p in must if not re.search(p, text)]
            if not missing:
                break
            if time.monotonic() > deadline:
                raise CheckFailed(f"{what}: Orca did not say {missing}; it said {heard}")
            time.sleep(0.1)
        time.sleep(QUIET)
        heard = self.utterances()[self.read:]
        self.read += len(heard)
        text = "\n".join(heard)
        said = [p for p in must_not if re.search(p, text)]
        expect(not said, f"{what}: Orca said {said}, which it must not; all it said: {heard}")
        return heard


def count_said(n):
    return re.escape(f"{COUNT} {n}")


def walk(main, pid, orca, transcript, stalling_owner):

    def step(name, must, must_not=()):
        heard = orca.hear(must, must_not, name)
        transcript.append((name, heard))
        return heard

    heard = step("start", [re.escape(TITLE), count_said(0), re.escape(HINT)])
    expect(sum(TITLE in u for u in heard) == 1, f"start: the title was said more than once: {heard}")

    xdo("key", "KP_Enter")
    step("where am I", [count_said(0)], [re.escape(COUNT + ":")])

    xdo("type", "--delay", "80", "abc")
    heard = step("typing, then a pause", [count_said(3)])
    expect(sum(COUNT in u for u in heard) == 1, f"typing: the count was not said once: {heard}")
    step("a longer pause", [], [re.escape(COUNT)])
    xdo("key", "--delay", "80", "x", "BackSpace")
    step("a change that leaves the count as it was", [], [re.escape(COUNT)])

    xdo("key", "F5")
    step("F5", [re.escape(f"{OPTION} Отмечено. ") + count_said(3)])

    if stalling_owner:
        with stalling_owner() as owner:
            xdo("key", "ctrl+v")
            step("a paste whose owner stalls", [re.escape(LOADING)], [re.escape(COUNT)])
            xdo("key", "Escape")
            step("Escape gives the paste up", [re.escape(CANCELLED)], [re.escape(COUNT)])
            expect(owner.poll() is None, "the clipboard owner exited")

    # Into the text box's edit menu and out again: no more than a stock Qt window says.
    x, y = window_origin(main)
    shown = set(e2e.x_windows(pid))
    e2e.click(x + 60, y + 40, 3)
    # The menu is a window of its own; the key goes to it once it shows, however busy the machine.
    deadline = time.monotonic() + e2e.TIMEOUT
    while not set(e2e.x_windows(pid)) - shown:
        expect(time.monotonic() < deadline, "no edit menu shown after a right click")
        time.sleep(0.05)
    xdo("key", "Down")
    step("the edit menu", [r"\S"])
    xdo("key", "Escape")
    step("Escape from the menu", [count_said(3)], [re.escape(TITLE), re.escape(OPTION)])

    xdo("key", "F1")
    step("F1", [re.escape(ABOUT), "Программа для подсчёта символов в тексте",
                re.escape("Автор: Брамцель"), re.escape(HELP_START)], [r"\blink\b"])

    xdo("key", "Tab")
    step("Tab to the link", [re.escape("Сайт: " + e2e.SITE)])

    xdo("key", "Escape")
    heard = step("Escape back to the counter", [re.escape(TITLE), count_said(3)])
    expect(sum(TITLE in u for u in heard) == 1, f"back: the title was said more than once: {heard}")


@contextlib.contextmanager
def stalling_owner(session, binary):
    """A program owning the clipboard that sends the first pieces of its text and stops."""
    owner = session._spawn([binary, "stall", str(4 * 1024 * 1024)], stdout=subprocess.PIPE,
                           stderr=session._log_file("clipboardowner"))
    try:
        expect(owner.stdout.readline().decode().strip() == "ready",
               "the clipboard owner did not say it was ready")
        yield owner
    finally:
        owner.kill()
        owner.wait()


def wait_window(pid, title):
    deadline = time.monotonic() + e2e.TIMEOUT
    while True:
        ids = [w for w, name in e2e.x_windows(pid).items() if name == title]
        if ids:
            return ids[0]
        expect(time.monotonic() < deadline, f"no window {title!r}")
        time.sleep(0.1)


def window_origin(window):
    geometry = xdo("getwindowgeometry", window)
    return tuple(map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups()))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    owner_binary = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None
    for tool in (ORCA, "Xvfb", "openbox", "xdotool", "dbus-daemon"):
        if not os.path.exists(tool) and not e2e.shutil.which(tool):
            print(f"FAIL setup: {tool} is not installed (scripts/install-deps.sh installs it)")
            return 1
    transcript = []
    failed = None
    with tempfile.TemporaryDirectory(prefix="charcount-orca-") as tmp:
        session = e2e.Session(binary, tmp)
        orca_log = os.path.join(tmp, "orca-debug.log")
        try:
            session.start_x()
            session.start_wm()
            session.start_buses()
            session.start_app(os.path.dirname(binary))
            # Active before Orca starts, so that Orca finds it so and presents it once.
            main_window = wait_window(session.app.pid, TITLE)
            xdo("windowactivate", "--sync", main_window)
            orca = Orca(session, tmp)
            orca.started()
            walk(main_window, session.app.pid, orca, transcript,
                 owner_binary and (lambda: stalling_owner(session, owner_binary)))
        except CheckFailed as e:
            failed = str(e)
        finally:
            session.stop()
            if failed and os.path.exists(session.log("orca")):
                with open(session.log("orca"), errors="replace") as f:
                    tail = f.read()[-1500:].strip()
                if tail:
                    print(f"--- orca's own output:\n{tail}")
            if failed and os.path.exists(orca_log):
                with open(orca_log, errors="replace") as f:
                    tail = [l for l in f if "SPEECH" in l or "ERROR" in l or "rror" in l][-15:]
                print("--- the end of Orca's debug log:\n" + "".join(tail))
    for name, heard in transcript:
        print(f"{name}:")
        for utterance in heard:
            print(f"    {utterance}")
    if failed:
        print(f"FAIL {failed}")
    print(f"orca: {len(transcript)} steps heard; {0 if failed else 1} passed, "
          f"{1 if failed else 0} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
