/*
 * Wraps the text of a buffer into lines of one fixed height, shaping just the stretches that are
 * asked for. A position leads to its paragraph, then to a piece of that paragraph, then to a
 * QTextLayout cached by the piece's start; stepping by line, moving the cursor and finding words
 * work on that layout. Paragraphs, cuts and layouts are remembered at absolute positions, so
 * textChanged() has to run after the buffer took a change and before the next lookup. Line counts
 * over the whole text are estimated from the average character width, without shaping.
 */
#include "MemoLayout.h"

#include "MemoText.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

using memo_text::toQString;

namespace {

// Shaped pieces kept around the viewport; more than this and the cache starts again.
constexpr std::size_t kCachedPieces = 256;

} // namespace

void MemoLayout::setFont(const QFont &font) {
    m_font = font;
    const QFontMetricsF metrics(font);
    m_lineHeight = std::max(1, int(std::ceil(metrics.height())));
    m_averageCharWidth = std::max(1.0, metrics.averageCharWidth());
    invalidate();
}

void MemoLayout::setWidth(int width) {
    if (width == m_width)
        return;
    m_width = width;
    invalidate();
}

double MemoLayout::charactersPerLine() const {
    // A width smaller than its margins would give zero or less here, and the estimates divide by
    // this.
    return std::max(1.0, (m_width - 2 * kMargin) / m_averageCharWidth);
}

std::size_t MemoLayout::cut(std::size_t paragraphStart, std::size_t paragraphEnd,
                            std::size_t mark) const {
    // The mark alone can be the key: it lies inside one paragraph, and textChanged() drops the
    // marks whose cut an edit could alter.
    if (const auto known = m_cuts.find(mark); known != m_cuts.end())
        return known->second;
    if (m_cuts.size() >= kCachedPieces)
        m_cuts.clear();
    const std::size_t found = findCut(paragraphStart, paragraphEnd, mark);
    m_cuts.emplace(mark, found);
    return found;
}

// Tries the last space or tab up to the mark, then the last place a line may break, then a
// grapheme boundary, then the mark itself. The cut is never past the mark, which gridPieceAt()
// counts on.
std::size_t MemoLayout::findCut(std::size_t paragraphStart, std::size_t paragraphEnd,
                                std::size_t mark) const {
    // The window starts one unit before from, so that the unit in front of the earliest cut can be
    // tested. If kCutWindow were 100, a mark at 1000 would read from 899, and window[100] would be
    // unit 999. As from is at least 1, the countdown below ends before c can wrap.
    const std::size_t from = std::max(paragraphStart + 1, mark - std::min(mark, kCutWindow));
    const std::size_t to = std::min(paragraphEnd, mark + kCutTail);
    const QString window = toQString(m_buffer.text(from - 1, to));
    // window[i] is the unit at from - 1 + i; a cut at c leaves unit c - 1 at the end of a piece.
    for (std::size_t c = mark; c >= from; --c) {
        const QChar before = window.at(qsizetype(c - from));
        if (before == u' ' || before == u'\t')
            return c;
    }
    const qsizetype markInWindow = qsizetype(mark - from + 1);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, window);
    // toPreviousBoundary() looks strictly before its position, so starting one past the mark lets
    // a break at the mark itself count. A result of 0 is just the start of the window.
    lines.setPosition(markInWindow + 1);
    if (const qsizetype found = lines.toPreviousBoundary(); found > 1)
        return from - 1 + std::size_t(found);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
    graphemes.setPosition(markInWindow);
    qsizetype found = markInWindow;
    if (!graphemes.isAtBoundary())
        found = graphemes.toPreviousBoundary();
    if (found > 1)
        return from - 1 + std::size_t(found);
    // No usable boundary was found, so a grapheme has to be split, but not between the halves of a
    // surrogate pair.
    const bool splitsPair =
        window.at(markInWindow).isLowSurrogate() && window.at(markInWindow - 1).isHighSurrogate();
    return splitsPair ? mark - 1 : mark;
}

