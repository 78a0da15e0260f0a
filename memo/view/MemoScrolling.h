#pragma once

// Which lines of the text the box shows and where its scroll bar stands, with the rules that keep
// the two together: the view never shows room below the text's last line while there are lines
// above it to show, a scroll bar position stands for an estimated line, and a view moved by the
// keys, the wheel or the bar lands on a line's start. No widget: the box hands the figures on.

#include "layout/MemoLayout.h"

#include <cstddef>

struct MemoScrollBar {
    int value = 0;
    int maximum = 0;
    int page = 1;
};

class MemoScrolling {
public:
    MemoScrolling(MemoLayout &layout, const text::TextBuffer &buffer)
        : m_layout(layout), m_buffer(buffer) {}

    // The height the lines are shown in, pixels.
    void setHeight(int height) { m_height = height; }
    // Lines shown whole, and lines shown at all (the last perhaps in part).
    int fullyVisibleLines() const;
    int visibleLines() const;

    // The first line shown starts here.
    std::size_t top() const { return m_top; }
    // Shows the text from the line holding the position, as far down as the text allows.
    void setTop(std::size_t position);
    // By whole lines; negative values towards the start.
    void scrollLines(int lines);
    // Scrolls as little as shows the line holding the position whole.
    void ensureVisible(std::size_t position);
    // The view keeps its place in the text around an edit.
    void textChanged(const text::Change &change);
    // Sets the view again after the layout changed (a new width or font).
    void refit() { setTop(m_top); }

    // Where the scroll bar stands for this view; remembered for followScrollBar().
    MemoScrollBar scrollBar();
    // The view the scroll bar was moved to. While its thumb is dragged the view goes where the
    // estimate puts it; otherwise small moves go line by line from where it was.
    void followScrollBar(int value, int maximum, bool dragging);

private:
    void clamp();

    MemoLayout &m_layout;
    const text::TextBuffer &m_buffer;
    int m_height = 0;
    std::size_t m_top = 0;
    bool m_atEnd = false;
    int m_barValue = 0;
};
