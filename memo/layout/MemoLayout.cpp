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
using MemoWrap::wrapsByDictionary;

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
    // Up to the next wrap opportunity, past the spaces after the word. Words are short: a few
    // units are looked at first, and the text after a wrap opportunity found among them decides
    // nothing about it, as long as enough of that text was there.
    constexpr std::size_t kFirstLook = 64;
    constexpr qsizetype kContext = 16;
    std::size_t to = std::min(paragraph.end, position + std::min(kFirstLook, tailUnits()));
    for (;;) {
        const QString after = toQString(m_buffer.text(position, to));
        if (const qsizetype next = plainWordEnd(after); next > 0)
            return position + std::size_t(next + 1);
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, after);
        lines.setPosition(0);
        qsizetype next = lines.toNextBoundary();
        // Thai and its neighbours wrap between the words a dictionary finds in the whole run of
        // their letters, spaces between them too: the run is taken to its end.
        const auto inRun = [&after](qsizetype at) {
            return wrapsByDictionary(after[at]) ||
                   (after[at] == u' ' && at + 1 < after.size() && wrapsByDictionary(after[at + 1]));
        };
        while (next > 0 && next < after.size() && inRun(next))
            ++next;
        const bool whole = to == paragraph.end || to - position >= tailUnits();
        if (next > 0 && (whole || next + kContext < after.size())) {
            // With the whole character after it, marks and skin tone too: half of one is shaped
            // as something else, and may wrap elsewhere.
            if (next >= after.size())
                return position + std::size_t(after.size());
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, after);
            characters.setPosition(next);
            const qsizetype end = characters.toNextBoundary();
            return position + std::size_t(end < 0 ? after.size() : end);
        }
        if (whole)
            return to;
        to = std::min(paragraph.end, position + tailUnits());
    }
}

bool MemoLayout::endsWord(std::size_t position, const Paragraph &paragraph) const {
    // A line that ends inside a run of letters ends there for want of room, whatever follows.
    if (position <= paragraph.start || position >= paragraph.end)
        return true;
    // Nor is a place in a run of Thai sure to stay one: the dictionary splits the whole run.
    if (wrapsByDictionary(m_buffer.at(position - 1)) || wrapsByDictionary(m_buffer.at(position)))
        return false;
    const std::size_t from = position - std::min<std::size_t>(position - paragraph.start, 8);
    const QString around = toQString(m_buffer.text(from, std::min(paragraph.end, position + 8)));
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, around);
    lines.setPosition(qsizetype(position - from));
    return lines.isAtBoundary();
}

bool MemoLayout::everyUnitAdded(const text::Change &change, bool (*test)(QChar)) const {
    if (change.added == 0 || change.added > m_sizes.editUnits)
        return false;
    const QString added = toQString(m_buffer.text(change.position, change.position + change.added));
    return std::all_of(added.begin(), added.end(), test);
}

bool MemoLayout::typesLetters(const text::Change &change) {
    // Scripts that may wrap between any two letters (ideographs, kana, emoji) or by a dictionary
    // (Thai and its neighbours) are left out: a letter of theirs may split the word.
    return change.removed == 0 &&
           everyUnitAdded(change,
                          [](QChar unit) {
                              switch (unit.script()) {
                              case QChar::Script_Han:
                              case QChar::Script_Hiragana:
                              case QChar::Script_Katakana:
                                  return false;
                              default:
                                  return (unit.isLetterOrNumber() || unit.isMark()) &&
                                         !unit.isSurrogate() && !wrapsByDictionary(unit);
                              }
                          }) &&
           keepsWrapOpportunities(change);
}

