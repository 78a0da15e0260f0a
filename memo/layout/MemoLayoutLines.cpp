// Moving over the layout: from line to line, and from one caret stop or word to the next.

#include "MemoLayout.h"

#include <QTextBoundaryFinder>

#include <algorithm>

// The dereference relies on pieceLayout having left an entry at piece.start in m_shaped, so that
// call comes first though its result goes unused.
bool MemoLayout::isRightToLeft(const MemoPiece &piece) {
    pieceLayout(piece);
    return m_shaped.find(piece.start)->rightToLeft;
}

// Taken from the kept piece, not from QTextLayout::lineCount: the layout may run on past the piece
// and hold lines that aren't its own.
int MemoLayout::lineCount(const MemoPiece &piece) {
    pieceLayout(piece);
    return m_shaped.find(piece.start)->lines;
}

MemoLine MemoLayout::lineAt(std::size_t position) {
    const MemoPiece piece = pieceAt(position);
    const auto shaped = pieceLayout(piece);
    const QTextLine line = shaped->lineForTextPosition(int(position - piece.start));
    return {piece, line.isValid() ? line.lineNumber() : lineCount(piece) - 1};
}

std::optional<MemoLine> MemoLayout::next(const MemoLine &line) {
    if (line.index + 1 < lineCount(line.piece))
        return MemoLine{line.piece, line.index + 1};
    const std::size_t end = line.piece.end;
    if (end >= m_buffer.size())
        return std::nullopt;
    // A piece that stops before a line break ends its paragraph; any other stops at a cut.
    const std::size_t next = m_buffer.at(end) == text::kLineBreak ? end + 1 : end;
    return MemoLine{pieceAt(next), 0};
}

std::optional<MemoLine> MemoLayout::previous(const MemoLine &line) {
    if (line.index > 0)
        return MemoLine{line.piece, line.index - 1};
    if (line.piece.start == 0)
        return std::nullopt;
    // The unit before the start is a line break or the last unit before a cut; asking there lands
    // in the piece before.
    const MemoPiece piece = pieceAt(line.piece.start - 1);
    return MemoLine{piece, lineCount(piece) - 1};
}

// The sign of count gives the direction, the result is the steps made without sign. At either end
// of the text it stops early: -5 from the third line moves 2 and leaves line on the first.
int MemoLayout::move(MemoLine &line, int count) {
    int moved = 0;
    for (; moved < std::abs(count); ++moved) {
        const auto step = count > 0 ? next(line) : previous(line);
        if (!step)
            break;
        line = *step;
    }
    return moved;
}

std::size_t MemoLayout::lineStart(const MemoLine &line) {
    return line.piece.start + std::size_t(pieceLayout(line.piece)->lineAt(line.index).textStart());
}

// Qt counts trailing spaces in textLength, so the end of a wrapped line is also the start of the
// next.
std::size_t MemoLayout::lineEnd(const MemoLine &line) {
    const QTextLine shaped = pieceLayout(line.piece)->lineAt(line.index);
    return line.piece.start + std::size_t(shaped.textStart() + shaped.textLength());
}

std::size_t MemoLayout::nextCursorPosition(std::size_t position, QTextLayout::CursorMode mode) {
    if (position >= m_buffer.size())
        return m_buffer.size();
    if (m_buffer.at(position) == text::kLineBreak)
        return position + 1;
    const MemoPiece piece = pieceAt(position);
    const int found = pieceLayout(piece)->nextCursorPosition(int(position - piece.start), mode);
    // The layout may find a stop in text beyond the piece, so the result is held to piece.end; the
    // outer max makes sure the caret advances. In a piece from 100 to 150, a stop found at 53
    // gives 150.
    return std::max(position + 1, std::min(piece.end, piece.start + std::size_t(found)));
}

std::size_t MemoLayout::previousCursorPosition(std::size_t position, QTextLayout::CursorMode mode) {
    if (position == 0)
        return 0;
    if (m_buffer.at(position - 1) == text::kLineBreak)
        return position - 1;
    // Looked up one unit back, so that from the very start of a piece the search runs in the one
    // before it.
    const MemoPiece piece = pieceAt(position - 1);
    const int found = pieceLayout(piece)->previousCursorPosition(int(position - piece.start), mode);
    return std::min(position - 1, piece.start + std::size_t(found));
}

std::pair<std::size_t, std::size_t> MemoLayout::wordAt(std::size_t position) {
    const MemoPiece piece = pieceAt(position);
    // Cut to the piece's own units, as the layout's text may go on after them.
    const QString units = pieceLayout(piece)->text().first(qsizetype(piece.end - piece.start));
    if (units.isEmpty())
        return {position, position};
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, units);
    // No word starts at the end of the text, so a position there takes the word of the last unit.
    // With "one two" starting at 100, both 105 and 107 give 104 to 107.
    qsizetype at = qsizetype(position - piece.start);
    if (at == units.size())
        --at;
    words.setPosition(at);
    // On a boundary the word starts right here; toPreviousBoundary would go on to the one before.
    // It also moves the finder, hence the second setPosition.
    qsizetype from = words.isAtBoundary() ? at : words.toPreviousBoundary();
    words.setPosition(at);
    qsizetype to = words.toNextBoundary();
    from = std::max<qsizetype>(from, 0);
    if (to < 0)
        to = units.size();
    return {piece.start + std::size_t(from), piece.start + std::size_t(to)};
}
