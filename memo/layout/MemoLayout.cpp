#include "MemoLayout.h"

#include "MemoWrap.h"
#include "common/MemoStrings.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using MemoStrings::toQString;
using MemoWrap::plainWordEnd;

namespace {

// Paragraphs remembered near the viewport.
constexpr std::size_t kKnownParagraphs = 256;
// Units past its mark a wrap opportunity is looked for.
constexpr std::size_t kCutTail = 32;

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
    return std::max(1.0, (m_width - 2 * kMargin) / m_averageCharWidth);
}

std::size_t MemoLayout::tailUnits() const {
    // Two lines and more: narrow letters fit several times the average's count on a line.
    return std::max<std::size_t>(64, std::size_t(6 * charactersPerLine()));
}

std::size_t MemoLayout::findCut(std::size_t paragraphStart, std::size_t paragraphEnd,
                                std::size_t mark) const {
    const std::size_t from = std::max(paragraphStart + 1, mark - std::min(mark, m_sizes.cutWindow));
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
    const bool splitsPair =
        window.at(markInWindow).isLowSurrogate() && window.at(markInWindow - 1).isHighSurrogate();
    return splitsPair ? mark - 1 : mark;
}

MemoLayout::Paragraph MemoLayout::paragraphAt(std::size_t position) {
    for (const Paragraph &known : m_paragraphs)
        if (known.start <= position && position <= known.end)
            return known;
    if (m_paragraphs.size() >= kKnownParagraphs)
        m_paragraphs.clear();
    constexpr std::size_t kNear = 8192;
    const std::size_t from = position - std::min(position, kNear);
    const std::size_t to = std::min(m_buffer.size(), position + kNear);
    const std::u16string near = m_buffer.text(from, to);
    const std::size_t at = position - from;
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

MemoPiece MemoLayout::pieceAt(std::size_t position) {
    const Paragraph paragraph = paragraphAt(position);
    if (paragraph.end - paragraph.start <= m_sizes.wholeParagraph())
        return {paragraph.start, paragraph.end};
    // From the last boundary before the position, or the paragraph's start.
    std::size_t from = paragraph.start;
    if (auto after = m_boundaries.upper_bound(position); after != m_boundaries.begin()) {
        const auto before = std::prev(after);
        if (before->first > paragraph.start)
            from = before->first;
    }
    // Past a stale boundary, the walk starts before it and looks at it on the way.
    if (const auto stale = m_boundaries.firstStaleAfter(paragraph.start);
        stale && *stale < from && from - *stale <= m_sizes.exactReach)
        from = *stale;
    while (from > paragraph.start) {
        const auto here = m_boundaries.find(from);
        if (!m_boundaries.isStale(from))
            break;
        const auto before = here == m_boundaries.begin() ? here : std::prev(here);
        from = before != here && before->first > paragraph.start ? before->first : paragraph.start;
    }
    if (position - from > m_sizes.exactReach)
        from = placeAnchor(position, from, paragraph);
    for (;;) {
        const std::size_t to = pieceEnd(from, paragraph);
        if (position < to || to == paragraph.end) {
            // The first lines of an anchor's stretch are laid out again from further back
            // before they are ever shown, and from then on stay as they are.
            if (const auto anchor = m_boundaries.find(from);
                anchor != m_boundaries.end() && anchor->second.anchor) {
                joinAnchor(anchor, paragraph);
                return pieceAt(position);
            }
            return {from, to};
        }
        from = to;
    }
}

std::size_t MemoLayout::placeAnchor(std::size_t position, std::size_t from,
                                    const Paragraph &paragraph) {
    // A few lines back. The anchor's first piece ends at the line that holds the position, so what
    // is shown lies past it, and the piece shown first is a short one, a few screens long: both
    // are found in one layout from the anchor.
    const std::size_t anchor =
        anchorNear(position - std::min(position - from, m_sizes.cutWindow / 2), paragraph);
    m_boundaries.markAnchor(anchor);
    const std::size_t reach = std::min(paragraph.end, position + m_sizes.cutWindow + tailUnits());
    const auto next = m_boundaries.upper_bound(anchor);
    if (next != m_boundaries.end() && next->first < reach)
        return anchor;
    const auto shaped = freshLayout(anchor, reach);
    // The last line may end where the text was cut, not where the paragraph's does.
    const int last = shaped->lineCount() - (reach < paragraph.end ? 2 : 1);
    const int holding = shaped->lineForTextPosition(int(position - anchor)).lineNumber();
    if (holding < 1 || holding > last)
        return anchor;
    const std::size_t line = anchor + std::size_t(shaped->lineAt(holding).textStart());
    if (!startsLikeParagraph(line, paragraph))
        return anchor;
    m_boundaries.markLineStart(line);
    const int cut = std::min(
        last, shaped->lineForTextPosition(int(position + m_sizes.cutWindow - anchor)).lineNumber());
    if (reach < paragraph.end && cut > holding)
        m_boundaries.markLineStart(anchor + std::size_t(shaped->lineAt(cut).textStart()));
    return line;
}

std::size_t MemoLayout::pieceEnd(std::size_t from, const Paragraph &paragraph) {
    auto next = m_boundaries.upper_bound(from);
    // Walking on into an anchor's stretch: the two are joined where their lines meet.
    if (next != m_boundaries.end() && next->first < paragraph.end && next->second.anchor &&
        next->first - from <= m_sizes.longestPiece()) {
        joinAnchor(next, paragraph);
        next = m_boundaries.upper_bound(from);
    }
    // A stale boundary is looked at: if a line still starts there, the lines after it are
    // those from before the edit. If not, the piece ends at the line start now nearest, and the
    // boundary after it is looked at in its turn, until the lines meet those from before.
    while (next != m_boundaries.end() && next->first < paragraph.end && !next->second.anchor &&
           m_boundaries.isStale(next->first)) {
        const std::size_t at = next->first;
        // When the line that ended there before the edit is known, the piece as it will be
        // shown is shaped first: if its last line is that line, word for word, the next line
        // still starts there. If not, only its last line and the word after it are shaped again
        // to look.
        if (const auto known = m_boundaries.lineBeforeStale();
            known && known->boundary == at && at - from <= m_sizes.longestPiece()) {
            m_boundaries.forgetLineBeforeStale();
            const auto shaped =
                layoutReaching(from, std::min(paragraph.end, wordReach(at, paragraph)));
            const QTextLine line = shaped->lineForTextPosition(int(at - from));
            const bool startsThere = line.isValid() && line.lineNumber() >= 1 &&
                                     from + std::size_t(line.textStart()) == at;
            const bool rightToLeft =
                QStringView(shaped->text()).first(qsizetype(at - from)).isRightToLeft();
            if (startsThere &&
                from + std::size_t(shaped->lineAt(line.lineNumber() - 1).textStart()) ==
                    known->lineStart &&
                rightToLeft == known->rightToLeft && startsLikeParagraph(at, paragraph)) {
                keepOn(from, at, std::const_pointer_cast<QTextLayout>(shaped));
                m_boundaries.unmarkStale(at);
                break;
            }
        }
        const auto following = std::next(next);
        const bool followingIsBoundary = following != m_boundaries.end() &&
                                         following->first < paragraph.end &&
                                         !following->second.anchor;
        const std::size_t until = followingIsBoundary ? following->first : paragraph.end;
        const std::size_t start =
            lineStartAt(from, at, paragraph,
                        followingIsBoundary ? std::optional<std::size_t>(until) : std::nullopt);
        m_boundaries.unmarkStale(at);
        // A line start where a piece would wrap otherwise than the paragraph does is no place
        // for a boundary: the piece before it runs on.
        const bool cuttable = startsLikeParagraph(start, paragraph);
        if (start == at && cuttable)
            break;
        m_boundaries.erase(next);
        const bool cut = start > from && cuttable;
        if (cut)
            shownUpTo(from, at, start);
        // The piece ends at the new line start, so the keys that follow shape no more than
        // before; the next one runs on to where the lines meet those from before.
        const std::optional<std::size_t> met =
            meetOldLines(cut ? start : from, at, until, paragraph);
        // Laid out from what is no longer a line start, its lines are nobody's.
        m_shaped.erase(at);
        if (cut)
            m_boundaries.markLineStart(start);
        else if (start != from)
            m_shaped.erase(start);
        if (!met && followingIsBoundary)
            m_boundaries.markStale(until);
        next = m_boundaries.upper_bound(from);
    }
    if (next != m_boundaries.end() && next->first < paragraph.end &&
        next->first - from <= m_sizes.longestPiece())
        return next->first;
    const std::size_t limit =
        next != m_boundaries.end() && next->first < paragraph.end ? next->first : paragraph.end;
    if (limit - from <= m_sizes.wholeParagraph())
        return limit;
    const std::size_t found = lineStartBefore(from, paragraph);
    if (found < paragraph.end)
        m_boundaries.markLineStart(found);
    return found;
}

std::optional<std::size_t> MemoLayout::meetOldLines(std::size_t start, std::size_t at,
                                                    std::size_t until, const Paragraph &paragraph) {
    // The piece that started at the old line start, shaped before the edit: the lines it had.
    const MemoShapedPiece *old = m_shaped.find(at);
    if (!old)
        return std::nullopt;
    const QTextLayout &before = *old->layout;
    const std::size_t oldEnd = at + old->units;
    if (oldEnd > until)
        return std::nullopt;
    std::vector<std::size_t> oldStarts;
    for (int i = 1; i < old->lines; ++i)
        oldStarts.push_back(at + std::size_t(before.lineAt(i).textStart()));
    // A piece of one line has no start inside to meet; its end is looked at in its turn.
    if (oldStarts.empty())
        return std::nullopt;
    // The lines from the new start, a few past the old one: where one starts a line it had, the
    // lines on are those it had. They usually meet within a line or two, so a short stretch is
    // shaped first.
    for (const std::size_t ahead : {tailUnits() / 2, 2 * tailUnits()}) {
        const std::size_t reach = std::min(oldEnd, at + ahead);
        const auto after =
            layoutReaching(start, std::min(paragraph.end, wordReach(reach, paragraph)));
        for (int i = 1; i + 1 < after->lineCount(); ++i) {
            const std::size_t line = start + std::size_t(after->lineAt(i).textStart());
            const auto met = std::lower_bound(oldStarts.begin(), oldStarts.end(), line);
            if (line <= at || met == oldStarts.end() || *met != line ||
                !startsLikeParagraph(line, paragraph))
                continue;
            m_boundaries.markLineStart(line);
            // And a screenful further, so the lines shown next are a short piece, not a long
            // one.
            if (const auto screen =
                    met + std::min<std::ptrdiff_t>(kScreenLines, oldStarts.end() - met);
                screen != oldStarts.end() && startsLikeParagraph(*screen, paragraph))
                m_boundaries.markLineStart(*screen);
            return line;
        }
        if (reach == oldEnd)
            break;
    }
    return std::nullopt;
}

std::shared_ptr<const QTextLayout> MemoLayout::layoutReaching(std::size_t from, std::size_t to) {
    if (const MemoShapedPiece *kept = m_shaped.find(from); kept && kept->reaches(to - from))
        return kept->layout;
    return freshLayout(from, to);
}

std::unique_ptr<QTextLayout> MemoLayout::freshLayout(std::size_t from, std::size_t to) const {
    auto shaped = std::make_unique<QTextLayout>(toQString(m_buffer.text(from, to)), m_font);
    shape(*shaped);
    return shaped;
}

std::size_t MemoLayout::lineStartBefore(std::size_t from, const Paragraph &paragraph) const {
    const std::size_t mark = from + m_sizes.pieceUnits;
    // Most lines are far shorter than a piece, so the first look ends a little past the mark.
    // A line that runs on past it is shaped further, until a line after it starts.
    for (std::size_t to = std::min(paragraph.end, mark + tailUnits());;
         to = std::min(paragraph.end, from + 2 * (to - from))) {
        const auto shaped = freshLayout(from, to);
        const int holding = shaped->lineForTextPosition(int(mark - from)).lineNumber();
        // The last line may end where the text was cut, not where the paragraph's does.
        const int known = to < paragraph.end ? shaped->lineCount() - 2 : shaped->lineCount() - 1;
        // The line that holds the mark, or failing that the nearest one a piece may start at.
        const auto start = [&](int index) {
            return from + std::size_t(shaped->lineAt(index).textStart());
        };
        for (int index = std::min(std::max(holding, 1), known); index >= 1; --index)
            if (startsLikeParagraph(start(index), paragraph))
                return start(index);
        for (int index = std::max(holding, 1) + 1; index <= known; ++index)
            if (startsLikeParagraph(start(index), paragraph))
                return start(index);
        if (to == paragraph.end)
            return paragraph.end;
        // No line ends in all that (characters that take no room): a wrap opportunity will do.
        if (to - from > 4 * m_sizes.longestPiece())
            return findCut(paragraph.start, paragraph.end, mark);
    }
}

std::size_t MemoLayout::wordReach(std::size_t position, const Paragraph &paragraph) const {
    // Words are short: a few units are looked at first.
    constexpr std::size_t kFirstLook = 64;
    std::size_t to = std::min(paragraph.end, position + std::min(kFirstLook, tailUnits()));
    for (;;) {
        const bool whole = to == paragraph.end || to - position >= tailUnits();
        const qsizetype reach = MemoWrap::wordReach(toQString(m_buffer.text(position, to)), whole);
        if (reach >= 0)
            return position + std::size_t(reach);
        to = std::min(paragraph.end, position + tailUnits());
    }
}

bool MemoLayout::endsWord(std::size_t position, const Paragraph &paragraph) const {
    if (position <= paragraph.start || position >= paragraph.end)
        return true;
    const std::size_t from = position - std::min<std::size_t>(position - paragraph.start, 8);
    const QString around = toQString(m_buffer.text(from, std::min(paragraph.end, position + 8)));
    return MemoWrap::isWrapPlace(around, qsizetype(position - from));
}

std::size_t MemoLayout::lineStartAt(std::size_t from, std::size_t position,
                                    const Paragraph &paragraph,
                                    std::optional<std::size_t> nextEnd) {
    const std::size_t reach = wordReach(position, paragraph);
    const auto startIn = [position](const QTextLayout &layout, std::size_t layoutFrom) {
        const QTextLine line = layout.lineForTextPosition(int(position - layoutFrom));
        return line.isValid() ? layoutFrom + std::size_t(line.textStart()) : layoutFrom;
    };
    if (const MemoShapedPiece *kept = m_shaped.find(from); kept && position > from) {
        const QTextLayout &piece = *kept->layout;
        // Its layout ran on past the word after it: it knows already.
        if (kept->reaches(reach - from))
            return startIn(piece, from);
        // If not, its last line gives a line start just before it to lay out from. When a word
        // was pushed into that line, the line starts the piece after it, which is shaped whole
        // for the look and kept, if it is a short one (a line or a few): one the view may never
        // reach is not shaped for a look.
        if (from + kept->units >= position) {
            const QTextLine last = piece.lineForTextPosition(int(position - from) - 1);
            const std::size_t lineFrom =
                last.isValid() ? from + std::size_t(last.textStart()) : paragraph.end;
            // Shaped from there, the line must wrap as the paragraph does.
            if (lineFrom < paragraph.end &&
                (lineFrom == from || startsLikeParagraph(lineFrom, paragraph))) {
                const bool nextPiece =
                    lineFrom > from && nextEnd && *nextEnd - position <= tailUnits();
                const std::shared_ptr<QTextLayout> look =
                    freshLayout(lineFrom, nextPiece ? wordReach(*nextEnd, paragraph) : reach);
                const std::size_t start = startIn(*look, lineFrom);
                if (nextPiece && start == lineFrom)
                    keepOn(lineFrom, *nextEnd, look);
                return start;
            }
        }
    }
    // If not, the piece is shaped on past it, and that layout is kept as the piece's: the next
    // line start, wherever it is, ends a line of it.
    const std::shared_ptr<QTextLayout> shaped = freshLayout(from, reach);
    if (position - from <= m_sizes.longestPiece())
        keepOn(from, position, shaped);
    return startIn(*shaped, from);
}

void MemoLayout::keepOn(std::size_t from, std::size_t to,
                        const std::shared_ptr<QTextLayout> &layout) {
    if (auto piece = MemoShapedPiece::upTo(layout, to - from))
        m_shaped.keep(from, std::move(*piece));
}

std::size_t MemoLayout::anchorNear(std::size_t position, const Paragraph &paragraph) const {
    return std::max(paragraph.start + 1, findCut(paragraph.start, paragraph.end,
                                                 std::max(position, paragraph.start + 1)));
}

void MemoLayout::joinAnchor(Boundaries::const_iterator anchor, const Paragraph &paragraph) {
    const std::size_t at = anchor->first;
    // Joined once, whatever comes of it.
    m_boundaries.makePlain(at);
    // From the boundary before it, or from a new anchor a little further back.
    std::size_t from = paragraph.start;
    if (anchor != m_boundaries.begin() && std::prev(anchor)->first > paragraph.start)
        from = std::prev(anchor)->first;
    if (at - from > m_sizes.exactReach) {
        from = anchorNear(at - std::min(at - paragraph.start, 2 * m_sizes.pieceUnits), paragraph);
        if (from >= at)
            return;
        m_boundaries.markAnchor(from);
    }
    while (at - from > m_sizes.longestPiece()) {
        const std::size_t start = lineStartBefore(from, paragraph);
        if (start >= at)
            break;
        from = start;
        m_boundaries.markLineStart(from);
    }
    // Its own first piece, and the lines laid out from before it over the same text: the first
    // line start they share is where the walk from before hands over.
    const auto after = m_boundaries.upper_bound(at);
    const std::size_t theirsEnd =
        after != m_boundaries.end() && after->first < paragraph.end ? after->first : paragraph.end;
    const auto theirs = freshLayout(at, theirsEnd);
    std::set<std::size_t> theirStarts;
    for (int i = 0; i < theirs->lineCount(); ++i)
        theirStarts.insert(at + std::size_t(theirs->lineAt(i).textStart()));
    const auto ours = freshLayout(from, std::min(paragraph.end, theirsEnd + tailUnits()));
    for (int i = 1; i + 1 < ours->lineCount(); ++i) {
        const std::size_t start = from + std::size_t(ours->lineAt(i).textStart());
        if (start >= at && theirStarts.count(start) && startsLikeParagraph(start, paragraph)) {
            m_boundaries.erase(at);
            m_shaped.erase(at);
            m_boundaries.markLineStart(start);
            return;
        }
    }
    // They never meet within its first piece: the anchor stays a boundary where it is.
}

std::shared_ptr<const QTextLayout> MemoLayout::pieceLayout(const MemoPiece &piece) {
    const std::size_t from = piece.start;
    const std::size_t to = piece.end;
    if (const MemoShapedPiece *found = m_shaped.find(from)) {
        if (found->units == to - from)
            return found->layout;
        // A longer one serves up to a line start of it; shorten() forgets it if not.
        if (found->units < to - from)
            m_shaped.erase(from);
        else if (m_shaped.shorten(from, to - from))
            return found->layout;
    }
    // A piece that ends inside a word (a word too long for a line) is shaped with the rest of
    // the word: cut short, the word might fit the line before.
    const Paragraph paragraph = paragraphAt(from);
    if (to > from && to < paragraph.end && !endsWord(to, paragraph)) {
        const std::shared_ptr<QTextLayout> onward = freshLayout(from, wordReach(to, paragraph));
        keepOn(from, to, onward);
        if (const MemoShapedPiece *kept = m_shaped.find(from); kept && kept->layout == onward)
            return onward;
    }
    std::shared_ptr<QTextLayout> shaped = freshLayout(from, to);
    m_shaped.keep(from, MemoShapedPiece::whole(shaped));
    return shaped;
}

void MemoLayout::shownUpTo(std::size_t from, std::size_t at, std::size_t start) {
    if (const MemoShapedPiece *found = m_shaped.find(from); found && found->units == at - from)
        m_shaped.shorten(from, start - from);
}

std::unique_ptr<QTextLayout>
MemoLayout::layoutWithPreedit(const MemoPiece &piece, std::size_t position, const QString &preedit,
                              const QList<QTextLayout::FormatRange> &formats) {
    auto shaped = std::make_unique<QTextLayout>(
        pieceLayout(piece)->text().first(qsizetype(piece.end - piece.start)), m_font);
    shaped->setPreeditArea(int(position - piece.start), preedit);
    shaped->setFormats(formats);
    shape(*shaped);
    return shaped;
}

void MemoLayout::shape(QTextLayout &layout) const {
    layout.setCacheEnabled(true);
    MemoWrap::layOut(layout, m_font, std::max(1, m_width - 2 * kMargin), m_lineHeight, kMargin);
}

std::string MemoLayout::fault(const WholeLines &wholeLines) const {
    const auto at = [](std::size_t position) { return std::to_string(position); };
    if (std::string fault = m_boundaries.fault(); !fault.empty())
        return fault;
    for (const auto &[start, boundary] : m_boundaries) {
        if (start == 0 || start >= m_buffer.size() || m_buffer.at(start - 1) == text::kLineBreak ||
            m_buffer.at(start) == text::kLineBreak)
            return "boundary " + at(start) + " starts no piece inside a paragraph";
        const std::size_t paragraph = m_buffer.paragraphAt(start);
        if (m_buffer.paragraphEnd(paragraph) - m_buffer.paragraphStart(paragraph) <=
            m_sizes.wholeParagraph())
            return "boundary " + at(start) + " is in a paragraph of one piece";
    }
    for (const auto &[start, piece] : m_shaped) {
        const QString &shaped = piece.layout->text();
        const std::size_t held = piece.intact ? std::size_t(shaped.size()) : piece.units;
        if (piece.units > std::size_t(shaped.size()) || start + held > m_buffer.size() ||
            QStringView(shaped).first(qsizetype(held)) !=
                toQString(m_buffer.text(start, start + held)))
            return "the piece kept at " + at(start) + " holds other text";
        const QTextLine end = piece.layout->lineForTextPosition(int(piece.units));
        const bool endsLine = piece.units == std::size_t(shaped.size())
                                  ? piece.lines == piece.layout->lineCount()
                                  : end.isValid() && std::size_t(end.textStart()) == piece.units &&
                                        end.lineNumber() == piece.lines;
        if (!endsLine)
            return "the piece kept at " + at(start) + " does not end at a line start";
        if (!startsPiece(start))
            return "the piece kept at " + at(start) + " starts no piece";
    }
    // Boundaries against the paragraphs laid out whole, up to the first stale one or anchor in
    // each.
    for (auto boundary = m_boundaries.begin(); boundary != m_boundaries.end();) {
        const Paragraph paragraph = {m_buffer.paragraphStart(m_buffer.paragraphAt(boundary->first)),
                                     m_buffer.paragraphEnd(m_buffer.paragraphAt(boundary->first))};
        const std::size_t reach = std::min(paragraph.end, paragraph.start + m_sizes.exactReach);
        const std::vector<std::size_t> lines = wholeLines(paragraph.start, paragraph.end);
        bool exact = true;
        for (; boundary != m_boundaries.end() && boundary->first < paragraph.end; ++boundary) {
            const std::size_t start = boundary->first;
            exact =
                exact && start <= reach && !boundary->second.anchor && !m_boundaries.isStale(start);
            if (exact && !std::binary_search(lines.begin(), lines.end(), start))
                return "boundary " + at(start) + " starts no line of its paragraph";
        }
    }
    return {};
}
