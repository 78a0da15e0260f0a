#!/usr/bin/python3
"""End-to-end checks of the counter's text box: drops from another program and inside the box,
the primary selection, and what a screen reader hears and reads.

The checks run inside e2e.py's session (its Xvfb, buses and running charcount) and take the drag
source program from ctx.dragsource. Run alone, they start a session of their own:

usage: /usr/bin/python3 drop_check.py PATH/TO/charcount PATH/TO/charcount_dragsource
"""

import contextlib
import os
import select
import sys
import time

SOURCE_TEXT = "Привет, мир"
DRAGSOURCE = None  # when ctx has no dragsource: the checks run alone


def _e2e():
    """The end-to-end module that runs the session: e2e.py itself when it is the script."""
    main = sys.modules.get("__main__")
    if main is not None and hasattr(main, "Session"):
        return main
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    import e2e
    return e2e


# ---------------------------------------------------------------------------------------------
# The drag source and the pointer


class DragSource:
    """charcount_dragsource showing a text at a place on the screen."""

    def __init__(self, ctx, text, x, y, clipboard=False, file=False):
        import subprocess
        program = getattr(ctx, "dragsource", None) or DRAGSOURCE
        flags = (["--clipboard"] if clipboard else []) + (["--file"] if file else [])
        self.proc = ctx.session._spawn([program, *flags, text, str(x), str(y)],
                                       stdout=subprocess.PIPE,
                                       stderr=ctx.session._log_file("dragsource"))
        words = self.read_line("the drag source to show").split()
        _e2e().expect(len(words) == 5 and words[0] == "ready",
                      f"the drag source said {' '.join(words)!r}")
        self.x, self.y, self.width, self.height = map(int, words[1:])

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def read_line(self, what, timeout=5.0):
        return read_line(self.proc, what, timeout)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def read_line(proc, what, timeout=5.0):
    """The next line a helper program prints, within the timeout."""
    fd = proc.stdout.fileno()
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready = left > 0 and select.select([fd], [], [], left)[0]
        _e2e().expect(ready, f"waited {timeout:g}s for {what}")
        chunk = os.read(fd, 1)
        _e2e().expect(chunk, f"the helper program exited while waiting for {what}")
        data += chunk
    return data.decode().strip()


def pointer_to(x, y):
    _e2e().pointer_to(x, y)


def drag(start, end, ctrl=False):
    """Press, move in small steps, release: a user's drag, through the X server's input."""
    xdo = _e2e().xdo
    pointer_to(*start)
    xdo("mousedown", 1)
    steps = 12
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        pointer_to(x, y)
        time.sleep(0.03)
        if ctrl and i == steps - 3:
            xdo("keydown", "ctrl")
    time.sleep(0.2)
    xdo("mouseup", 1)
    if ctrl:
        xdo("keyup", "ctrl")


def char_box(memo, offset):
    import pyatspi
    return _e2e().fresh(memo).queryText().getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)


def char_centre(memo, offset):
    x, y, w, h = char_box(memo, offset)
    return x + w // 2, y + h // 2


def char_left(memo, offset):
    x, y, _, h = char_box(memo, offset)
    return x + 1, y + h // 2


def select_word(ui, offset, expected):
    """Double-click the word at the offset, then let the triple-click interval pass."""
    e2e = _e2e()
    memo = ui.memo()
    x, y = char_centre(memo, offset)
    pointer_to(x, y)
    e2e.xdo("click", "--repeat", 2, "--delay", 80, 1)
    e2e.wait_equal(lambda: e2e.fresh(memo).queryText().getSelection(0), expected,
                   "selection after a double click")
    time.sleep(0.7)


def type_text(ui, text):
    ui.clear_text()
    _e2e().xdo("type", text)
    ui.wait_memo_text(text, f"after typing {text!r}")


# ---------------------------------------------------------------------------------------------
# Checks


