#!/usr/bin/python3
"""End-to-end checks of the counter running natively on Wayland.

sway runs headless with no Xwayland, as an unprivileged user (it refuses to run as root), and
the program joins its socket on Qt's wayland plugin. wl-copy and wl-paste are the other
programs, wtype the keyboard, wayvnc's virtual pointer the mouse, and what the program shows is
read through AT-SPI, as e2e.py reads it on X11. An owner that dies or stalls in mid-transfer is
wl-copy killed or stopped while it writes. Text dragged out of the box is dropped on
charcount_droptarget, which reads it through Qt, as editors do.

usage: /usr/bin/python3 wayland_check.py PATH/TO/charcount PATH/TO/charcount_droptarget
"""

import argparse
import contextlib
import glob
import hashlib
import os
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from clipboard_check import MESSAGE_TITLE, big_text, longest_wait_for_an_answer  # noqa: E402
from drop_check import read_line  # noqa: E402

expect = e2e.expect


class WaylandSession(e2e.Session):
    """sway, the D-Bus session with the accessibility bus, and charcount on the wayland plugin."""

    def start_compositor(self):
        # sway's own runtime folder, which its user must own; the program and the tools reach its
        # socket by its full path.
        self.sway_runtime = tempfile.mkdtemp(prefix="charcount-sway-")
        argv = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.sway_runtime, nobody.pw_uid, nobody.pw_gid)
            argv = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                    "--clear-groups"]
        config = os.path.join(self.sway_runtime, "config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x1024\n"
                    # Windows at their own size, as on a desktop that does not tile them.
                    'for_window [app_id=".*"] floating enable\n')
        os.chmod(config, 0o644)
        env = dict(self.env, XDG_RUNTIME_DIR=self.sway_runtime, HOME=self.sway_runtime,
                   WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        env.pop("DISPLAY", None)
        sway = subprocess.Popen(argv + ["sway", "-c", config], env=env, start_new_session=True,
                                preexec_fn=e2e._die_with_parent, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=self._log_file("sway"))
        self.procs.append(sway)
        socket = os.path.join(self.sway_runtime, "wayland-1")
        deadline = time.monotonic() + 10
        while not os.path.exists(socket):
            expect(sway.poll() is None, f"sway exited with {sway.returncode}")
            expect(time.monotonic() < deadline, "sway did not start")
            time.sleep(0.05)
        self.env.pop("DISPLAY", None)
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["QT_QPA_PLATFORM"] = "wayland"
        # The seat has no keyboard of its own, and a window loses the keyboard focus whenever
        # the last one goes: one stays, a wtype that only waits, while each call of keys() adds
        # another for its keys.
        self._spawn(["wtype", "-s", str(3600 * 1000)], stdout=subprocess.DEVNULL,
                    stderr=self._log_file("wtype"))
        # Nor has it a pointer, without which a window gets no clicks: wayvnc makes a virtual one
        # that stays while it runs, and moves it and presses its buttons as a VNC viewer asks.
        vnc = os.path.join(self.sway_runtime, "vnc")
        self._spawn(["wayvnc", "--unix-socket", vnc], stdout=subprocess.DEVNULL,
                    stderr=self._log_file("wayvnc"))
        while True:
            try:
                self.pointer = VncPointer(vnc)
                break
            except (FileNotFoundError, ConnectionRefusedError):  # not listening yet
                expect(time.monotonic() < deadline, "wayvnc did not start")
                time.sleep(0.05)
        self.sway_ipc = glob.glob(os.path.join(self.sway_runtime, "sway-ipc.*"))[0]

    def sway(self, *args):
        """What swaymsg answers, given sway's socket."""
        return subprocess.run(["swaymsg", "-s", self.sway_ipc, *args], capture_output=True,
                              text=True, check=True, timeout=10).stdout

    def stop(self):
        super().stop()
        shutil.rmtree(getattr(self, "sway_runtime", ""), ignore_errors=True)


class VncPointer:
    """The seat's pointer, as a VNC viewer drives it through wayvnc: it moves to a place on the
    output and presses and lets go of its buttons, each event sent as the user makes it."""

    BUTTONS = {1: 1, 2: 2, 3: 4}  # left, middle, right: their bits in the viewer's mask

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        version = self._read(12)
        expect(version.startswith(b"RFB 003."), f"wayvnc greets with {version!r}")
        self.sock.sendall(b"RFB 003.008\n")
        types = self._read(self._read(1)[0])
        expect(1 in types, f"wayvnc asks for a password (security types {list(types)})")
        self.sock.sendall(b"\x01")  # none
        expect(self._read(4) == b"\0\0\0\0", "wayvnc refused the viewer")
        self.sock.sendall(b"\x01")  # shared
        _, _, _, name_length = struct.unpack(">HH16sI", self._read(24))
        self._read(name_length)
        self.x = self.y = self.mask = 0

    def _read(self, size):
        data = b""
        while len(data) < size:
            got = self.sock.recv(size - len(data))
            expect(got, "wayvnc closed the viewer's connection")
            data += got
        return data

    def _send(self):
        self.sock.sendall(struct.pack(">BBHH", 5, self.mask, self.x, self.y))

    def move(self, x, y):
        self.x, self.y = x, y
        self._send()

    def press(self, button):
        self.mask |= self.BUTTONS[button]
        self._send()

    def release(self, button):
        self.mask &= ~self.BUTTONS[button]
        self._send()

    def click(self, button, times=1):
        for _ in range(times):
            self.press(button)
            self.release(button)


def keys(ctx, *args):
    """Keys through a virtual keyboard of wtype's. Each call makes a new keyboard, whose first
    key the program may get before the keyboard's keymap: a Shift goes first, and nothing
    else is lost."""
    subprocess.run(["wtype", "-k", "Shift_L", *args], env=ctx.session.env, check=True, timeout=10)


def ctrl(ctx, key, *more):
    keys(ctx, "-M", "ctrl", key, "-m", "ctrl", *more)


class WaylandUi(e2e.Ui):
    """The program as a screen reader sees it; sway gives the window the focus when it maps."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.pid = ctx.session.app.pid
        self.menus = []
        self.app = e2e.wait_found(lambda: e2e.find_app(self.pid),
                                  "charcount on the accessibility bus", timeout=10)
        self.main = e2e.wait_until(lambda: self._window(e2e.MAIN_TITLE), "main window")

    def clear_text(self):
        memo = self.memo()
        e2e.wait_until(lambda: (e2e.has_state(memo, e2e.pyatspi.STATE_FOCUSED), "not focused"),
                       "text box has the keyboard focus")
        ctrl(self.ctx, "a", "-k", "BackSpace")
        self.wait_memo_text("", "after select all + BackSpace")
        self.wait_count("0", "for an empty text box")


def message_texts(ctx):
    """The texts of the program's message box, if one is showing."""
    found = []
    for window in e2e.children(ctx.ui.app):
        if window.name == MESSAGE_TITLE and e2e.has_state(window, e2e.pyatspi.STATE_SHOWING):
            def walk(node):
                found.extend([node.name] if node.name else [])
                for child in e2e.children(node):
                    walk(child)
            walk(window)
            return found
    return None


def close_message(ctx):
    keys(ctx, "-k", "Return")
    e2e.wait_until(lambda: (message_texts(ctx) is None, message_texts(ctx)), "the message closes")


def clear_and_wait_for_an_owner(ctx, start, primary=False):
    """Starts an owner once no program holds the selection, and waits until one does: a holder
    before it would answer for it."""
    asked = ["wl-paste", "--list-types", *(["--primary"] * primary)]

    def owned():
        return subprocess.run(asked, capture_output=True, env=ctx.session.env).returncode == 0
    subprocess.run(["wl-copy", "--clear", *(["--primary"] * primary)], env=ctx.session.env,
                   check=True, timeout=10)
    e2e.wait_until(lambda: (not owned(), "still owned"), "the selection is cleared")
    owner = start()
    e2e.wait_until(lambda: (owned(), "no owner"), "wl-copy owns the selection")
    return owner


@contextlib.contextmanager
def owned_by_wl_copy(ctx, text, primary=False):
    """wl-copy owning the clipboard (or the primary selection) with the text until the block
    ends."""
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt") as clip:
        clip.write(text)
        clip.flush()
        with open(clip.name, "rb") as source:
            owner = clear_and_wait_for_an_owner(ctx, lambda: ctx.session._spawn(
                ["wl-copy", "--foreground", *(["--primary"] * primary)], stdin=source,
                stdout=subprocess.DEVNULL, stderr=ctx.session._log_file("wl-copy")), primary)
        try:
            yield owner
        finally:
            if owner.poll() is None:
                os.killpg(owner.pid, signal.SIGKILL)
            owner.wait()


@contextlib.contextmanager
def owned_by_a_fed_wl_copy(ctx):
    """wl-copy owning the clipboard, each paste of it written by the check itself, as slowly as
    it likes, or cut short: wl-copy keeps what it offers in a file under /tmp, whatever TMPDIR
    says, that a cat of its own writes to the reader, and the file becomes a FIFO. Yields
    (owner, feed), where feed() waits for a paste to start and gives the FIFO's end to write
    to."""
    buffers = "/tmp/wl-copy-buffer-*/*"
    theirs = set(glob.glob(buffers))

    def start():
        owner = ctx.session._spawn(["wl-copy", "--foreground"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL,
                                   stderr=ctx.session._log_file("wl-copy"))
        owner.stdin.write("будет подменено".encode())
        owner.stdin.close()
        return owner
    owner = clear_and_wait_for_an_owner(ctx, start)
    try:
        kept = sorted(set(glob.glob(buffers)) - theirs)
        expect(len(kept) == 1, f"wl-copy keeps {kept}, not one file")
        os.unlink(kept[0])
        os.mkfifo(kept[0])

        def feed():
            deadline = time.monotonic() + 10
            while True:
                try:
                    return os.open(kept[0], os.O_WRONLY | os.O_NONBLOCK)
                except OSError:  # no reader yet
                    expect(time.monotonic() < deadline,
                           "no paste asked wl-copy for its text; the count is "
                           f"{e2e.fresh(ctx.ui.count_label()).name}")
                    time.sleep(0.005)
        yield owner, feed
    finally:
        if owner.poll() is None:
            os.killpg(owner.pid, signal.SIGKILL)
        owner.wait()


def write_all(fd, data):
    """Writes to a non-blocking FIFO, waiting whenever it is full."""
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            select.select([], [fd], [], 1)


def counts_of(text):
    """The count of a text with its line breaks counted, or not."""
    return {str(len(text)), str(len(text) - text.count("\n"))}


def start_with_a_letter(ctx):
    """A text box holding a 'z', which a paste that fails must leave as it is."""
    ctx.ui.clear_text()
    keys(ctx, "z")
    ctx.ui.wait_memo_text("z", "before the paste")


def paste_from_wl_copy(ctx, text):
    """The text box holds the text, pasted from wl-copy."""
    with owned_by_wl_copy(ctx, text):
        ctx.ui.clear_text()
        ctrl(ctx, "v")
        label = ctx.ui.count_label()
        e2e.wait_until(lambda: (e2e.fresh(label).name in counts_of(text), e2e.fresh(label).name),
                       f"count after the paste should be one of {counts_of(text)}", timeout=30)


def check_runs_on_the_wayland_plugin(ctx):
    with open(f"/proc/{ctx.session.app.pid}/maps") as maps:
        loaded = maps.read()
    expect("libqwayland" in loaded and "libqxcb" not in loaded,
           "the program does not run on Qt's wayland plugin")


def check_big_paste_from_another_program(ctx):
    """50 MB from wl-copy, counted right."""
    paste_from_wl_copy(ctx, big_text())


def check_keys_after_a_paste_act_on_the_pasted_text(ctx):
    """Ctrl+V and BackSpace typed at once, while 20 MB is on its way: the BackSpace takes the
    pasted text's last character."""
    ui = ctx.ui
    text = big_text(20)
    with owned_by_wl_copy(ctx, text):
        ui.clear_text()
        ctrl(ctx, "v", "-k", "BackSpace")
        label = ui.count_label()
        e2e.wait_until(lambda: (e2e.fresh(label).name in counts_of(text[:-1]),
                                e2e.fresh(label).name),
                       f"count after Ctrl+V, BackSpace should be one of {counts_of(text[:-1])}",
                       timeout=30)


def window_rect(ctx, pid):
    """Where sway shows the window of a process, its frame left out: x, y, width, height; None
    before it shows one."""
    import json

    def find(node):
        if node.get("pid") == pid and node.get("type") == "floating_con":
            return node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = find(child)
            if found:
                return found
        return None
    window = find(json.loads(ctx.session.sway("-t", "get_tree")))
    if window is None:
        return None
    return (window["rect"]["x"] + window["window_rect"]["x"],
            window["rect"]["y"] + window["window_rect"]["y"],
            window["window_rect"]["width"], window["window_rect"]["height"])


def window_origin(ctx):
    """Where sway shows the program's window: Qt on Wayland knows no window's place on the screen,
    so the screen coordinates it gives screen readers are the window's."""
    rect = window_rect(ctx, ctx.session.app.pid)
    expect(rect is not None, "sway shows no window of the program")
    return rect[:2]


def on_screen(ctx, offset, across=0.0):
    """Where sway shows a point of the text box's character, across its width from the left
    edge, half way down."""
    import drop_check
    x, y, w, h = drop_check.char_box(ctx.ui.memo(), offset)
    left, top = window_origin(ctx)
    return left + x + int(w * across), top + y + h // 2


def centre_on_screen(ctx, acc):
    x, y = e2e.centre(acc)
    left, top = window_origin(ctx)
    return left + x, top + y


def check_middle_click_pastes_another_programs_selection(ctx):
    """A middle click pastes what another program holds as the primary selection, at the click,
    not what the clipboard holds."""
    ui = ctx.ui
    ui.clear_text()
    keys(ctx, "ab")
    ui.wait_memo_text("ab", "after typing 'ab'")
    with owned_by_wl_copy(ctx, "[скопировано]"), \
            owned_by_wl_copy(ctx, "[выделено где-то ещё]", primary=True):
        ctx.session.pointer.move(*on_screen(ctx, 1))
        ctx.session.pointer.click(2)
        ui.wait_memo_text("a[выделено где-то ещё]b", "after a middle click between 'a' and 'b'")


def typed_with_a_word_selected(ctx, text, offset, word):
    """The text typed into the box, and the word at the offset selected with a double click."""
    ui = ctx.ui
    ui.clear_text()
    keys(ctx, text)
    ui.wait_memo_text(text, f"after typing {text!r}")
    mouse = ctx.session.pointer
    mouse.move(*on_screen(ctx, offset, 0.5))
    mouse.click(1, times=2)
    e2e.wait_equal(lambda: e2e.fresh(ui.memo()).queryText().getSelection(0), word,
                   "selection after a double click")
    time.sleep(0.7)  # past the triple click's interval


def check_drag_inside_moves(ctx):
    """A word selected with a double click and dragged to the start moves there: the drag goes
    through the compositor, which makes its offers to the box's own data device as well."""
    typed_with_a_word_selected(ctx, "abc def", 5, (4, 7))
    drag_with_the_pointer(ctx, on_screen(ctx, 5, 0.5), on_screen(ctx, 0, 0.1))
    ctx.ui.wait_memo_text("defabc ", "after dragging 'def' to the start")


def check_drag_let_go_where_nothing_takes_it_changes_nothing(ctx):
    """A selection dragged a little and let go inside itself, or over the count label, which takes
    no drop: the text stays as it was."""
    ui = ctx.ui
    for where, end in (("inside itself", lambda: on_screen(ctx, 8, 0.5)),
                       ("over the count label", lambda: centre_on_screen(ctx, ui.count_label()))):
        ui.clear_text()
        keys(ctx, "abc def ghi")
        ui.wait_memo_text("abc def ghi", "after typing 'abc def ghi'")
        ctrl(ctx, "a")
        e2e.wait_equal(lambda: e2e.fresh(ui.memo()).queryText().getSelection(0), (0, 11),
                       "selection after Ctrl+A")
        drag_with_the_pointer(ctx, on_screen(ctx, 1, 0.5), end())
        time.sleep(0.5)
        ui.wait_memo_text("abc def ghi", f"after the selection was let go {where}")


@contextlib.contextmanager
def drop_target(ctx, how, path):
    """charcount_droptarget beside the main window, taking a drop as 'how' says and writing what
    it read to path. Yields the process and the centre of its window on the screen."""
    target = ctx.session._spawn([ctx.droptarget, path, how], stdout=subprocess.PIPE,
                                stderr=ctx.session._log_file("droptarget"))
    try:
        expect(read_line(target, "the drop target to show", 10) == "ready",
               "the drop target did not show")
        e2e.wait_until(lambda: (window_rect(ctx, target.pid) is not None, "not shown"),
                       "sway shows the drop target")
        # Beside the main window, wherever sway put it.
        left, top, width, _ = window_rect(ctx, ctx.session.app.pid)
        _, _, w, h = window_rect(ctx, target.pid)
        x = left + width + 40 if left + width + 40 + w < 1280 else max(0, left - w - 40)
        ctx.session.sway(f"[pid={target.pid}]", "move", "position", str(x), str(top))
        # Where its frame went, the window inside it a little further in.
        e2e.wait_until(lambda: (abs(window_rect(ctx, target.pid)[0] - x) < 20,
                                window_rect(ctx, target.pid)), f"the drop target moved to {x}")
        x, y, w, h = window_rect(ctx, target.pid)
        yield target, (x + w // 2, y + h // 2)
    finally:
        if target.poll() is None:
            os.killpg(target.pid, signal.SIGKILL)
        target.wait()


def drag_with_the_pointer(ctx, start, end):
    mouse = ctx.session.pointer
    # Moved there, not only set: sway gives the pointer to the window under it as it moves, and a
    # window shown or moved meanwhile may have it still.
    mouse.move(start[0] + 5, start[1])
    time.sleep(0.05)
    mouse.move(*start)
    time.sleep(0.1)
    mouse.press(1)
    for i in range(1, 13):
        mouse.move(start[0] + (end[0] - start[0]) * i // 12,
                   start[1] + (end[1] - start[1]) * i // 12)
        time.sleep(0.03)
    time.sleep(0.2)
    mouse.release(1)


def drag_onto(ctx, target, start, centre):
    """Drags from start onto the drop target's centre and waits until it has begun to read."""
    drag_with_the_pointer(ctx, start, centre)
    expect(read_line(target, "the drop target to be dropped on", 10) == "reading",
           "the drop target heard of no drop")


def selected_big_text(ctx):
    """50 MB pasted from wl-copy and all of it selected: the box shows its end, all selected."""
    text = big_text()
    paste_from_wl_copy(ctx, text)
    ctrl(ctx, "a")
    e2e.wait_equal(lambda: e2e.fresh(ctx.ui.memo()).queryText().getSelection(0)[0], 0,
                   "the selection's start after Ctrl+A")
    return text


def check_big_drag_reaches_another_program(ctx):
    """50 MB selected and dragged onto another program's window: what it reads is the text to
    the last byte, and the text stays, copied."""
    text = selected_big_text(ctx)
    count = e2e.fresh(ctx.ui.count_label()).name
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "dropped.txt")
        with drop_target(ctx, "copy", path) as (target, centre):
            drag_onto(ctx, target, centre_on_screen(ctx, ctx.ui.memo()), centre)
            said = read_line(target, "the drop target to read the text", 60)
            with open(path, "rb") as dropped:
                got = dropped.read()
        expect(hashlib.sha256(got).digest() == hashlib.sha256(text.encode()).digest(),
               f"the drop target read {len(got)} bytes ({said!r}), not the "
               f"{len(text.encode())} dragged")
    e2e.wait_equal(lambda: e2e.fresh(ctx.ui.count_label()).name, count,
                   "the count once the text was dragged away as a copy")


def check_drag_served_past_a_reader_that_stops(ctx):
    """A program that stops reading the text dragged onto it holds nothing: the window answers,
    and the text stays."""
    selected_big_text(ctx)
    count = e2e.fresh(ctx.ui.count_label()).name
    with tempfile.TemporaryDirectory() as folder:
        with drop_target(ctx, "stop", os.path.join(folder, "dropped.txt")) as (target, centre):
            drag_onto(ctx, target, centre_on_screen(ctx, ctx.ui.memo()), centre)

            def state():
                with open(f"/proc/{target.pid}/stat") as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0]
            e2e.wait_equal(state, "T", "the drop target's state once it stopped itself")
            longest = longest_wait_for_an_answer(ctx, 1)
            expect(longest < 0.5, f"with the drop target stopped in mid-read, the program took "
                                  f"{longest:.2f}s to answer")
    e2e.wait_equal(lambda: e2e.fresh(ctx.ui.count_label()).name, count,
                   "the count once the drop target was killed")


def check_drag_to_another_program_moves(ctx):
    """A word dragged onto another program that takes it as a move: that program has it, and it
    goes from the box."""
    # On one busy core, such a drop now and then ends as cancelled (the source hears `cancelled`
    # after `dnd_drop_performed`) though the target has read the text, and the box then rightly
    # keeps it: only a finished move may take it away. Once that happens, the drag is made again;
    # a box that never takes a moved text away fails both.
    for attempt in (1, 2):
        typed_with_a_word_selected(ctx, "один два", 6, (5, 8))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "dropped.txt")
            with drop_target(ctx, "move", path) as (target, centre):
                drag_onto(ctx, target, on_screen(ctx, 6, 0.5), centre)
                said = read_line(target, "the drop target to read the text", 10)
                with open(path, encoding="utf-8") as dropped:
                    got = dropped.read()
        expect(got == "два", f"the drop target read {got!r} ({said!r}), not 'два'")
        try:
            ctx.ui.wait_memo_text("один ", "after 'два' was moved to another program")
            return
        except e2e.CheckFailed:
            if attempt == 2:
                raise
            print("  the text stayed after the drop; dragging again", flush=True)


def check_copy_reaches_another_program(ctx):
    """What the box holds, selected and copied, reaches wl-paste byte for byte: the clipboard
    after Ctrl+C, the primary selection after Ctrl+A."""
    text = big_text(5)
    paste_from_wl_copy(ctx, text)
    ctrl(ctx, "a", "-M", "ctrl", "c", "-m", "ctrl")
    want = hashlib.sha256(text.encode()).hexdigest()
    for what, args in (("clipboard", []), ("primary selection", ["--primary"])):
        def read():
            got = subprocess.run(["wl-paste", "--no-newline", *args], capture_output=True,
                                 env=ctx.session.env, timeout=30).stdout
            return hashlib.sha256(got).hexdigest()
        e2e.wait_equal(read, want, f"what wl-paste reads of the {what}", timeout=10)


def check_window_answers_while_our_copy_is_read(ctx):
    """50 MB of ours copied: the window answers while a slow program reads it, while one reads
    none of it, and our own copy pastes back whole."""
    ui = ctx.ui
    text = big_text()
    paste_from_wl_copy(ctx, text)
    ctrl(ctx, "a", "-M", "ctrl", "c", "-m", "ctrl")
    # Waits for the copy to be ours: wl-paste lists no types while nobody holds the clipboard.
    e2e.wait_until(lambda: (subprocess.run(["wl-paste", "--list-types"], capture_output=True,
                                           env=ctx.session.env).returncode == 0, "not yet"),
                   "the copy holds the clipboard")
    for how, reader in (
            ("a reader that reads slowly",
             "wl-paste | while head -c 65536 > /dev/null; do sleep 0.05; done"),
            ("a reader that reads nothing", "wl-paste | sleep 60")):
        reading = ctx.session._spawn(["sh", "-c", reader], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            longest = longest_wait_for_an_answer(ctx, 2)
            expect(longest < 0.5, f"with {how}, the program took {longest:.2f}s to answer")
        finally:
            os.killpg(reading.pid, signal.SIGKILL)
            reading.wait()
    keys(ctx, "-M", "ctrl", "-k", "End", "-m", "ctrl", "-M", "ctrl", "v", "-m", "ctrl")
    twice = {str(2 * int(count)) for count in counts_of(text)}
    e2e.wait_until(lambda: (e2e.fresh(ui.count_label()).name in twice,
                            e2e.fresh(ui.count_label()).name),
                   f"count after our own copy is pasted at the end, one of {twice}", timeout=30)


def check_paste_from_an_owner_that_dies(ctx):
    """An owner killed in mid-transfer: the user is told, and the text box keeps its text.

    wl-copy goes first, then the cat that writes for it: a program that dies closes its
    connection and the pipe together, and the pipe ends no sooner than the compositor can tell.
    Killed together, the two processes may end in any order, and the pipe may end a while before
    the compositor hears of it; no program can tell that from a whole text."""
    ui = ctx.ui
    start_with_a_letter(ctx)
    with owned_by_a_fed_wl_copy(ctx) as (owner, feed):
        ctrl(ctx, "v")
        fifo = feed()
        write_all(fifo, big_text(2).encode())
        os.kill(owner.pid, signal.SIGKILL)
        owner.wait()
        with contextlib.suppress(ProcessLookupError):
            os.killpg(owner.pid, signal.SIGKILL)
        os.close(fifo)
    e2e.wait_until(lambda: (message_texts(ctx) is not None,
                            f"no message, {e2e.fresh(ui.count_label()).name} counted"),
                   "a message after the owner died", timeout=10)
    texts = message_texts(ctx)
    expect(any("Текст не получен" in t for t in texts), f"the message says {texts}")
    close_message(ctx)
    ui.wait_memo_text("z", "after a paste whose owner died")


def check_paste_from_an_owner_that_stalls(ctx):
    """An owner that stops writing: the window answers meanwhile, and after a while the user is
    told; the text stays."""
    ui = ctx.ui
    start_with_a_letter(ctx)
    label = ui.count_label()
    with owned_by_a_fed_wl_copy(ctx) as (owner, feed):
        ctrl(ctx, "v")
        fifo = feed()
        write_all(fifo, big_text(1).encode())
        stalled = time.monotonic()
        for _ in range(5):
            started = time.monotonic()
            e2e.fresh(label).name
            took = time.monotonic() - started
            expect(took < 1.0, f"the program took {took:.1f}s to answer during the paste")
            time.sleep(0.3)
            expect(message_texts(ctx) is None, f"a message came at once: {message_texts(ctx)}")
        e2e.wait_until(lambda: (message_texts(ctx) is not None, "no message"),
                       "a message after the owner stalled", timeout=10)
        waited = time.monotonic() - stalled
        expect(waited > 4, f"the program gave up after {waited:.1f}s, not 5")
        texts = message_texts(ctx)
        expect(any("Текст не получен" in t for t in texts), f"the message says {texts}")
        close_message(ctx)
        os.close(fifo)
    ui.wait_memo_text("z", "after a paste whose owner stalled")


def check_cancel_gives_up_a_paste_that_stalls(ctx):
    """A paste kept waiting by an owner that stopped writing shows how much came so far and a
    button «Отмена»; a click on it gives the paste up, and the text stays."""
    import clipboard_check
    ui = ctx.ui
    start_with_a_letter(ctx)
    with owned_by_a_fed_wl_copy(ctx) as (owner, feed):
        ctrl(ctx, "v")
        fifo = feed()
        write_all(fifo, big_text(1).encode())
        cancel = clipboard_check.expect_progress_with_cancel(ctx, re.compile(r"1,\d МБ"))
        ctx.session.pointer.move(*centre_on_screen(ctx, cancel))
        ctx.session.pointer.click(1)
        e2e.wait_until(lambda: (ui.progress() is None, ui.progress()),
                       "the progress gone once the paste is given up")
        ui.wait_memo_text("z", "after the paste was given up")
        expect(message_texts(ctx) is None, f"a message was shown: {message_texts(ctx)}")
        os.close(fifo)
    keys(ctx, "y")
    ui.wait_memo_text("zy", "typed after the paste was given up")


def check_escape_gives_up_a_trickle(ctx):
    """An owner that sends a little now and then: Escape gives the paste up, with no word, and
    the text stays."""
    ui = ctx.ui
    start_with_a_letter(ctx)
    with owned_by_a_fed_wl_copy(ctx) as (owner, feed):
        ctrl(ctx, "v")
        fifo = feed()
        stop = threading.Event()

        def trickle():
            # 16 KB a second, in drops.
            drop = big_text(1).encode()[:1600]
            while not stop.is_set():
                with contextlib.suppress(BrokenPipeError):
                    write_all(fifo, drop)
                time.sleep(0.1)
        dripping = threading.Thread(target=trickle)
        dripping.start()
        try:
            time.sleep(1)
            keys(ctx, "-k", "Escape")
            keys(ctx, "y")
            ui.wait_memo_text("zy", "after Escape and a key")
        finally:
            stop.set()
            dripping.join()
            # The owner ends its text: nothing of it comes in.
            os.close(fifo)
        time.sleep(1)
        expect(message_texts(ctx) is None, f"a message was shown: {message_texts(ctx)}")
    expect(e2e.text_of(ui.memo()) == "zy",
           f"the text box holds {len(e2e.text_of(ui.memo()))} characters after the owner ended")


def check_starts_on_xcb_without_the_wayland_plugin(ctx):
    """Without Qt's wayland plugin (qt6-wayland is only recommended), a Wayland session's program
    runs on xcb through Xwayland. An X server beside the compositor stands in for Xwayland, and the
    plugin's files are hidden in a mount namespace of the program's own, which takes root."""
    session = ctx.session
    if os.getuid() != 0:
        print("      (left out: hiding the plugin takes root)")
        return
    with open(f"/proc/{session.app.pid}/maps") as maps:
        plugins = {line.split()[-1] for line in maps if "libqwayland" in line}
    folder = os.path.dirname(next(iter(plugins)))
    hidden = [os.path.join(folder, name) for name in os.listdir(folder)
              if name.startswith("libqwayland")]
    session.start_x()
    display = session.env.pop("DISPLAY")
    env = dict(session.env, DISPLAY=display, XDG_SESSION_TYPE="wayland")
    env.pop("QT_QPA_PLATFORM", None)
    hide = "".join(f'mount --bind /dev/null "{path}" && ' for path in hidden)
    second = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                               hide + 'exec "$0"', session.binary],
                              env=env, start_new_session=True, preexec_fn=e2e._die_with_parent,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=session._log_file("charcount-xcb"))
    session.procs.append(second)
    os.environ["DISPLAY"] = display
    try:
        e2e.wait_until(lambda: (e2e.MAIN_TITLE in e2e.x_windows(second.pid).values(),
                                "no window" if second.poll() is None
                                else f"exited with {second.returncode}"),
                       "the main window on the X server", timeout=10)
        with open(f"/proc/{second.pid}/maps") as maps:
            loaded = maps.read()
        expect("libqxcb" in loaded and "libqwayland" not in loaded,
               "the program does not run on xcb")
    finally:
        os.environ.pop("DISPLAY", None)
        with contextlib.suppress(ProcessLookupError):
            os.killpg(second.pid, signal.SIGKILL)
        second.wait()


