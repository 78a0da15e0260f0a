#!/usr/bin/python3
"""End-to-end checks that the text box's lines wrap where they should: no line on screen of a long
paragraph, pasted or typed into, ends while the next word would still fit on it.

The checks run inside e2e.py's session. Run alone, they start a session of their own:

usage: /usr/bin/python3 wrap_check.py PATH/TO/charcount PATH/TO/charcount_dragsource
"""

import os
import sys

import drop_check

WORDS = ["губерний", "даст", "мощный", "толчок", "подъёму", "сельского", "хозяйства", "и",
         "промышленности", "lorem", "ipsum", "dolor", "adipiscing"]
# Long enough to cross the places where the box cuts a paragraph into pieces it shapes apart.
PARAGRAPH = " ".join(f"{WORDS[i % len(WORDS)]}{i}" for i in range(600))
TYPED = "typed " + "abcdefghij" * 6 + " words into it " * 3


def _e2e():
    return drop_check._e2e()


def scroll_bar(acc):
    """The vertical scroll bar shown inside the box."""
    import pyatspi
    e2e = _e2e()
    for child in e2e.children(acc):
        if child.getRole() == pyatspi.ROLE_SCROLL_BAR and e2e.has_state(
                child, pyatspi.STATE_SHOWING):
            _, _, width, height = e2e.extents(child)
            if height > width:
                return child
        found = scroll_bar(child)
        if found is not None:
            return found
    return None


def visible_lines(memo):
    """(start, end, text) of each line shown whole, from the top of the box."""
    import pyatspi
    text = _e2e().fresh(memo).queryText()
    x, y, _, h = _e2e().extents(memo)
    offset = text.getOffsetAtPoint(x + 8, y + 8, pyatspi.DESKTOP_COORDS)
    lines = []
    while 0 <= offset < text.characterCount:
        shown, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        _, top, _, height = text.getCharacterExtents(start, pyatspi.DESKTOP_COORDS)
        if top + height > y + h or end <= offset:
            break
        lines.append((start, end, shown))
        offset = end
    return lines


def check_lines_fill(memo, where):
    """Each shown line but the last holds every word that fits: the next line's first word would
    not have fitted in the room left after it."""
    import pyatspi
    e2e = _e2e()
    text = e2e.fresh(memo).queryText()
    memo_x = e2e.extents(memo)[0]
    bar = scroll_bar(memo)
    e2e.expect(bar is not None, "the text box has a scroll bar")

    def box(offset):
        return text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)

    lines = visible_lines(memo)
    e2e.expect(len(lines) >= 5, f"{where}: only {len(lines)} lines shown")
    for (start, _, shown), (next_start, _, next_shown) in zip(lines, lines[1:]):
        body = shown.rstrip(" ")
        if not body or " " not in body or " " not in next_shown:
            continue
        left = box(start)[0]
        # The text keeps the same distance from the scroll bar as from the frame's left.
        limit = e2e.extents(bar)[0] - (left - (memo_x + 1))
        right = sum(box(start + len(body) - 1)[0:3:2])
        space = box(start + body.index(" "))[2]
        word = next_shown.split(" ")[0]
        word_right = sum(box(next_start + len(word) - 1)[0:3:2])
        width = word_right - box(next_start)[0]
        # Character boxes are whole pixels: a pixel or two either way is rounding.
        e2e.expect(right + space + width > limit - 2,
                   f"{where}: the line {body[-30:]!r} ends at {right} px, yet the next word "
                   f"{word!r} ({width} px) fits before {limit} px")


def check_every_line(memo, where, length):
    """Pages through the whole text from its start, checking the lines of each page."""
    e2e = _e2e()
    e2e.xdo("key", "ctrl+Home")
    seen = 0
    while seen < length:
        lines = visible_lines(memo)
        check_lines_fill(memo, f"{where}, lines from {lines[0][0]}")
        seen = lines[-1][1]
        e2e.xdo("key", "Next")
        e2e.wait_until(lambda: (visible_lines(memo)[0][0] > lines[0][0] or seen >= length,
                                "the view stays"), "a page further")


def check_pasted_paragraph_wraps(ctx):
    e2e = _e2e()
    ui = ctx.ui
    ui.clear_text()
    source = drop_check.DragSource(ctx, PARAGRAPH, 0, 600, clipboard=True)
    try:
        ui.focus_main()
        e2e.xdo("key", "ctrl+v")
        ui.wait_count(str(len(PARAGRAPH)), "after pasting a long paragraph")
    finally:
        source.stop()
    check_every_line(ui.memo(), "pasted", len(PARAGRAPH))


def check_paragraph_typed_into_wraps(ctx):
    e2e = _e2e()
    ui = ctx.ui
    memo = ui.memo()
    ui.focus_main()
    e2e.xdo("key", "ctrl+Home")
    e2e.xdo("key", "--delay", "1", "--repeat", "1000", "Right")
    e2e.wait_until(lambda: (e2e.fresh(memo).queryText().caretOffset == 1000, "caret elsewhere"),
                   "the caret at character 1,000")
    e2e.xdo("type", TYPED)
    length = len(PARAGRAPH) + len(TYPED)
    ui.wait_count(str(length), "after typing into the paragraph")
    check_lines_fill(memo, "typed into at character 1,000")
    check_every_line(memo, "typed into", length)

CHECKS = [check_pasted_paragraph_wraps, check_paragraph_typed_into_wraps]


def main():
    """The checks alone, in a session of e2e.py's own making."""
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    drop_check.DRAGSOURCE = os.path.abspath(sys.argv[2])
    e2e = _e2e()
    e2e.CHECKS = [e2e.check_starts] + CHECKS + [e2e.check_close]
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())
