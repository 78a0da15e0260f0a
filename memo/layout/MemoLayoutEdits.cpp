// The layout's upkeep after an edit: which boundaries the edit may have moved off their line,
// which shaped pieces it leaves as they were, and the shortcuts that tell so from the typed letters
// without shaping.

#include "MemoLayout.h"

#include "MemoWrap.h"
#include "common/MemoStrings.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

using MemoStrings::toQString;
using MemoWrap::plainWordEnd;

bool MemoLayout::everyUnitAdded(const text::Change &change, bool (*test)(QChar)) const {
    if (change.added == 0 || change.added > m_sizes.editUnits)
        return false;
    const QString added = toQString(m_buffer.text(change.position, change.position + change.added));
    return std::all_of(added.begin(), added.end(), test);
}

bool MemoLayout::typesLetters(const text::Change &change) {
    return change.removed == 0 && everyUnitAdded(change, MemoWrap::typesLetter) &&
           keepsWrapOpportunities(change);
}

bool MemoLayout::keepsWrapOpportunities(const text::Change &change) {
    constexpr std::size_t kContext = 16;
    const Paragraph paragraph = paragraphAt(change.position);
    const std::size_t from =
        change.position - std::min(change.position - paragraph.start, kContext);
    const std::size_t end = change.position + change.added;
    const std::size_t to = std::min(paragraph.end, end + kContext);
    return MemoWrap::keepsWrapOpportunities(toQString(m_buffer.text(from, change.position)),
                                            toQString(m_buffer.text(change.position, end)),
                                            toQString(m_buffer.text(end, to)));
}

bool MemoLayout::onlyWidens(const text::Change &change) const {
    return change.removed == 0 && everyUnitAdded(change, MemoWrap::onlyWidens);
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