CHECKS = [
    check_runs_on_the_wayland_plugin,
    check_big_paste_from_another_program,
    check_keys_after_a_paste_act_on_the_pasted_text,
    check_copy_reaches_another_program,
    check_window_answers_while_our_copy_is_read,
    check_paste_from_an_owner_that_dies,
    check_paste_from_an_owner_that_stalls,
    check_cancel_gives_up_a_paste_that_stalls,
    check_escape_gives_up_a_trickle,
    check_middle_click_pastes_another_programs_selection,
    check_drag_inside_moves,
    check_drag_let_go_where_nothing_takes_it_changes_nothing,
    check_drag_to_another_program_moves,
    check_big_drag_reaches_another_program,
    check_drag_served_past_a_reader_that_stops,
    check_starts_on_xcb_without_the_wayland_plugin,
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("droptarget", help="the built charcount_droptarget")
    parser.add_argument("--only", action="append", help="run only the checks named")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    for tool in ("sway", "swaymsg", "wl-copy", "wl-paste", "wtype", "wayvnc", "dbus-daemon",
                 "dbus-send", "setpriv"):
        if not shutil.which(tool):
            parser.error(f"{tool} not found on PATH")

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGALRM, on_signal)
    signal.alarm(150)  # everything below is bounded, but never outlive ctest's timeout

    checks = [c for c in CHECKS if not args.only or c.__name__ in args.only]
    ctx = e2e.Context()
    ctx.droptarget = os.path.abspath(args.droptarget)
    passed, failed = [], []
    with tempfile.TemporaryDirectory(prefix="charcount-wayland-") as tmp:
        session = WaylandSession(binary, tmp)
        ctx.session = session
        try:
            session.start_compositor()
            session.start_buses()
            import pyatspi
            from gi.repository import GLib
            e2e.pyatspi, e2e.GLib = pyatspi, GLib
            session.start_app("/usr/bin")
            ctx.ui = WaylandUi(ctx)
            for check in checks:
                try:
                    check(ctx)
                    passed.append(check.__name__)
                    print(f"PASS  {check.__name__}", flush=True)
                except Exception as error:  # every check runs, whatever the one before did
                    failed.append(check.__name__)
                    print(f"FAIL  {check.__name__}: {error}", flush=True)
                    if not isinstance(error, e2e.CheckFailed):
                        traceback.print_exc()
        except (e2e.CheckFailed, KeyboardInterrupt) as error:
            failed.append(f"set-up: {error}")
            print(f"FAIL  set-up: {error}", flush=True)
        finally:
            session.stop()
            if failed:
                for name in ("charcount", "sway"):
                    with contextlib.suppress(OSError), open(session.log(name)) as log:
                        print(f"--- {name}.log (end)\n{log.read()[-3000:]}")
    print(f"{len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
