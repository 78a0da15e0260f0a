/*
 * Keeps the start of the first shown line and turns it into scroll bar figures and back. Moves end
 * in clamp(), which snaps the top to a line's start and notes whether the last line is in view.
 * scrollBar() reads that note, while textChanged() only shifts the top, so a clamp belongs between
 * them.
 */
#include "MemoScrolling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int MemoScrolling::fullyVisibleLines() const {
    return std::max(1, (m_height - 2 * MemoLayout::kMargin) / m_layout.lineHeight());
}

int MemoScrolling::visibleLines() const {
    return (m_height - MemoLayout::kMargin) / m_layout.lineHeight() + 1;
}

void MemoScrolling::setTop(std::size_t position) {
    m_top = std::min(position, m_buffer.size());
    clamp();
}

void MemoScrolling::clamp() {
    const MemoLine top = m_layout.lineAt(m_top);
    m_top = m_layout.lineStart(top);
    const int wanted = fullyVisibleLines() - 1;
    MemoLine last = top;
    const int below = m_layout.move(last, wanted);
    m_atEnd = !m_layout.next(last);
    // With 10 whole rows and 6 lines below the top, the view backs up 3 lines, so the last line
    // takes the bottom row.
    if (below < wanted) {
        MemoLine back = top;
        m_layout.move(back, below - wanted);
        m_top = m_layout.lineStart(back);
    }
}

void MemoScrolling::scrollLines(int lines) {
    MemoLine top = m_layout.lineAt(m_top);
    m_layout.move(top, lines);
    setTop(m_layout.lineStart(top));
}

void MemoScrolling::ensureVisible(std::size_t position) {
    const MemoLine target = m_layout.lineAt(std::min(position, m_buffer.size()));
    const std::size_t start = m_layout.lineStart(target);
    if (start < m_top) {
        setTop(start);
        return;
    }
    MemoLine probe = m_layout.lineAt(m_top);
    const int rows = fullyVisibleLines();
    bool shown = false;
    for (int row = 0; row < rows && !shown; ++row) {
        shown = probe == target;
        if (const auto next = m_layout.next(probe))
            probe = *next;
        else
            break;
    }
    if (!shown) {
        MemoLine top = target;
        // The target lies below the view and becomes its last whole row: with 10 rows the top goes
        // 9 lines above it.
        m_layout.move(top, 1 - rows);
        m_top = m_layout.lineStart(top);
    }
    clamp();
}

void MemoScrolling::textChanged(const text::Change &change) {
    // With the top at 100, replacing 10 units at 40 by 3 gives 93; a top inside the removed text
    // falls to the edit's position.
    if (m_top >= change.position + change.removed)
        m_top = m_top - change.removed + change.added;
    else if (m_top > change.position)
        m_top = change.position;
}

MemoScrollBar MemoScrolling::scrollBar() {
    MemoScrollBar bar;
    bar.page = fullyVisibleLines();
    // Zero is kept for the very start, as followScrollBar() reads it so.
    bar.value = m_top == 0 ? 0 : std::max(1, int(m_layout.estimatedLinesBefore(m_top)));
    // The lines just below the view are counted, so the end of the text is exact and a text
    // longer than its estimate still scrolls. Far from the end there is no need: what is left
    // surely fills them.
    const int ahead = 4 * bar.page;
    int counted = ahead;
    if (m_atEnd || !m_layout.surelyFills(m_top, ahead)) {
        MemoLine probe = m_layout.lineAt(m_top);
        counted = m_layout.move(probe, ahead);
    }
    // With a page of 10 and 15 lines counted below the top, 9 already show and 6 are left to
    // scroll.
    const int below = std::max(0, counted - (bar.page - 1));
    bar.maximum = counted < ahead ? bar.value + below
                                  : std::max(bar.value + below,
                                             int(std::ceil(m_layout.estimatedLines())) - bar.page);
    // Value meets maximum only when the last line is in view.
    if (m_atEnd)
        bar.value = bar.maximum = bar.value + below;
    else if (bar.value >= bar.maximum)
        bar.maximum = bar.value + 1;
    m_barValue = bar.value;
    return bar;
}

void MemoScrolling::followScrollBar(int value, int maximum, bool dragging) {
    const int delta = value - m_barValue;
    m_barValue = value;
    if (dragging) {
        // The thumb follows the pointer: the text goes where the estimate puts the thumb.
        setTop(value == maximum ? m_buffer.size() : m_layout.positionAtEstimatedLine(value));
        return;
    }
    if (value == 0) {
        setTop(0);
    } else if (value == maximum && delta > 0) {
        setTop(m_buffer.size());
    } else if (std::abs(delta) <= 3 * fullyVisibleLines()) {
        // Short moves count real lines, so an estimate's error cannot make the text jump.
        scrollLines(delta);
    } else {
        setTop(m_layout.positionAtEstimatedLine(value));
    }
}
