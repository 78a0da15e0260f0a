#include "MemoWrap.h"

#include <QFontMetricsF>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>
#include <vector>

namespace MemoWrap {

bool isAlphabetic(QChar unit) {
    return unit.unicode() < 0x0530 && (unit.unicode() < 0x02B0 || unit.unicode() >= 0x0300) &&
           unit.isLetterOrNumber();
}

QTextOption option(const QFont &font, bool rightToLeft) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * std::max(1.0, QFontMetricsF(font).averageCharWidth()));
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    return option;
}

void layOut(QTextLayout &layout, const QFont &font, qreal width, int lineHeight, int margin) {
    layout.setTextOption(option(font, layout.text().isRightToLeft()));
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, index * lineHeight));
    }
    layout.endLayout();
}

qsizetype plainWordEnd(QStringView text) {
    qsizetype letters = 0;
    while (letters < text.size() && isAlphabetic(text[letters]))
        ++letters;
    qsizetype spaces = letters;
    while (spaces < text.size() && text[spaces] == u' ')
        ++spaces;
    // A letter after spaces can always start a line, whatever comes after it. Digits are left
    // out: a number after a number and a space stays on its line.
    return spaces > letters && spaces < text.size() && isAlphabetic(text[spaces]) &&
                   text[spaces].isLetter()
               ? spaces
               : -1;
}

bool wrapsByDictionary(QChar unit) {
    switch (unit.script()) {
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

qsizetype wordReach(QStringView text, bool whole) {
    // The text after a wrap opportunity found among the first units decides nothing about it, as
    // long as enough of that text is there.
    constexpr qsizetype kContext = 16;
    if (const qsizetype next = plainWordEnd(text); next > 0)
        return next + 1;
    const QString after = text.toString();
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
    if (next > 0 && (whole || next + kContext < after.size())) {
        // With the whole character after it, marks and skin tone too: half of one is shaped as
        // something else, and may wrap elsewhere.
        if (next >= after.size())
            return after.size();
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, after);
        characters.setPosition(next);
        const qsizetype end = characters.toNextBoundary();
        return end < 0 ? after.size() : end;
    }
    return whole ? after.size() : -1;
}

bool isWrapPlace(QStringView text, qsizetype at) {
    // A line that ends inside a run of letters ends there for want of room, whatever follows;
    // nor is a place in a run of Thai sure to stay one: the dictionary splits the whole run.
    if (wrapsByDictionary(text[at - 1]) || wrapsByDictionary(text[at]))
        return false;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text.toString());
    lines.setPosition(at);
    return lines.isAtBoundary();
}

bool typesLetter(QChar unit) {
    switch (unit.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return false;
    default:
        return (unit.isLetterOrNumber() || unit.isMark()) && !unit.isSurrogate() &&
               !wrapsByDictionary(unit);
    }
}

bool keepsWrapOpportunities(const QString &before, const QString &added, const QString &after) {
    constexpr qsizetype kCompared = 8;
    // Letters of the alphabets typed among letters, or beside one space, open and close nothing.
    const auto plain = [](QStringView text) {
        return std::all_of(text.begin(), text.end(), isAlphabetic);
    };
    const bool spaceBefore = !before.isEmpty() && before.back() == u' ';
    const bool spaceAfter = !after.isEmpty() && after.front() == u' ';
    if (plain(added) && !(spaceBefore && spaceAfter) &&
        (before.isEmpty() || spaceBefore || isAlphabetic(before.back())) &&
        (after.isEmpty() || spaceAfter || isAlphabetic(after.front())))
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

bool onlyWidens(QChar unit) {
    switch (unit.script()) {
    case QChar::Script_Latin:
    case QChar::Script_Cyrillic:
    case QChar::Script_Greek:
    case QChar::Script_Common:
        return unit.isLetterOrNumber();
    default:
        return false;
    }
}

} // namespace MemoWrap