MemoLayout::Paragraph MemoLayout::paragraphAt(std::size_t position) const {
    // Both ends belong to the paragraph: end is where its line break stands, and the next
    // paragraph starts one past that, so a position fits one paragraph only.
    for (const Paragraph &known : m_paragraphs)
        if (known.start <= position && position <= known.end)
            return known;
    if (m_paragraphs.size() >= kCachedPieces)
        m_paragraphs.clear();
    // One read around the position settles short paragraphs; the buffer's own paragraph lookup is
    // left for an end farther away than this.
    constexpr std::size_t kNear = 8192;
    const std::size_t from = position - std::min(position, kNear);
    const std::size_t to = std::min(m_buffer.size(), position + kNear);
    const std::u16string near = m_buffer.text(from, to);
    const std::size_t at = position - from;
    // A break at the position itself ends this paragraph, so the search back starts one unit
    // earlier; from 0 that would wrap round and search the whole string. In "ab", a break, "cd",
    // position 2 gives 0 to 2 and position 3 gives 3 to 5.
    const std::size_t before =
        at == 0 ? std::u16string::npos : near.rfind(text::kLineBreak, at - 1);
    const std::size_t after = near.find(text::kLineBreak, at);
    Paragraph found;
    if (before != std::u16string::npos)
        found.start = from + before + 1;
    else if (from == 0)
        found.start = 0;
    else
        found.start = m_buffer.paragraphStart(m_buffer.paragraphAt(position));
    if (after != std::u16string::npos)
        found.end = from + after;
    else if (to == m_buffer.size())
        found.end = to;
    else
        found.end = m_buffer.paragraphEnd(m_buffer.paragraphAt(position));
    m_paragraphs.push_back(found);
    return found;
}

MemoPiece MemoLayout::pieceAt(std::size_t position) const {
    MemoPiece piece = gridPieceAt(position);
    // The cuts made around edits narrow the grid's piece. A position on a cut belongs to the piece
    // that starts there: with cuts at 300 and 600 in a piece from 0 to 1000, position 300 gives
    // 300 to 600.
    const auto after = m_editCuts.upper_bound(position);
    if (after != m_editCuts.end() && *after < piece.end)
        piece.end = *after;
    if (after != m_editCuts.begin() && *std::prev(after) > piece.start)
        piece.start = *std::prev(after);
    return piece;
}

MemoPiece MemoLayout::gridPieceAt(std::size_t position) const {
    const auto [start, end] = paragraphAt(position);
    const std::size_t length = end - start;
    // Past this check the length exceeds kPieceUnits + kCutWindow, so the subtraction for lastMark
    // cannot wrap and there is at least one mark.
    if (length <= kPieceUnits + kCutWindow)
        return {start, end};
    // The last piece keeps at least a cut window's units, so a few characters typed at the end
    // of a long run never stand on a line of their own.
    const std::size_t lastMark = (length - kCutWindow - 1) / kPieceUnits;
    const auto boundary = [&](std::size_t k) {
        if (k == 0)
            return start;
        if (k > lastMark)
            return end;
        return cut(start, end, start + k * kPieceUnits);
    };
    std::size_t k = std::min((position - start) / kPieceUnits, lastMark);
    std::size_t from = boundary(k);
    if (position < from) {
        --k;
        return {boundary(k), from};
    }
    std::size_t to = boundary(k + 1);
    // A cut may lie before its mark, so the division can pick one piece too early. If kPieceUnits
    // were 1000 and the cut for mark 2000 fell at 1990, position 1995 would give k = 1 and belong
    // to the piece that starts at 1990. The paragraph's own end stays in the last piece.
    if (position >= to && to < end) {
        from = to;
        to = boundary(k + 2);
    }
    return {from, to};
}

std::shared_ptr<const QTextLayout> MemoLayout::layout(const MemoPiece &piece) {
    if (auto found = m_cache.find(piece.start); found != m_cache.end()) {
        // The same start may now have another end, after a new edit cut or text typed at the end
        // of the piece; the length tells, since textChanged() drops layouts whose own text was
        // edited.
        if (found->second.layout->text().size() == qsizetype(piece.end - piece.start))
            return found->second.layout;
        m_cache.erase(found);
    }
    // Callers hold layouts by shared pointer, so one still in use outlives this.
    if (m_cache.size() >= kCachedPieces)
        m_cache.clear();
    auto shaped =
        std::make_shared<QTextLayout>(toQString(m_buffer.text(piece.start, piece.end)), m_font);
    shape(*shaped);
    m_cache[piece.start] = {shaped, std::nullopt};
    return shaped;
}

std::unique_ptr<QTextLayout>
MemoLayout::layoutWithPreedit(const MemoPiece &piece, std::size_t position, const QString &preedit,
                              const QList<QTextLayout::FormatRange> &formats) {
    // A layout of its own, so that the preedit text, which is not in the buffer, stays out of the
    // cached one. It is set before shape() because it takes up room in the lines.
    auto shaped = std::make_unique<QTextLayout>(layout(piece)->text(), m_font);
    shaped->setPreeditArea(int(position - piece.start), preedit);
    shaped->setFormats(formats);
    shape(*shaped);
    return shaped;
}

