#!/usr/bin/python3
"""End-to-end checks of the counter's clipboard with other programs: keys typed while a paste is
on its way, owners that stop answering or exit in the middle of a transfer, an owner with HTML
only, and a 50 MB text pasted from xclip, all of it selected and copied, the box typed over, and
xclip pasting what was copied. Drops of text from a program that speaks the drag-and-drop
protocol itself, as the failing owner does: whole, stalled, given up, its source gone.

They run inside e2e.py's session (its Xvfb, buses and running charcount), just before the main
window is closed, so that the close is tried with a 50 MB clipboard owned by the counter.
"""

import contextlib
import hashlib
import os
import random
import subprocess
import tempfile
import time

from drop_check import _e2e, read_line

MEGABYTES = 50
WORDS = ["слово", "текст", "hello", "world", "пример", "счётчик", "ёж", "символ", "Привет,",
         "мир!", "2026", "naïve"]


MESSAGE_TITLE = "Количество символов"


def big_text(megabytes=MEGABYTES):
    rng = random.Random(28)
    lines, size = [], 0
    while size < megabytes * 1024 * 1024:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 14)))
        lines.append(line)
        size += len(line.encode()) + 1
    return "\n".join(lines)


def clipboard(*args, **kw):
    return subprocess.run(["xclip", "-selection", "clipboard", *args], **kw)


@contextlib.contextmanager
def owned_by_xclip(ctx, text, target=None, selection="clipboard", loops=None):
    """xclip owning the clipboard (or the primary selection) with the text, as the target given,
    until the block ends, or until it has given the text that many times."""
    e2e = _e2e()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clip.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        owner = subprocess.Popen(["xclip", "-selection", selection, "-quiet",
                                  *(["-t", target] if target else []),
                                  *(["-loops", str(loops)] if loops else []), "-i", path],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=ctx.session.env)
        try:
            asked = ["xclip", "-selection", selection, "-o", "-t", "TARGETS"]
            e2e.wait_until(lambda: (subprocess.run(asked, capture_output=True,
                                                   env=ctx.session.env).returncode == 0,
                                    "no owner"),
                           f"xclip owns the {selection} selection")
            yield owner
        finally:
            owner.kill()
            owner.wait()


@contextlib.contextmanager
def owned_by_a_failing_program(ctx, how):
    """charcount_clipboardowner owning the clipboard: it sends two pieces of its text and then
    stalls or exits, as 'how' says."""
    owner = ctx.session._spawn([ctx.clipboardowner, how, str(4 * 1024 * 1024)],
                               stdout=subprocess.PIPE,
                               stderr=ctx.session._log_file("clipboardowner"))
    try:
        _e2e().expect(read_line(owner, "the owner to own the clipboard", 10) == "ready",
                      "the clipboard owner did not say it was ready")
        yield owner
    finally:
        if owner.poll() is None:
            owner.kill()
        owner.wait()


def start_with_a_letter(ctx):
    """A text box holding a 'z', which a paste that fails must leave as it is."""
    ctx.ui.clear_text()
    _e2e().xdo("type", "z")
    ctx.ui.wait_memo_text("z", "before the paste")


def message_box(ctx):
    """The texts of the program's message box, if one is showing."""
    import pyatspi
    e2e = _e2e()

    def texts(acc):
        found = [acc.name] if acc.name else []
        for child in e2e.children(acc):
            found += texts(child)
        return found

    for window in e2e.children(ctx.ui.app):
        if window.name == MESSAGE_TITLE and e2e.has_state(window, pyatspi.STATE_SHOWING):
            return texts(window)
    return None