bool MemoLayout::keepsWrapOpportunities(const text::Change &change) {
    // A letter may still open a place to wrap beside it: a digit after a full stop, a letter
    // after a hyphen, a letter between an emoji and its skin tone. The places to wrap around
    // the typed text, with it and without it, must be the same.
    constexpr std::size_t kContext = 16;
    constexpr qsizetype kCompared = 8;
    const Paragraph paragraph = paragraphAt(change.position);
    const std::size_t from =
        change.position - std::min(change.position - paragraph.start, kContext);
    const std::size_t end = change.position + change.added;
    const std::size_t to = std::min(paragraph.end, end + kContext);
    const QString before = toQString(m_buffer.text(from, change.position));
    const QString after = toQString(m_buffer.text(end, to));
    const QString added = toQString(m_buffer.text(change.position, end));
    // Letters of the alphabets typed among letters, or beside one space, open and close nothing.
    const auto plain = [](QStringView text) {
        return std::all_of(text.begin(), text.end(), MemoWrap::isAlphabetic);
    };
    const bool spaceBefore = !before.isEmpty() && before.back() == u' ';
    const bool spaceAfter = !after.isEmpty() && after.front() == u' ';
    if (plain(added) && !(spaceBefore && spaceAfter) &&
        (before.isEmpty() || spaceBefore || MemoWrap::isAlphabetic(before.back())) &&
        (after.isEmpty() || spaceAfter || MemoWrap::isAlphabetic(after.front())))
        return true;
    const qsizetype at = before.size();
    const auto opportunities = [](const QString &text) {
        std::vector<qsizetype> found;
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        for (qsizetype next = lines.toNextBoundary(); next >= 0; next = lines.toNextBoundary())
            found.push_back(next);
        return found;
    };
    // Where the text without the typed letters may wrap, moved to where it is with them.
    std::vector<qsizetype> expected;
    for (const qsizetype place : opportunities(before + after))
        expected.push_back(place <= at ? place : place + added.size());
    const std::vector<qsizetype> found = opportunities(before + added + after);
    // Only near the typed text: at the window's ends the finder sees the text start or end.
    const qsizetype low = std::max<qsizetype>(1, at - kCompared);
    const qsizetype high = at + added.size() + std::min<qsizetype>(kCompared, after.size() - 1);
    const auto near = [&](const std::vector<qsizetype> &places) {
        std::vector<qsizetype> kept;
        std::copy_if(places.begin(), places.end(), std::back_inserter(kept),
                     [&](qsizetype place) { return place >= low && place <= high; });
        return kept;
    };
    if (near(expected) != near(found))
        return false;
    // Nor may it join a character beside it, as a letter typed before a lone accent does: the
    // two then take less room than before.
    const QString typed = before + added + after;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, typed);
    characters.setPosition(at);
    const bool startsCharacter = characters.isAtBoundary();
    characters.setPosition(at + added.size());
    return startsCharacter && characters.isAtBoundary();
}