void MemoLayout::shape(QTextLayout &layout) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * m_averageCharWidth);
    // A paragraph that starts right to left is set against the right edge.
    const bool rightToLeft = layout.text().isRightToLeft();
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    layout.setTextOption(option);
    // Without this QTextLayout drops most of its shaping at endLayout(), and drawing would have to
    // redo it.
    layout.setCacheEnabled(true);
    const qreal width = std::max(1, m_width - 2 * kMargin);
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(kMargin, index * m_lineHeight));
    }
    layout.endLayout();
}

// The buffer already holds the new text here, while the caches are still in old positions. The
// order matters: cutAroundEdit() needs the cuts and paragraphs moved, but the layouts as they were
// before the edit, so m_cache is rebuilt last.
void MemoLayout::textChanged(const text::Change &change) {
    const std::size_t oldEnd = change.position + change.removed;
    const auto moved = [&](std::size_t position) {
        return position - change.removed + change.added;
    };
    moveEditCuts(change);
    // A cut looks at most kCutTail units past its mark.
    m_cuts.erase(m_cuts.lower_bound(change.position - std::min(change.position, kCutTail)),
                 m_cuts.end());
    const bool addsBreak =
        change.added > 0 &&
        m_buffer.summary(change.position, change.position + change.added).lineBreaks > 0;
    std::erase_if(m_paragraphs, [&](Paragraph &known) {
        // Three units without a break inserted at 20 stretch a paragraph from 10 to 20 into 10 to
        // 23 and move the next from 21 to 30 on to 24 to 33. Removing the break at 20 instead
        // drops both, to be found again as one.
        if (known.end < change.position)
            return false;
        if (known.start > oldEnd) {
            known = {moved(known.start), moved(known.end)};
            return false;
        }
        if (known.start <= change.position && oldEnd <= known.end && !addsBreak) {
            known.end = moved(known.end);
            return false;
        }
        return true;
    });
    cutAroundEdit(change);
    // A shaped piece depends on its own text alone.
    std::map<std::size_t, Shaped> kept;
    for (auto &[start, shaped] : m_cache) {
        const std::size_t end = start + std::size_t(shaped.layout->text().size());
        // A piece that ends just where the edit begins is kept; if the new text joins it, layout()
        // sees the other length and shapes it again.
        if (end <= change.position)
            kept.emplace(start, std::move(shaped));
        else if (start >= oldEnd)
            kept.emplace(moved(start), std::move(shaped));
    }
    m_cache = std::move(kept);
}

void MemoLayout::moveEditCuts(const text::Change &change) {
    std::set<std::size_t> moved;
    // A cut the edit touched may no longer fall between two characters.
    for (const std::size_t at : m_editCuts) {
        // Replacing 5 units at 100 with 2 moves a cut at 200 to 197 and drops those from 100 to
        // 105.
        if (at < change.position)
            moved.insert(moved.end(), at);
        else if (at > change.position + change.removed)
            moved.insert(moved.end(), at - change.removed + change.added);
    }
    m_editCuts = std::move(moved);
}

// Sets a small edit in a long piece apart with cuts at line starts near it, so that further typing
// there shapes a short piece instead of the whole one. Large edits and short paragraphs go
// without.
void MemoLayout::cutAroundEdit(const text::Change &change) {
    const auto [start, end] = paragraphAt(change.position);
    if (change.removed + change.added > kEditUnits || end - start <= kPieceUnits + kCutWindow)
        return;
    const MemoPiece piece = pieceAt(change.position);
    // The cache is still keyed by old positions, but a piece's start is not past the edit, so it
    // is the same in both.
    const auto found = m_cache.find(piece.start);
    if (piece.end - piece.start <= kEditUnits || found == m_cache.end())
        return;
    // The piece as it was shaped before the edit: its lines that end before the edit still wrap
    // where they did, so cutting at their starts changes nothing on the screen.
    const QTextLayout &before = *found->second.layout;
    const std::size_t oldEnd = change.position + change.removed;
    if (piece.start + std::size_t(before.text().size()) < oldEnd)
        return;
    const int at = int(change.position - piece.start);
    const QTextLine line = before.lineForTextPosition(std::max(at - 1, 0));
    if (!line.isValid())
        return;
    if (m_editCuts.size() >= kCachedPieces)
        m_editCuts.clear();
    const int index = line.lineNumber();
    if (index >= 2)
        m_editCuts.insert(piece.start + std::size_t(before.lineAt(index - 1).textStart()));
    if (index + 3 < before.lineCount()) {
        const std::size_t after = piece.start + std::size_t(before.lineAt(index + 3).textStart());
        // The line start comes from the old layout, so it is shifted by the edit; one inside the
        // removed text has no place in the new text.
        if (after > oldEnd)
            m_editCuts.insert(after - change.removed + change.added);
    }
}

