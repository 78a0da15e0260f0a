#pragma once

// What each row of the text box shows, so that an edit or a caret move repaints only the rows it
// changed, as text editors do: drawing glyphs is most of what a key costs.

#include "TextBuffer.h"

#include <cstddef>
#include <optional>
#include <vector>

struct MemoRow {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The line's text; kNone on a row below the end of the text.
    std::size_t start = kNone;
    std::size_t end = kNone;
    // Right-to-left lines stand against the right edge.
    bool rightToLeft = false;
    // Where the caret is drawn on the row, if it is.
    std::size_t caret = kNone;
    // The part of the selection drawn on the row, the line break after it included; empty if none.
    std::size_t selectedFrom = 0;
    std::size_t selectedTo = 0;

    friend bool operator==(const MemoRow &, const MemoRow &) = default;
};

// The rows as painted last, top to bottom; an empty entry is a row whose pixels are not known.
class MemoShownRows {
public:
    // An edit moves the rows after it. A row it touches, or one beside it (a glyph may join the
    // letters on either side), is no longer known.
    void textChanged(const text::Change &change);
    // The rows of now that differ from those shown, by index.
    std::vector<int> changed(const std::vector<MemoRow> &now) const;
    // A row painted as now shows it.
    void painted(int index, const MemoRow &row);
    void resize(std::size_t rows) { m_rows.resize(rows); }

private:
    std::vector<std::optional<MemoRow>> m_rows;
};