@contextlib.contextmanager
def dropped_from_another_program(ctx, text, file=False):
    """Show the text (or the file) in the drag source under the main window and drag it onto the
    text box."""
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    mx, my, mw, mh = e2e.extents(ui.memo())
    source = DragSource(ctx, text, mx, my + mh + 120, file=file)
    try:
        drag(source.centre(), (mx + mw // 2, my + mh // 2))
        yield source
    finally:
        source.stop()


def check_drop_from_another_program(ctx):
    """A drag offering copy and move ends as a copy: the source keeps its text."""
    e2e = _e2e()
    ui = ctx.ui
    with dropped_from_another_program(ctx, SOURCE_TEXT) as source:
        ui.wait_memo_text(SOURCE_TEXT, "after a drop from another program")
        ui.wait_count(str(len(SOURCE_TEXT)), "after a drop from another program")
        action = source.read_line("the drop's outcome")
        kept = source.read_line("the source's text")
        e2e.expect(action == "dropped copy", f"the source was told {action!r}")
        e2e.expect(kept == "text kept", f"the source reports {kept!r}")


def check_drop_of_a_windows_1251_file(ctx):
    """A text file kept in Windows-1251, as Windows programs write them, is read as it was
    written."""
    import tempfile
    ui = ctx.ui
    text = "Съешь же ещё этих мягких французских булок, да выпей чаю. Hello!"
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "письмо.txt")
        with open(path, "wb") as out:
            out.write(text.encode("cp1251"))
        with dropped_from_another_program(ctx, path, file=True):
            ui.wait_memo_text(text, "after a drop of a Windows-1251 file")
            ui.wait_count(str(len(text)), "after a drop of a Windows-1251 file")


@contextlib.contextmanager
def started_with(ctx, *paths):
    """Another charcount, started with the files as a file manager starts it, as a screen reader
    sees it; it must close cleanly when the block ends."""
    import subprocess
    import types
    e2e = _e2e()
    proc = ctx.session._spawn([ctx.session.binary, *paths], stdout=subprocess.DEVNULL,
                              stderr=ctx.session._log_file("charcount-with-files"))
    try:
        opened = e2e.Ui(types.SimpleNamespace(app=proc))
        yield opened
        e2e.request_close(opened.main_x)
        e2e.expect(proc.wait(e2e.TIMEOUT) == 0, f"exit code {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.kill()


def check_opens_files_named_on_the_command_line(ctx):
    """Started with files, as a file manager's "Open with" starts it, the program shows their text
    one after the other, each read in its own encoding, and counts it."""
    import tempfile
    e2e = _e2e()
    letter = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n" * 3
    morning = "Доброе утро, мир!"
    with tempfile.TemporaryDirectory() as folder:
        first, second = os.path.join(folder, "письмо.txt"), os.path.join(folder, "утро.txt")
        with open(first, "wb") as out:
            out.write(letter.replace("\n", "\r\n").encode("cp1251"))
        with open(second, "wb") as out:
            out.write(morning.encode())
        with started_with(ctx, first, second) as opened:
            # As the program starts, line breaks do not count.
            opened.wait_count(str(len(letter + morning) - letter.count("\n")), "of the files named")
            shown = e2e.text_of(opened.memo()).replace("\r\n", "\n")
            e2e.expect(shown == letter + morning, f"the text box shows {shown!r}")


def check_whole_of_a_huge_text_asked_for(ctx):
    """A screen reader that asks for the whole of a 200 MB text, opened from the command line,
    gets an answer the bus can carry (it drops a program that sends over 128 MiB), and reads the
    count after it."""
    import tempfile
    e2e = _e2e()
    line = "Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox.\n"
    copies = 200_000_000 // len(line.encode())
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "большой.txt")
        with open(path, "wb") as out:
            out.write(line.encode() * copies)
        with started_with(ctx, path) as opened:
            count = str((len(line) - 1) * copies)
            opened.wait_count(count, "of the 200 MB file", timeout=30)
            memo = opened.memo()
            whole = e2e.fresh(memo).queryText().getText(0, -1)
            e2e.expect(0 < len(whole) <= 1 << 22 and line * (len(whole) // len(line)) ==
                       whole[:len(whole) - len(whole) % len(line)],
                       f"the start of the text, {len(whole)} characters of it, reads wrong")
            e2e.expect(e2e.fresh(opened.count_label()).name == count,
                       "the count cannot be read after the whole text was asked for")
            size = e2e.fresh(memo).queryText().characterCount
            e2e.expect(size == len(line) * copies, f"the text box reports {size} characters")


def check_nul_reaches_the_screen_reader(ctx):
    """A NUL dropped in counts one and cuts nothing short of what a screen reader reads."""
    e2e = _e2e()
    ui = ctx.ui
    with dropped_from_another_program(ctx, "a\\0b c"):
        ui.wait_count("5", "after dropping 'a', NUL, 'b c'")
        ui.wait_memo_text("a\u2400b c", "read with its NUL pictured")
        count = e2e.fresh(ui.memo()).queryText().characterCount
        e2e.expect(count == 5, f"the text box reports {count} characters")


def drag_word_to_start(ui, ctrl, expected):
    type_text(ui, "abc def")
    select_word(ui, 5, (4, 7))
    memo = ui.memo()
    drag(char_centre(memo, 5), char_left(memo, 0), ctrl=ctrl)
    how = "with Ctrl held" if ctrl else "alone"
    ui.wait_memo_text(expected, f"after dragging 'def' to the start {how}")
    ui.wait_count(str(len(expected)), f"after dragging 'def' to the start {how}")


def check_drag_inside_moves(ctx):
    drag_word_to_start(ctx.ui, False, "defabc ")


def check_ctrl_drag_inside_copies(ctx):
    drag_word_to_start(ctx.ui, True, "defabc def")


def check_primary_selection(ctx):
    """Selecting copies to the X primary selection; a middle click pastes it at the pointer."""
    ui = ctx.ui
    type_text(ui, "abc def")
    select_word(ui, 1, (0, 3))
    memo = ui.memo()
    x, y, w, h = char_box(memo, 6)
    pointer_to(x + w + 3, y + h // 2)
    _e2e().xdo("click", 2)
    ui.wait_memo_text("abc defabc", "after a middle click right of the text")


class Heard:
    """Text and caret events of text boxes, as a screen reader hears them."""

    KINDS = ("object:text-changed", "object:text-caret-moved")

    def __enter__(self):
        import pyatspi
        self.events = []
        pyatspi.Registry.registerEventListener(self._on_event, *self.KINDS)
        # The toolkit learns of a new listener over the bus; give it a moment.
        e2e = _e2e()
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            e2e.pump()
            time.sleep(0.02)
        return self

    def __exit__(self, *exc):
        import pyatspi
        pyatspi.Registry.deregisterEventListener(self._on_event, *self.KINDS)

    def _on_event(self, event):
        import pyatspi
        try:
            if event.source.getRole() == pyatspi.ROLE_TEXT:
                self.events.append((event.type, event.detail1, event.detail2, event.any_data))
        except Exception:
            pass

    def wait_for(self, changes, caret=None):
        """Wait to hear exactly these text changes, and the caret last moved to caret if given."""
        def probe():
            heard = [e for e in self.events if e[0].startswith("object:text-changed")]
            carets = [e[1] for e in self.events if e[0] == "object:text-caret-moved"]
            return heard == changes and caret in (None, *carets[-1:]), (heard, carets)
        _e2e().wait_until(probe, "text and caret events heard")


def check_text_events(ctx):
    """Typing and deleting are announced with their offsets and texts, and the caret's moves."""
    ui = ctx.ui
    ui.clear_text()
    with Heard() as heard:
        _e2e().xdo("type", "xy")
        _e2e().xdo("key", "BackSpace")
        ui.wait_memo_text("x", "after typing 'xy' and BackSpace")
        heard.wait_for([("object:text-changed:insert", 0, 1, "x"),
                        ("object:text-changed:insert", 1, 1, "y"),
                        ("object:text-changed:delete", 1, 1, "y")], 1)


def check_undo_is_heard_whole(ctx):
    """Undoing a long typed run far from the caret announces all of what it takes out."""
    ui = ctx.ui
    run = "abcdefghij" * 15
    type_text(ui, run)
    _e2e().xdo("key", "ctrl+Home")
    with Heard() as heard:
        _e2e().xdo("key", "ctrl+z")
        ui.wait_memo_text("", "after undoing the typed run")
        # The caret stays where it was, at the run's start.
        heard.wait_for([("object:text-changed:delete", 0, len(run), run)])


CHECKS = [check_text_events, check_undo_is_heard_whole, check_drop_from_another_program,
          check_drop_of_a_windows_1251_file, check_opens_files_named_on_the_command_line,
          check_whole_of_a_huge_text_asked_for, check_nul_reaches_the_screen_reader,
          check_drag_inside_moves, check_ctrl_drag_inside_copies, check_primary_selection]


# ---------------------------------------------------------------------------------------------


def main():
    """The checks alone, in a session of e2e.py's own making."""
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    global DRAGSOURCE
    DRAGSOURCE = os.path.abspath(sys.argv[2])
    e2e = _e2e()
    e2e.CHECKS = [e2e.check_starts] + CHECKS + [e2e.check_close]
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())
