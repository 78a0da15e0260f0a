/*
 * Keeps shaped layouts in a map ordered by where their pieces start, so that an edit can sort them
 * into those before, after and touched. An entry may show only the first units and lines of a
 * longer layout: upTo and shorten make such entries where a line starts, and whole takes a layout
 * in full. An edit that reaches only the text beyond a piece leaves the piece usable but clears
 * intact, after which reaches refuses to vouch for any of its layout's text.
 */
#include "MemoShapedPieces.h"

#include <vector>

namespace {

// Pieces kept around the viewport; more than this and the cache starts again.
constexpr std::size_t kShapedPieces = 256;

// The number of the line, past the first, that starts exactly at units into a layout, if one does.
std::optional<int> lineStartingAt(const QTextLayout &layout, std::size_t units) {
    const QTextLine line = layout.lineForTextPosition(int(units));
    if (!line.isValid() || line.lineNumber() < 1 || std::size_t(line.textStart()) != units)
        return std::nullopt;
    return line.lineNumber();
}

// The direction the first units of a layout's text set.
bool startsRightToLeft(const QTextLayout &layout, std::size_t units) {
    return QStringView(layout.text()).first(qsizetype(units)).isRightToLeft();
}

} // namespace

std::optional<MemoShapedPiece> MemoShapedPiece::upTo(std::shared_ptr<QTextLayout> layout,
                                                     std::size_t units) {
    const std::optional<int> lines = lineStartingAt(*layout, units);
    const bool rightToLeft = startsRightToLeft(*layout, units);
    // The layout was set in the direction of its whole text. Digits followed by Hebrew lay out
    // right to left, but the digits alone would not, so they can't be shown from it.
    if (!lines || rightToLeft != layout->text().isRightToLeft())
        return std::nullopt;
    return MemoShapedPiece{std::move(layout), units, *lines, rightToLeft};
}

MemoShapedPiece MemoShapedPiece::whole(std::shared_ptr<QTextLayout> layout) {
    const std::size_t units = std::size_t(layout->text().size());
    // Read before the return, whose braces move layout away before the later members are set.
    const int lines = layout->lineCount();
    const bool rightToLeft = layout->text().isRightToLeft();
    return {std::move(layout), units, lines, rightToLeft};
}

bool MemoShapedPiece::reaches(std::size_t to) const {
    return intact && std::size_t(layout->text().size()) >= to;
}

const MemoShapedPiece *MemoShapedPieces::find(std::size_t from) const {
    const auto found = m_pieces.find(from);
    return found == m_pieces.end() ? nullptr : &found->second;
}

// Among starts 0, 40 and 90, position 60 gives the piece at 40. Whether that piece extends as far
// as the position is left to the caller.
MemoShapedPieces::const_iterator MemoShapedPieces::holding(std::size_t position) const {
    const auto after = m_pieces.upper_bound(position);
    return after == m_pieces.begin() ? m_pieces.end() : std::prev(after);
}

void MemoShapedPieces::keep(std::size_t from, MemoShapedPiece piece) {
    // Replacing an entry doesn't grow the map, so a full cache is cleared only for a new start.
    // Clearing ends the life of pointers and iterators handed out earlier.
    if (m_pieces.size() >= kShapedPieces && !m_pieces.contains(from))
        m_pieces.clear();
    m_pieces.insert_or_assign(from, std::move(piece));
}

bool MemoShapedPieces::shorten(std::size_t from, std::size_t units) {
    const auto found = m_pieces.find(from);
    if (found == m_pieces.end())
        return false;
    MemoShapedPiece &piece = found->second;
    const std::optional<int> lines = lineStartingAt(*piece.layout, units);
    if (!lines || startsRightToLeft(*piece.layout, units) != piece.rightToLeft) {
        m_pieces.erase(found);
        return false;
    }
    // Only the counts shrink: the layout keeps its full text, so reaches can still answer for
    // units past the new end.
    piece.units = units;
    piece.lines = *lines;
    return true;
}

void MemoShapedPieces::textChanged(const text::Change &change, bool startsAfter) {
    const std::size_t oldEnd = change.position + change.removed;
    std::vector<Pieces::node_type> after;
    for (auto piece = m_pieces.begin(); piece != m_pieces.end();) {
        const std::size_t start = piece->first;
        const std::size_t end = start + piece->second.units;
        const std::size_t textEnd = start + std::size_t(piece->second.layout->text().size());
        // The letter right after a piece shown from a longer layout is what its last glyph and
        // cluster were shaped beside.
        const bool shapedOn = textEnd > end;
        // With a piece from 0 to 50 whose layout runs to 80, an edit at 60 keeps it but clears
        // intact, while an edit at 50 changes the letter it was shaped beside and drops it.
        if (end < change.position || (end == change.position && !shapedOn)) {
            if (textEnd > change.position)
                piece->second.intact = false;
            ++piece;
        } else if (start > oldEnd || (start == oldEnd && startsAfter)) {
            // The iterator steps on before its node leaves the map. Nodes wait in a list, since
            // putting them back now could clash with old starts or have them visited again.
            after.push_back(m_pieces.extract(piece++));
            // Start is at least oldEnd, so the unsigned subtraction can't wrap: 100 with 5 removed
            // and 2 added becomes 97.
            after.back().key() = start - change.removed + change.added;
        } else {
            piece = m_pieces.erase(piece);
        }
    }
    // The moved pieces are still in order, which makes end() the right hint for each.
    for (auto &piece : after)
        m_pieces.insert(m_pieces.end(), std::move(piece));
}