def check_keys_after_a_paste_act_on_the_pasted_text(ctx):
    """Ctrl+V and BackSpace typed at once, while 20 MB from another program is still on its way:
    the BackSpace takes the pasted text's last character, as it would had the paste been
    instant."""
    e2e = _e2e()
    ui = ctx.ui
    text = big_text(20)
    with owned_by_xclip(ctx, text):
        ui.clear_text()
        e2e.xdo("key", "ctrl+v", "BackSpace")
        left = text[:-1]
        counts = {str(len(left)), str(len(left) - left.count("\n"))}
        label = ui.count_label()
        e2e.wait_until(lambda: (e2e.fresh(label).name in counts, e2e.fresh(label).name),
                       f"count after Ctrl+V, BackSpace should be one of {counts}", timeout=30)


def check_paste_of_html_only(ctx):
    """An owner that offers HTML and no plain text gets its text pasted all the same."""
    ui = ctx.ui
    with owned_by_xclip(ctx, "<p><b>Жирный</b> текст</p>", target="text/html"):
        ui.clear_text()
        _e2e().xdo("key", "ctrl+v")
        ui.wait_memo_text("Жирный текст", "after a paste of HTML alone")


def check_middle_click_pastes_another_programs_selection(ctx):
    """A middle click pastes what another program holds as the primary selection, at the click,
    not what the clipboard holds."""
    import drop_check
    e2e = _e2e()
    ui = ctx.ui
    drop_check.type_text(ui, "ab")
    # The About window, opened by an earlier check, may stand over the text box.
    e2e.xdo("windowactivate", "--sync", ui.main_x)
    # The clipboard holds another text, which a middle click must leave alone.
    with owned_by_xclip(ctx, "[скопировано]"), \
            owned_by_xclip(ctx, "[выделено где-то ещё]", selection="primary"):
        x, y, w, h = drop_check.char_box(ui.memo(), 0)
        drop_check.pointer_to(x + w, y + h // 2)
        e2e.xdo("click", 2)
        ui.wait_memo_text("a[выделено где-то ещё]b", "after a middle click between 'a' and 'b'")


def check_paste_from_an_owner_that_stalls(ctx):
    """While an owner that stopped in mid-transfer keeps the paste waiting, the program answers
    at once; a key typed meanwhile waits, and Escape gives the paste up without a word."""
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    label = ui.count_label()
    with owned_by_a_failing_program(ctx, "stall") as owner:
        e2e.xdo("key", "ctrl+v")
        e2e.expect(read_line(owner, "the owner to stall", 10) == "stopped", "the owner did not stall")
        started = time.monotonic()
        e2e.fresh(label).name
        took = time.monotonic() - started
        e2e.expect(took < 1.0, f"the program took {took:.1f}s to answer during the paste")
        e2e.xdo("type", "y")
        e2e.xdo("key", "Escape")
        ui.wait_memo_text("y", "after a key typed during the paste and Escape")
        # Past the time the paste would have been given up on its own: nothing is said.
        time.sleep(6)
        e2e.expect(message_box(ctx) is None, f"a message was shown: {message_box(ctx)}")
        ui.wait_memo_text("y", "a while after the paste was given up")


def expect_progress_with_cancel(ctx, amount):
    """The strip of a long read, found as a screen reader finds it: a progress bar, the amount
    read so far (a text, or a pattern it matches), and a button «Отмена». Gives the button."""
    e2e = _e2e()
    parts = e2e.wait_found(ctx.ui.progress, "the progress of a paste still going after a second",
                           timeout=3)
    e2e.expect(len(parts.get("progress bar", [])) == 1, f"no progress bar among {parts}")
    labels = [label.name for label in parts.get("label", [])]
    shown = len(labels) == 1 and (labels[0] == amount if isinstance(amount, str)
                                  else amount.fullmatch(labels[0]))
    e2e.expect(shown, f"the amount read shows {labels}, not {amount!r}")
    buttons = parts.get("push button", [])
    e2e.expect([b.name for b in buttons] == ["Отмена"], f"the buttons are {buttons}")
    return buttons[0]


def check_cancel_gives_up_a_paste_that_stalls(ctx):
    """A paste kept waiting by an owner that stopped shows its progress and a button «Отмена»;
    a click on it gives the paste up, and the text stays."""
    e2e = _e2e()
    ui = ctx.ui
    start_with_a_letter(ctx)
    with owned_by_a_failing_program(ctx, "stall") as owner:
        e2e.xdo("key", "ctrl+v")
        e2e.expect(read_line(owner, "the owner to stall", 10) == "stopped", "the owner did not stall")
        cancel = expect_progress_with_cancel(ctx, "128 КБ")
        e2e.click(*e2e.centre(cancel))
        e2e.wait_until(lambda: (ui.progress() is None, ui.progress()),
                       "the progress gone once the paste is given up")
        ui.wait_memo_text("z", "after the paste was given up")
        e2e.expect(message_box(ctx) is None, f"a message was shown: {message_box(ctx)}")
        e2e.xdo("type", "y")
        ui.wait_memo_text("zy", "typed after the paste was given up")


def check_paste_from_an_owner_that_exits(ctx):
    """An owner that exits in mid-transfer: the user is told, and the text box keeps its text."""
    e2e = _e2e()
    ui = ctx.ui
    start_with_a_letter(ctx)
    with owned_by_a_failing_program(ctx, "die") as owner:
        e2e.xdo("key", "ctrl+v")
        e2e.expect(read_line(owner, "the owner to exit", 10) == "stopped", "the owner did not stop")
    texts = e2e.wait_until(lambda: (message_box(ctx) is not None, message_box(ctx)),
                           "a message after the owner exited", timeout=10)
    texts = message_box(ctx)
    e2e.expect(any("Текст не получен" in t for t in texts), f"the message says {texts}")
    e2e.xdo("key", "Return")
    e2e.wait_until(lambda: (message_box(ctx) is None, message_box(ctx)), "the message closes")
    ui.wait_memo_text("z", "after a paste that never arrived")


def check_paste_from_an_owner_that_serves_once_and_exits(ctx):
    """An owner that exits the moment its last piece is sent, as xclip -loops 1 does: the paste
    arrives whole, and nothing says it did not."""
    e2e = _e2e()
    ui = ctx.ui
    text = big_text(20)
    counts = {str(len(text)), str(len(text) - text.count("\n"))}
    # Its list of what it offers, asked while it starts, is no transfer of the text: xclip does
    # not count it.
    with owned_by_xclip(ctx, text, loops=1) as owner:
        ui.clear_text()
        e2e.xdo("key", "ctrl+v")
        label = ui.count_label()
        e2e.wait_until(lambda: (e2e.fresh(label).name in counts, e2e.fresh(label).name),
                       f"count after a paste from an owner that then exits, one of {counts}",
                       timeout=30)
        owner.wait(10)
    e2e.expect(message_box(ctx) is None, f"a message was shown: {message_box(ctx)}")


def vm_size_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1])
    raise _e2e().CheckFailed(f"no VmSize for process {pid}")