bool MemoLayout::isRightToLeft(const MemoPiece &piece) {
    // Makes sure the entry exists, as m_cache[] would otherwise add one without a layout.
    layout(piece);
    Shaped &shaped = m_cache[piece.start];
    if (!shaped.rightToLeft)
        shaped.rightToLeft = shaped.layout->text().isRightToLeft();
    return *shaped.rightToLeft;
}

MemoLine MemoLayout::lineAt(std::size_t position) {
    const MemoPiece piece = pieceAt(position);
    const auto shaped = layout(piece);
    const QTextLine line = shaped->lineForTextPosition(int(position - piece.start));
    return {piece, line.isValid() ? line.lineNumber() : shaped->lineCount() - 1};
}

std::optional<MemoLine> MemoLayout::next(const MemoLine &line) {
    if (line.index + 1 < layout(line.piece)->lineCount())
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
    // The unit before the start is either the last of the piece before, or a line break, which
    // belongs to the paragraph it ends.
    const MemoPiece piece = pieceAt(line.piece.start - 1);
    return MemoLine{piece, layout(piece)->lineCount() - 1};
}

// Returns the steps really taken, as a positive count in both directions; at either end of the
// text the line stays at the last one reached.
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
    return line.piece.start + std::size_t(layout(line.piece)->lineAt(line.index).textStart());
}

// For a wrapped line this is also the start of the next one, and lineAt() puts that position on
// the next line.
std::size_t MemoLayout::lineEnd(const MemoLine &line) {
    const QTextLine shaped = layout(line.piece)->lineAt(line.index);
    return line.piece.start + std::size_t(shaped.textStart() + shaped.textLength());
}

std::size_t MemoLayout::nextCursorPosition(std::size_t position, QTextLayout::CursorMode mode) {
    if (position >= m_buffer.size())
        return m_buffer.size();
    if (m_buffer.at(position) == text::kLineBreak)
        return position + 1;
    const MemoPiece piece = pieceAt(position);
    const int found = layout(piece)->nextCursorPosition(int(position - piece.start), mode);
    // At least one unit forward, so a caller that loops cannot get stuck.
    return std::max(position + 1, piece.start + std::size_t(found));
}

std::size_t MemoLayout::previousCursorPosition(std::size_t position, QTextLayout::CursorMode mode) {
    if (position == 0)
        return 0;
    if (m_buffer.at(position - 1) == text::kLineBreak)
        return position - 1;
    // Looked up from the unit before, so that at a cut the step goes into the piece that ends
    // there.
    const MemoPiece piece = pieceAt(position - 1);
    const int found = layout(piece)->previousCursorPosition(int(position - piece.start), mode);
    return std::min(position - 1, piece.start + std::size_t(found));
}

std::pair<std::size_t, std::size_t> MemoLayout::wordAt(std::size_t position) {
    const MemoPiece piece = pieceAt(position);
    const QString units = layout(piece)->text();
    if (units.isEmpty())
        return {position, position};
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, units);
    qsizetype at = qsizetype(position - piece.start);
    // At the end of the piece the last unit decides: in "one two", position 7 gives 4 to 7.
    if (at == units.size())
        --at;
    words.setPosition(at);
    qsizetype from = words.isAtBoundary() ? at : words.toPreviousBoundary();
    // toPreviousBoundary() moved the finder, so it is set back before looking ahead.
    words.setPosition(at);
    qsizetype to = words.toNextBoundary();
    from = std::max<qsizetype>(from, 0);
    if (to < 0)
        to = units.size();
    return {piece.start + std::size_t(from), piece.start + std::size_t(to)};
}

double MemoLayout::estimatedLinesBefore(std::size_t position) const {
    const text::Summary before = m_buffer.summary(0, position);
    // A break counts as one line and other units by the average: 1000 units with 10 breaks at 99 a
    // line give 990 / 99 + 10 = 20.
    return double(before.units - before.lineBreaks) / charactersPerLine() +
           double(before.lineBreaks);
}

double MemoLayout::estimatedLines() const {
    const text::Summary &all = m_buffer.summary();
    return double(all.units - all.lineBreaks) / charactersPerLine() + double(all.lineBreaks) + 1;
}

std::size_t MemoLayout::positionAtEstimatedLine(double line) const {
    std::size_t low = 0;
    std::size_t high = m_buffer.size();
    while (low < high) {
        // Finds the last position whose estimate is not past the line, as the estimate only grows
        // with position. The middle is rounded up, or low = 4 and high = 5 would give 4 again and
        // loop forever.
        const std::size_t middle = low + (high - low + 1) / 2;
        if (estimatedLinesBefore(middle) <= line)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}