bool MemoLayout::onlyWidens(const text::Change &change) const {
    return change.removed == 0 && everyUnitAdded(change, [](QChar unit) {
               switch (unit.script()) {
               case QChar::Script_Latin:
               case QChar::Script_Cyrillic:
               case QChar::Script_Greek:
               case QChar::Script_Common:
                   return unit.isLetterOrNumber();
               default:
                   return false;
               }
           });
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

void MemoLayout::textChanged(const text::Change &change) {
    const std::size_t oldEnd = change.position + change.removed;
    const auto moved = [&](std::size_t position) {
        return position - change.removed + change.added;
    };
    const bool addsBreak =
        change.added > 0 &&
        m_buffer.summary(change.position, change.position + change.added).lineBreaks > 0;
    const std::size_t breaks = m_buffer.summary().lineBreaks;
    const std::size_t addedBreaks =
        addsBreak ? m_buffer.summary(change.position, change.position + change.added).lineBreaks
                  : 0;
    const bool removesBreak = m_knownBreaks + addedBreaks != breaks;
    m_knownBreaks = breaks;
    std::erase_if(m_paragraphs, [&](Paragraph &known) {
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
    // Where the lines of the edited paragraph were known to be exact before the edit.
    const Paragraph edited = paragraphAt(change.position);
    const std::size_t exactUntil = m_boundaries.firstStaleAfter(edited.start)
                                       .value_or(std::numeric_limits<std::size_t>::max());
    moveBoundaries(change, addsBreak || removesBreak);
    cutAroundEdit(change);
    keepBoundariesInside(change.position);
    keepBoundariesInside(change.position + change.added);
    keepBoundariesWrapping(change);
    rememberLineBeforeStale(change, exactUntil);
    // A shaped piece depends on its own text alone: those before the change stay, those after it
    // move. One that started right where the change ends no longer starts a piece, unless a
    // paragraph now starts there: kept, it would ride along with every key typed before it and
    // pass for the piece that holds the next edit.
    const std::size_t changeEnd = change.position + change.added;
    const bool startsParagraph = changeEnd == 0 || m_buffer.at(changeEnd - 1) == text::kLineBreak;
    m_shaped.textChanged(change, startsParagraph);
    // A piece whose start no longer starts a piece was laid out from what may be no line start
    // now: the line breaks the change took away or put in forgot the boundaries it started at.
    // Boundaries go only in the paragraphs the change touched.
    const std::size_t touchedEnd = paragraphAt(change.position + change.added).end;
    m_shaped.keepOnlyStarts(paragraphAt(change.position).start, touchedEnd,
                            [this](std::size_t at) { return startsPiece(at); });
}

bool MemoLayout::startsLikeParagraph(std::size_t at, const Paragraph &paragraph) const {
    // The line breaking rules look back: Qt lets a line wrap after "2." at the start of a text
    // but not after a space, and Thai words are found by a dictionary from where the text
    // starts. A piece shaped from here must find the places to wrap the paragraph has.
    constexpr std::size_t kBefore = 32;
    constexpr std::size_t kAfter = 48;
    if (at <= paragraph.start || at >= paragraph.end)
        return true;
    const std::size_t from = at - std::min(at - paragraph.start, kBefore);
    const std::size_t to = std::min(paragraph.end, at + kAfter);
    const QString withContext = toQString(m_buffer.text(from, to));
    const qsizetype context = qsizetype(at - from);
    // A word of letters and the spaces after it look back at nothing, and after them the text
    // is the same whatever came before: most places in a text need no closer look.
    const QStringView onward = QStringView(withContext).sliced(context);
    if (onward.front().isLetter() && plainWordEnd(onward) > 0)
        return true;
    QTextBoundaryFinder alone(QTextBoundaryFinder::Line, onward.toString());
    QTextBoundaryFinder inParagraph(QTextBoundaryFinder::Line, withContext);
    // Not at the end, which is the end of the text for both.
    const qsizetype compared = qsizetype(to - at) - (to < paragraph.end ? 16 : 0);
    for (qsizetype i = 1; i < compared; ++i) {
        alone.setPosition(i);
        inParagraph.setPosition(context + i);
        if (alone.isAtBoundary() != inParagraph.isAtBoundary())
            return false;
    }
    return true;
}

void MemoLayout::keepBoundariesWrapping(const text::Change &change) {
    // The text on either side of a boundary decides whether a piece from it wraps as the
    // paragraph does: one that no longer does goes, and the piece before it runs on. A
    // stale one stays, to be looked at as the walk reaches it.
    constexpr std::size_t kNear = 48;
    const Paragraph paragraph = paragraphAt(change.position);
    auto boundary = m_boundaries.upper_bound(change.position - std::min(change.position, kNear));
    while (boundary != m_boundaries.end() &&
           boundary->first <= change.position + change.added + kNear) {
        if (boundary->first > paragraph.start && boundary->first < paragraph.end &&
            !boundary->second.anchor && !m_boundaries.isStale(boundary->first) &&
            !startsLikeParagraph(boundary->first, paragraph))
            boundary = m_boundaries.erase(boundary);
        else
            ++boundary;
    }
}

void MemoLayout::keepBoundariesInside(std::size_t position) {
    // A short paragraph is one piece: boundaries kept in it would be taken as line starts,
    // unchecked, once it grows long again. And none is where a paragraph ends, which a line break
    // typed there makes.
    const Paragraph paragraph = paragraphAt(position);
    const bool isShort = paragraph.end - paragraph.start <= m_sizes.wholeParagraph();
    const auto first = m_boundaries.upper_bound(isShort ? paragraph.start : paragraph.end - 1);
    auto last = first;
    while (last != m_boundaries.end() && last->first <= paragraph.end)
        ++last;
    m_boundaries.erase(first, last);
}

bool MemoLayout::startsPiece(std::size_t at) const {
    return m_boundaries.contains(at) || at == 0 || m_buffer.at(at - 1) == text::kLineBreak;
}

void MemoLayout::rememberLineBeforeStale(const text::Change &change, std::size_t exactUntil) {
    m_boundaries.forgetLineBeforeStale();
    // Only letters typed: the line after the edit stays where it was unless the edited lines
    // push a word into it.
    if (!typesLetters(change))
        return;
    const Paragraph paragraph = paragraphAt(change.position);
    const auto next = m_boundaries.upper_bound(change.position + change.added);
    if (next == m_boundaries.end() || next->first >= paragraph.end || next->second.anchor ||
        !m_boundaries.isStale(next->first))
        return;
    const std::size_t at = next->first;
    // No stale boundary before it: the walk to it starts from known line starts.
    if (const auto stale = m_boundaries.firstStaleAfter(paragraph.start); stale && *stale < at)
        return;
    const auto found = m_shaped.holding(change.position);
    if (found == m_shaped.end())
        return;
    const std::size_t start = found->first;
    const QTextLayout &before = *found->second.layout;
    const std::size_t oldAt = at - change.added;
    if (oldAt >= exactUntil || oldAt <= change.position || oldAt > start + found->second.units)
        return;
    const QTextLine line = before.lineForTextPosition(int(oldAt - start) - 1);
    if (!line.isValid() || std::size_t(line.textStart() + line.textLength()) != oldAt - start)
        return;
    // The line may be the edited one itself when the letters typed only widen it: a word that
    // did not fit after it before still does not.
    const std::size_t lineStart = start + std::size_t(line.textStart());
    if (lineStart < change.position && !onlyWidens(change))
        return;
    m_boundaries.keepLineBeforeStale(
        {at, lineStart < change.position ? lineStart : lineStart + change.added,
         found->second.rightToLeft});
}

void MemoLayout::moveBoundaries(const text::Change &change, bool breaksChanged) {
    const std::size_t oldEnd = change.position + change.removed;
    // A line break typed or taken away starts the lines after it afresh: what was worked out
    // for the paragraph from there on goes.
    std::size_t forgetUntil = change.position;
    if (breaksChanged) {
        const std::size_t newEnd = change.position + change.added;
        forgetUntil = oldEnd + (newEnd >= m_buffer.size()
                                    ? m_buffer.size()
                                    : m_buffer.paragraphEnd(m_buffer.paragraphAt(newEnd)) - newEnd);
    }
    // The word a boundary before the edit starts may be the one edited, which may now fit the
    // line before it. Letters typed into a word only widen it, so they move no line start before
    // them; anything else may. A line start inside a run of letters follows from the run's own
    // line start, which a removal may move: both are looked at again.
    std::set<std::size_t> suspects;
    if (auto after = m_boundaries.upper_bound(change.position);
        after != m_boundaries.begin() && !typesLetters(change)) {
        auto last = std::prev(after);
        const Paragraph paragraph = paragraphAt(last->first);
        // A change right at the reach still counts: a line break put there ends the paragraph.
        if (change.position <= wordReach(last->first, paragraph) || change.removed > tailUnits() ||
            !endsWord(last->first, paragraph)) {
            suspects.insert(last->first);
            if (!endsWord(last->first, paragraph) && last != m_boundaries.begin() &&
                std::prev(last)->first > paragraph.start)
                suspects.insert(std::prev(last)->first);
        }
    }
    if (auto at = m_boundaries.find(change.position); at != m_boundaries.end())
        suspects.insert(at->first);
    // Only the first boundary after the edit is stale: those after it hold if it does.
    // The boundaries before the edit stay as they are; those after it move in one pass over the
    // array.
    for (const std::size_t at : suspects)
        m_boundaries.markStale(at);
    bool firstAfter = true;
    // Past the first start after what is forgotten, starts only move.
    auto plain = m_boundaries.upper_bound(std::max(forgetUntil, oldEnd));
    if (plain != m_boundaries.end())
        ++plain;
    m_boundaries.moveOver(
        m_boundaries.upper_bound(change.position), plain, change.removed, change.added,
        [&](const Boundaries::value_type &start, bool stale) -> std::optional<Boundaries::Moved> {
            const std::size_t at = start.first;
            if (at <= oldEnd || (at <= forgetUntil && !start.second.anchor))
                return std::nullopt;
            const bool first = firstAfter && at > forgetUntil;
            if (at > forgetUntil)
                firstAfter = false;
            return Boundaries::Moved{at - change.removed + change.added, stale || first};
        });
}

void MemoLayout::cutAroundEdit(const text::Change &change) {
    const Paragraph paragraph = paragraphAt(change.position);
    if (change.removed + change.added > m_sizes.editUnits ||
        paragraph.end - paragraph.start <= m_sizes.wholeParagraph())
        return;
    const auto found = m_shaped.holding(change.position);
    if (found == m_shaped.end())
        return;
    const std::size_t start = found->first;
    const QTextLayout &before = *found->second.layout;
    const std::size_t units = found->second.units;
    const std::size_t oldEnd = change.position + change.removed;
    if (start + units < oldEnd || units <= m_sizes.editUnits || start < paragraph.start)
        return;
    const int at = int(change.position - start);
    const QTextLine line = before.lineForTextPosition(std::max(at - 1, 0));
    if (!line.isValid())
        return;
    // Its lines that end before the edit still start where they did. The line before the edit's
    // may take a word of the edited one, so the cut is one line further back, unless the edit
    // only widens it; the cut after the edit is checked before use.
    const int index = line.lineNumber();
    const auto firstStale = m_boundaries.firstStaleAfter(paragraph.start);
    const bool typed = typesLetters(change);
    // The lines after the edited one lie in short pieces, one line at first, then two, to a
    // screenful further on; and a screenful before it too. The keys that follow shape the edited
    // line alone, a word they push down reshapes a line or two, and the rest of the old piece is
    // shaped only once the view reaches it.
    const int nearest = onlyWidens(change) ? 0 : 1;
    for (const int back : {nearest, nearest + kScreenLines}) {
        if (index - back < 1)
            break;
        // As sure as the lines it was read from, and only when letters were typed: an edit that
        // joins words into a run too long for a line may pull the run's start a line up.
        const std::size_t cut = start + std::size_t(before.lineAt(index - back).textStart());
        if (!startsLikeParagraph(cut, paragraph))
            continue;
        if (m_boundaries.add(cut) && ((firstStale && *firstStale < cut) || !typed))
            m_boundaries.markStale(cut);
    }
    bool first = true;
    for (const int ahead : {1, 2, 4, 6, 8, 2 + kScreenLines}) {
        if (index + ahead >= found->second.lines)
            break;
        const std::size_t after = start + std::size_t(before.lineAt(index + ahead).textStart());
        if (after <= oldEnd || after - change.removed + change.added >= paragraph.end ||
            !startsLikeParagraph(after - change.removed + change.added, paragraph))
            continue;
        m_boundaries.makePlain(after - change.removed + change.added);
        // Only the first after the edit is stale: those after it hold if it does.
        if (first)
            m_boundaries.markStale(after - change.removed + change.added);
        first = false;
    }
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
