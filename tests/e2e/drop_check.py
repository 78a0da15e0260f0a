#!/usr/bin/python3
"""End-to-end checks of the counter's text box: drops from another program and inside the box,
and what a screen reader hears and reads.

The checks run inside e2e.py's session (its Xvfb, buses and running charcount) and take the drag
source program from ctx.dragsource. Run alone, they start a session of their own:

usage: /usr/bin/python3 drop_check.py PATH/TO/charcount PATH/TO/charcount_dragsource
"""

import os
import select
import sys
import tempfile
import time
import traceback

SOURCE_TEXT = "Привет, мир"


def _e2e():
    """The end-to-end module that runs the session: e2e.py itself when it is the script."""
    main = sys.modules.get("__main__")
    if main is not None and hasattr(main, "Session"):
        return main
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import e2e
    return e2e


# ---------------------------------------------------------------------------------------------
# The drag source and the pointer


class DragSource:
    """charcount_dragsource showing a text at a place on the screen."""

    def __init__(self, ctx, text, x, y):
        import subprocess
        self.proc = ctx.session._spawn([ctx.dragsource, text, str(x), str(y)],
                                       stdout=subprocess.PIPE,
                                       stderr=ctx.session._log_file("dragsource"))
        words = self.read_line("the drag source to show").split()
        _e2e().expect(len(words) == 5 and words[0] == "ready",
                      f"the drag source said {' '.join(words)!r}")
        self.x, self.y, self.width, self.height = map(int, words[1:])

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def read_line(self, what, timeout=5.0):
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready = left > 0 and select.select([fd], [], [], left)[0]
            _e2e().expect(ready, f"waited {timeout:g}s for {what}")
            chunk = os.read(fd, 1)
            _e2e().expect(chunk, f"the drag source exited while waiting for {what}")
            data += chunk
        return data.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def pointer_to(x, y):
    """Move the pointer; xdotool's --sync would wait forever for a move to where it already is."""
    xdo = _e2e().xdo
    shell = dict(line.split("=", 1) for line in xdo("getmouselocation", "--shell").split())
    if (int(shell["X"]), int(shell["Y"])) != (x, y):
        xdo("mousemove", "--sync", x, y)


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


def check_drop_from_another_program(ctx):
    """A drag offering copy and move ends as a copy: the source keeps its text."""
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    mx, my, mw, mh = e2e.extents(ui.memo())
    source = DragSource(ctx, SOURCE_TEXT, mx, my + mh + 120)
    try:
        drag(source.centre(), (mx + mw // 2, my + mh // 2))
        ui.wait_memo_text(SOURCE_TEXT, "after a drop from another program")
        ui.wait_count(str(len(SOURCE_TEXT)), "after a drop from another program")
        action = source.read_line("the drop's outcome")
        kept = source.read_line("the source's text")
        e2e.expect(action == "dropped copy", f"the source was told {action!r}")
        e2e.expect(kept == "text kept", f"the source reports {kept!r}")
    finally:
        source.stop()


def check_nul_reaches_the_screen_reader(ctx):
    """A NUL dropped in counts one and cuts nothing short of what a screen reader reads."""
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    mx, my, mw, mh = e2e.extents(ui.memo())
    source = DragSource(ctx, "a\\0b c", mx, my + mh + 120)
    try:
        drag(source.centre(), (mx + mw // 2, my + mh // 2))
        ui.wait_count("5", "after dropping 'a', NUL, 'b c'")
        ui.wait_memo_text("a\u2400b c", "read with its NUL pictured")
        memo = e2e.fresh(ui.memo())
        count = memo.queryText().characterCount
        e2e.expect(count == 5, f"the text box reports {count} characters")
    finally:
        source.stop()


def check_drag_inside_moves(ctx):
    ui = ctx.ui
    type_text(ui, "abc def")
    select_word(ui, 5, (4, 7))
    memo = ui.memo()
    drag(char_centre(memo, 5), char_left(memo, 0))
    ui.wait_memo_text("defabc ", "after dragging 'def' to the start")
    ui.wait_count("7", "after a move inside the box")


def check_ctrl_drag_inside_copies(ctx):
    ui = ctx.ui
    type_text(ui, "abc def")
    select_word(ui, 5, (4, 7))
    memo = ui.memo()
    drag(char_centre(memo, 5), char_left(memo, 0), ctrl=True)
    ui.wait_memo_text("defabc def", "after dragging 'def' to the start with Ctrl held")
    ui.wait_count("10", "after a copy inside the box")


def check_text_events(ctx):
    """Typing and deleting are announced with their offsets and texts, and the caret's moves."""
    import pyatspi
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    heard = []

    def on_event(event):
        try:
            if event.source.getRole() != pyatspi.ROLE_TEXT:
                return
            heard.append((event.type, event.detail1, event.detail2, event.any_data))
        except Exception:
            pass

    kinds = ("object:text-changed", "object:text-caret-moved")
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    try:
        # The toolkit learns of a new listener over the bus; give it a moment.
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            e2e.pump()
            time.sleep(0.02)
        e2e.xdo("type", "xy")
        e2e.xdo("key", "BackSpace")
        ui.wait_memo_text("x", "after typing 'xy' and BackSpace")
        expected = [("object:text-changed:insert", 0, 1, "x"),
                    ("object:text-changed:insert", 1, 1, "y"),
                    ("object:text-changed:delete", 1, 1, "y")]

        def probe():
            changes = [h for h in heard if h[0].startswith("object:text-changed")]
            carets = [h[1] for h in heard if h[0] == "object:text-caret-moved"]
            return changes == expected and carets[-1:] == [1], (changes, carets)
        e2e.wait_until(probe, "text and caret events heard")
    finally:
        pyatspi.Registry.deregisterEventListener(on_event, *kinds)


CHECKS = [check_text_events, check_drop_from_another_program,
          check_nul_reaches_the_screen_reader, check_drag_inside_moves,
          check_ctrl_drag_inside_copies]


# ---------------------------------------------------------------------------------------------


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    e2e = _e2e()

    class Context:
        pass

    ctx = Context()
    ctx.dragsource = os.path.abspath(sys.argv[2])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="charcount-drop-") as tmp:
        session = e2e.Session(os.path.abspath(sys.argv[1]), tmp)
        ctx.session = session
        try:
            session.start_x()
            session.start_buses()
            import pyatspi
            from gi.repository import GLib
            e2e.pyatspi, e2e.GLib = pyatspi, GLib
            session.start_app(tmp)
            ctx.ui = e2e.Ui(session)
            for check in CHECKS:
                t0 = time.monotonic()
                try:
                    check(ctx)
                    print(f"ok   {check.__name__} ({time.monotonic() - t0:.1f}s)", flush=True)
                except e2e.CheckFailed as e:
                    failed += 1
                    print(f"FAIL {check.__name__}: {e}", flush=True)
                except Exception:
                    failed += 1
                    print(f"FAIL {check.__name__}: error\n{traceback.format_exc()}", flush=True)
        finally:
            session.stop()
            for name in ("charcount", "dragsource"):
                if failed and os.path.exists(session.log(name)):
                    with open(session.log(name), errors="replace") as f:
                        tail = f.read()[-1500:].strip()
                    if tail:
                        print(f"--- {name} log:\n{tail}")
    print(f"drop checks: {len(CHECKS) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