def check_endless_paste_short_of_memory(ctx, times=5):
    """An owner that sends pieces for ever, to a program with little room: the paste stops with
    the memory message, before anything else runs out, and the program keeps running with its
    text, every time."""
    import types
    e2e = _e2e()
    proc = ctx.session._spawn([ctx.session.binary], stdout=subprocess.DEVNULL,
                              stderr=ctx.session._log_file("charcount-short-of-memory"))
    try:
        short = e2e.Ui(types.SimpleNamespace(app=proc))
        # Room for about 400 MB more than it takes, as a machine that has little left.
        limit = (vm_size_kb(proc.pid) + 400 * 1024) * 1024
        subprocess.run(["prlimit", f"--pid={proc.pid}", f"--as={limit}"], check=True)
        short.focus_main()
        e2e.xdo("type", "kept")
        short.wait_memo_text("kept", "before the pastes")
        for time_ in range(times):
            owner = ctx.session._spawn([ctx.clipboardowner, "endless", "0"],
                                       stdout=subprocess.PIPE,
                                       stderr=ctx.session._log_file("clipboardowner"))
            try:
                e2e.expect(read_line(owner, "the owner to own the clipboard", 10) == "ready",
                           "the endless owner did not say it was ready")
                short.focus_main()
                e2e.xdo("key", "ctrl+v")
                shown = types.SimpleNamespace(ui=short)
                texts = e2e.wait_until(lambda: (message_box(shown) is not None,
                                                proc.poll() is None and message_box(shown)),
                                       f"the memory message, paste {time_ + 1}", timeout=30)
                e2e.expect(any("Недостаточно памяти" in t for t in texts),
                           f"paste {time_ + 1}: the message says {texts}")
                e2e.xdo("key", "Return")
                e2e.wait_until(lambda: (message_box(shown) is None, message_box(shown)),
                               "the message closes")
            finally:
                owner.kill()
                owner.wait()
            e2e.expect(proc.poll() is None, f"paste {time_ + 1}: the program exited with "
                                            f"{proc.returncode}")
            short.wait_memo_text("kept", f"after paste {time_ + 1}")
            short.wait_count("4", f"after paste {time_ + 1}")
        e2e.request_close(short.main_x)
        e2e.expect(proc.wait(e2e.TIMEOUT) == 0, f"exit code {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.kill()


OWNERS_PHRASE = "Строка текста, который не дойдёт до конца. "


def check_paste_when_the_list_of_formats_is_no_list(ctx):
    """An owner whose list of what it offers is no list gets asked for UTF-8 all the same, as
    other readers ask, and its text is pasted; one that then gives nothing is told of."""
    e2e = _e2e()
    ui = ctx.ui
    text = OWNERS_PHRASE * 3
    start_with_a_letter(ctx)
    for how, expected in (("nolist", "z" + text), ("nothing", None)):
        owner = ctx.session._spawn([ctx.clipboardowner, how, str(len(text.encode()))],
                                   stdout=subprocess.PIPE,
                                   stderr=ctx.session._log_file("clipboardowner"))
        try:
            e2e.expect(read_line(owner, "the owner to own the clipboard", 10) == "ready",
                       f"the owner ({how}) did not say it was ready")
            e2e.xdo("key", "ctrl+v")
            if expected:
                ui.wait_memo_text(expected, "after a paste from an owner with no list")
                continue
            texts = e2e.wait_until(lambda: (message_box(ctx) is not None, message_box(ctx)),
                                   "a message after an owner gave nothing", timeout=10)
            e2e.expect(any("Текст не получен" in t for t in texts), f"the message says {texts}")
            e2e.xdo("key", "Return")
            e2e.wait_until(lambda: (message_box(ctx) is None, message_box(ctx)),
                           "the message closes")
            ui.wait_memo_text("z" + text, "after a paste that gave nothing")
        finally:
            owner.kill()
            owner.wait()


def longest_wait_for_an_answer(ctx, seconds):
    """The longest the program took to answer a screen reader's question, asked again and again
    for a while."""
    e2e = _e2e()
    label = ctx.ui.count_label()
    longest = 0.0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        started = time.monotonic()
        e2e.fresh(label).name
        longest = max(longest, time.monotonic() - started)
        time.sleep(0.02)
    return longest


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


def check_escape_gives_up_an_endless_paste(ctx):
    """Escape reaches the program while an owner sends pieces as fast as they are read, gives the
    paste up, and the memory it took goes back to the system."""
    e2e = _e2e()
    ui = ctx.ui
    start_with_a_letter(ctx)
    before = rss_kb(ctx.session.app.pid)
    owner = ctx.session._spawn([ctx.clipboardowner, "endless", "0"], stdout=subprocess.PIPE,
                               stderr=ctx.session._log_file("clipboardowner"))
    try:
        e2e.expect(read_line(owner, "the owner to own the clipboard", 10) == "ready",
                   "the endless owner did not say it was ready")
        e2e.xdo("key", "ctrl+v")
        time.sleep(1)
        e2e.xdo("key", "Escape")
        e2e.xdo("type", "y")
        ui.wait_memo_text("zy", "after Escape and a key during an endless paste")
    finally:
        owner.kill()
        owner.wait()
    time.sleep(0.5)
    after = rss_kb(ctx.session.app.pid)
    e2e.expect(after - before < 100 * 1024,
               f"{(after - before) // 1024} MB more resident after the paste was given up")
    e2e.expect(message_box(ctx) is None, f"a message was shown: {message_box(ctx)}")


def check_big_copy_reaches_another_program(ctx):
    """What another program pastes is the text as it stood when it was copied, whatever is typed
    after; counted by the SHA-256 of the 50 MB."""
    e2e = _e2e()
    ui = ctx.ui
    text = big_text()
    with owned_by_xclip(ctx, text) as owner:
        ui.clear_text()
        e2e.xdo("key", "ctrl+v")
        # Line breaks count one each or none, as the option was left.
        counts = {str(len(text)), str(len(text) - text.count("\n"))}
        label = ui.count_label()
        e2e.wait_until(lambda: (e2e.fresh(label).name in counts, e2e.fresh(label).name),
                       f"count label after a paste of 50 MB should be one of {counts}",
                       timeout=60)
        e2e.xdo("key", "ctrl+a", "ctrl+c")
        # The counter owns the clipboard now, and xclip, having lost it, ends.
        owner.wait(10)
    # The window answers while other programs read the copy, one after another.
    readers = ctx.session._spawn(
        ["sh", "-c", "for i in 1 2 3 4 5 6; do xclip -selection clipboard -o; done"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        longest = longest_wait_for_an_answer(ctx, 2)
        e2e.expect(longest < 0.5, f"while other programs read the copy, the program took "
                                  f"{longest:.2f}s to answer")
    finally:
        readers.kill()
        readers.wait()
    e2e.xdo("type", "x")
    ui.wait_count("1", "after typing over the selection")
    started = time.monotonic()
    pasted = clipboard("-o", capture_output=True, env=ctx.session.env, timeout=60).stdout
    took = time.monotonic() - started
    e2e.expect(hashlib.sha256(pasted).hexdigest() == hashlib.sha256(text.encode()).hexdigest(),
               f"another program pasted {len(pasted)} bytes in {took:.1f}s, not the "
               f"{len(text.encode())} bytes copied")


def check_copy_is_offered_as_qt_offers_it(ctx):
    """A copy of ours is offered in every format Qt offers a text in, and each gives what Qt's
    gives: UTF-8 under three names, Latin-1 with '?' for what it has not, the time of the copy;
    the clipboard after Ctrl+C, the primary selection after Ctrl+A."""
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    text = "aé Мир 😀"
    with owned_by_xclip(ctx, text) as owner:
        e2e.xdo("key", "ctrl+v")
        ui.wait_memo_text(text, "after a paste")
        e2e.xdo("key", "ctrl+a", "ctrl+c")
        owner.wait(10)
    utf8 = text.encode()
    # Qt's Latin-1 has a '?' for each UTF-16 unit past U+00FF: two for the emoji.
    latin1 = "aé ??? ??".encode("latin-1")
    expected = {"UTF8_STRING": utf8, "text/plain": utf8, "text/plain;charset=utf-8": utf8,
                "STRING": latin1, "TEXT": latin1}
    for selection in ("clipboard", "primary"):
        def read(target):
            return subprocess.run(["xclip", "-selection", selection, "-o", "-t", target],
                                  capture_output=True, env=ctx.session.env, timeout=10)
        targets = e2e.wait_until(
            lambda: (b"UTF8_STRING" in read("TARGETS").stdout, read("TARGETS").stdout),
            f"our copy on the {selection}").decode().split()
        e2e.expect(set(targets) == {*expected, "TARGETS", "MULTIPLE", "TIMESTAMP",
                                    "SAVE_TARGETS"},
                   f"the {selection} offers {targets}")
        for target, given in expected.items():
            got = read(target).stdout
            e2e.expect(got == given, f"the {selection} as {target} gives {got!r}, not {given!r}")
        stamp = read("TIMESTAMP").stdout.decode().strip()
        e2e.expect(stamp.isdigit() and int(stamp) > 0, f"the {selection}'s time is {stamp!r}")


def check_copy_served_past_a_reader_that_stops(ctx):
    """A program that stops reading our copy in the middle holds nothing: the window answers, and
    another program reads the whole copy meanwhile."""
    e2e = _e2e()
    ui = ctx.ui
    text = big_text(4)
    ui.clear_text()
    with owned_by_xclip(ctx, text) as owner:
        e2e.xdo("key", "ctrl+v")
        e2e.wait_until(lambda: (e2e.fresh(ui.count_label()).name != "0", "0"),
                       "the count after a paste of 4 MB", timeout=30)
        e2e.xdo("key", "ctrl+a", "ctrl+c")
        owner.wait(10)
    stalled = ctx.session._spawn([ctx.clipboardreader, "2"], stdout=subprocess.PIPE,
                                 stderr=ctx.session._log_file("clipboardreader"))
    try:
        said = read_line(stalled, "the reader to stop", 10)
        e2e.expect(said == "stopped", f"the reader that stops said {said!r}")
        longest = longest_wait_for_an_answer(ctx, 1)
        e2e.expect(longest < 0.5, f"with a reader stopped, the program took {longest:.2f}s to "
                                  "answer")
        pasted = clipboard("-o", capture_output=True, env=ctx.session.env, timeout=30).stdout
        e2e.expect(hashlib.sha256(pasted).digest() == hashlib.sha256(text.encode()).digest(),
                   f"beside a stopped reader, another program pasted {len(pasted)} bytes, not "
                   f"the {len(text.encode())} copied")
    finally:
        stalled.kill()
        stalled.wait()


@contextlib.contextmanager
def dropped_by_a_program(ctx, how, size):
    """charcount_clipboardowner dragging its text onto the middle of the text box and letting go:
    it sends the text whole, or stalls or exits after two pieces, as 'how' says."""
    e2e = _e2e()
    # The About window, opened by an earlier check, may stand over the text box.
    e2e.xdo("windowactivate", "--sync", ctx.ui.main_x)
    x, y = e2e.centre(ctx.ui.memo())
    source = ctx.session._spawn([ctx.clipboardowner, "--drop", str(x), str(y), how, str(size)],
                                stdout=subprocess.PIPE,
                                stderr=ctx.session._log_file("dragowner"))
    try:
        said = read_line(source, "the drag source to drop its text", 10)
        e2e.expect(said == "ready", f"the drag source said {said!r}")
        yield source
    finally:
        if source.poll() is None:
            source.kill()
        source.wait()


# What the drag source sends, line after line, when it sends its text whole.
DROPPED_LINE = "Строка текста, пришедшего целиком; Latin words as well.\n"


def check_big_drop_from_another_program(ctx):
    """50 MB dropped from another program: the window answers all the while, the source is told
    the drop was taken, and the text is the source's to the last byte."""
    e2e = _e2e()
    ui = ctx.ui
    line = DROPPED_LINE.encode()
    text = DROPPED_LINE * (MEGABYTES * 1024 * 1024 // len(line))
    counts = {str(len(text)), str(len(text) - text.count("\n"))}
    ui.clear_text()
    label = ui.count_label()
    with dropped_by_a_program(ctx, "whole", len(text.encode())) as source:
        longest = 0.0
        deadline = time.monotonic() + 60
        while True:
            started = time.monotonic()
            shown = e2e.fresh(label).name
            longest = max(longest, time.monotonic() - started)
            if shown in counts:
                break
            e2e.expect(time.monotonic() < deadline, f"the count shows {shown}, not one of {counts}")
            time.sleep(0.02)
        e2e.expect(longest < 0.5, f"during the drop the program took {longest:.2f}s to answer")
        said = read_line(source, "the drag source to hear the drop is over", 10)
        e2e.expect(said == "finished accepted", f"the drag source said {said!r}")
    e2e.xdo("key", "ctrl+a", "ctrl+c")
    pasted = clipboard("-o", capture_output=True, env=ctx.session.env, timeout=60).stdout
    e2e.expect(hashlib.sha256(pasted).digest() == hashlib.sha256(text.encode()).digest(),
               f"the text dropped, copied again, is {len(pasted)} bytes, not the "
               f"{len(text.encode())} dropped")


def check_drop_from_a_source_that_stalls_is_given_up(ctx):
    """A drop whose source stopped in mid-transfer shows its progress and «Отмена»; the window
    answers, Escape or the button gives the drop up, the source is told, and the text stays."""
    e2e = _e2e()
    ui = ctx.ui
    for how in ("Escape", "Отмена"):
        start_with_a_letter(ctx)
        with dropped_by_a_program(ctx, "stall", 4 * 1024 * 1024) as source:
            e2e.expect(read_line(source, "the drag source to stall", 10) == "stopped",
                       "the drag source did not stall")
            cancel = expect_progress_with_cancel(ctx, "128 КБ")
            longest = longest_wait_for_an_answer(ctx, 0.5)
            e2e.expect(longest < 0.5, f"during a stalled drop the program took {longest:.2f}s "
                                      "to answer")
            if how == "Escape":
                e2e.xdo("key", "Escape")
            else:
                e2e.click(*e2e.centre(cancel))
            said = read_line(source, "the drag source to hear the drop is over", 10)
            e2e.expect(said == "finished refused", f"given up by {how}, the source heard {said!r}")
        e2e.wait_until(lambda: (ui.progress() is None, ui.progress()),
                       f"the progress gone once {how} gave the drop up")
        ui.wait_memo_text("z", f"after {how} gave the drop up")
        e2e.expect(message_box(ctx) is None, f"a message was shown: {message_box(ctx)}")


def check_drop_from_a_source_that_exits(ctx):
    """A drag source that exits in mid-transfer: the user is told the text was not received, and
    the text box keeps its text."""
    e2e = _e2e()
    ui = ctx.ui
    start_with_a_letter(ctx)
    with dropped_by_a_program(ctx, "die", 4 * 1024 * 1024) as source:
        e2e.expect(read_line(source, "the drag source to exit", 10) == "stopped",
                   "the drag source did not stop")
    texts = e2e.wait_until(lambda: (message_box(ctx) is not None, message_box(ctx)),
                           "a message after the drag source exited", timeout=10)
    texts = message_box(ctx)
    e2e.expect(any("Текст не получен" in t and "перетащен" in t for t in texts),
               f"the message says {texts}")
    e2e.xdo("key", "Return")
    e2e.wait_until(lambda: (message_box(ctx) is None, message_box(ctx)), "the message closes")
    ui.wait_memo_text("z", "after a drop that never arrived")


def check_big_drag_reaches_another_program(ctx):
    """50 MB selected and dragged onto another program's window: the window answers while that
    program reads, what it reads is the text to the last byte, and the text stays, copied."""
    import drop_check
    e2e = _e2e()
    ui = ctx.ui
    text = big_text()
    counts = {str(len(text)), str(len(text) - text.count("\n"))}
    label = ui.count_label()
    with owned_by_xclip(ctx, text):
        ui.clear_text()
        e2e.xdo("key", "ctrl+v")
        e2e.wait_until(lambda: (e2e.fresh(label).name in counts, e2e.fresh(label).name),
                       f"count label after a paste of 50 MB should be one of {counts}",
                       timeout=60)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "dropped.txt")
        target = ctx.session._spawn([ctx.clipboardreader, "--drop-target", path],
                                    stdout=subprocess.PIPE,
                                    stderr=ctx.session._log_file("droptarget"))
        try:
            words = read_line(target, "the drop target to show", 10).split()
            e2e.expect(len(words) == 5 and words[0] == "ready",
                       f"the drop target said {' '.join(words)!r}")
            # Beside the main window, wherever the window manager put it.
            mx, my, mw, _ = e2e.extents(ui.memo())
            width, height = int(words[3]), int(words[4])
            x = mx + mw + 60 if mx + mw + 60 + width < 1280 else max(0, mx - width - 60)
            window = e2e.xdo("search", "--sync", "--name", "^Drop target$").split()[0]
            e2e.xdo("windowmove", "--sync", window, x, my)
            shell = dict(line.split("=", 1)
                         for line in e2e.xdo("getwindowgeometry", "--shell", window).split())
            x, y = int(shell["X"]), int(shell["Y"])
            e2e.xdo("windowactivate", "--sync", ui.main_x)
            e2e.xdo("key", "ctrl+a")
            # From the middle of the box, all of it selected.
            drop_check.drag(e2e.centre(ui.memo()), (x + width // 2, y + height // 2))
            longest = longest_wait_for_an_answer(ctx, 1)
            said = read_line(target, "the drop target to read the drop", 60)
            e2e.expect(said == f"dropped {len(text.encode())}",
                       f"the drop target said {said!r}, not that it read "
                       f"{len(text.encode())} bytes")
            with open(path, "rb") as dropped:
                read = hashlib.sha256(dropped.read()).digest()
            e2e.expect(read == hashlib.sha256(text.encode()).digest(),
                       "the text the other program read is not the text dragged")
            e2e.expect(longest < 0.5, f"while another program read the drag, the program took "
                                      f"{longest:.2f}s to answer")
        finally:
            target.kill()
            target.wait()
    e2e.wait_until(lambda: (e2e.fresh(label).name in counts, e2e.fresh(label).name),
                   f"after the drag the count should still be one of {counts}")


CHECKS = [check_keys_after_a_paste_act_on_the_pasted_text, check_paste_of_html_only,
          check_middle_click_pastes_another_programs_selection,
          check_paste_from_an_owner_that_stalls, check_cancel_gives_up_a_paste_that_stalls,
          check_paste_from_an_owner_that_exits,
          check_paste_from_an_owner_that_serves_once_and_exits,
          check_endless_paste_short_of_memory, check_escape_gives_up_an_endless_paste,
          check_paste_when_the_list_of_formats_is_no_list, check_copy_is_offered_as_qt_offers_it,
          check_copy_served_past_a_reader_that_stops, check_big_drop_from_another_program,
          check_big_drag_reaches_another_program,
          check_drop_from_a_source_that_stalls_is_given_up, check_drop_from_a_source_that_exits,
          check_big_copy_reaches_another_program]
NEED_THE_STALLING_READER = [check_copy_served_past_a_reader_that_stops,
                            check_big_drag_reaches_another_program]
NEED_THE_FAILING_OWNER = [check_paste_from_an_owner_that_stalls,
                          check_cancel_gives_up_a_paste_that_stalls,
                          check_paste_from_an_owner_that_exits,
                          check_endless_paste_short_of_memory,
                          check_escape_gives_up_an_endless_paste,
                          check_paste_when_the_list_of_formats_is_no_list,
                          check_big_drop_from_another_program,
                          check_drop_from_a_source_that_stalls_is_given_up,
                          check_drop_from_a_source_that_exits]
