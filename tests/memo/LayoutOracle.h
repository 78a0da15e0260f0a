#pragma once

// What the layout tests hold the text box's layout to: the line starts of one QTextLayout of a
// whole paragraph, mended where Qt shapes a character in two halves; and the random paragraphs
// they lay out.

#include "layout/MemoLayout.h"
#include "layout/MemoWrap.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtGui/private/qtextengine_p.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

inline std::u16string repeated(std::u16string_view unit, qsizetype times) {
    return QString::fromStdU16String(std::u16string(unit)).repeated(times).toStdU16String();
}

// Where Qt cut a character of several code points in two, shaping each half alone: it shapes a
// run of one script in items of at most 4096 units, and cuts a longer run wherever the count
// falls, between an emoji and its skin tone too, which it then shows as a dotted circle. Tells
// the start of the first character cut, if any.
inline std::optional<qsizetype> firstCharacterCut(const QTextLayout &layout) {
    QTextEngine &engine = *layout.engine();
    engine.itemize();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, layout.text());
    for (const QScriptItem &item : engine.layoutData->items) {
        characters.setPosition(item.position);
        if (item.position > 0 && !characters.isAtBoundary())
            return characters.toPreviousBoundary();
    }
    return std::nullopt;
}

// Line starts of one QTextLayout of the whole of units [from, to), wrapped as the text box wraps
// its pieces. Where Qt cut a character, the box, whose pieces are shorter than Qt's items, shows
// it whole: the lines from the one before the cut on are laid out again from there, as the box
// lays out a piece from a line start.
inline std::vector<std::size_t> wholeLineStarts(const text::TextBuffer &buffer, std::size_t from,
                                                std::size_t to, const QFont &font, int width) {
    std::vector<std::size_t> starts;
    for (std::size_t start = from;;) {
        QTextLayout whole(QString::fromStdU16String(buffer.text(start, to)), font);
        MemoWrap::layOut(whole, font, std::max(1, width - 2 * MemoLayout::kMargin), 16, 0);
        int lines = whole.lineCount();
        if (const std::optional<qsizetype> cut = firstCharacterCut(whole))
            lines = std::min(lines, whole.lineForTextPosition(int(*cut)).lineNumber() - 1);
        if (lines < 1)
            lines = whole.lineCount();
        for (int i = 0; i < lines; ++i)
            starts.push_back(start + std::size_t(whole.lineAt(i).textStart()));
        if (lines == whole.lineCount())
            return starts;
        start += std::size_t(whole.lineAt(lines).textStart());
    }
}

// Random text of words or runs without spaces in a few scripts, one paragraph.
class ParagraphSource {
public:
    // The alphabets the text's words are drawn from, unless told otherwise.
    static std::vector<std::u16string> mixed() {
        return {u"abcdefghij", u"абвгдеёжзи", u"漢字仮名交じり文", u"😀👍🏽",
                u"e\u0301x",   u"WWWMMM",     u"iiljt.",           u"0123456789"};
    }

    explicit ParagraphSource(unsigned seed, std::vector<std::u16string> alphabets = mixed())
        : m_random(seed), m_alphabets(std::move(alphabets)) {}
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }
    std::u16string text(std::size_t size, bool spaces) {
        std::u16string out;
        while (out.size() < size) {
            const std::u16string &script = m_alphabets[below(m_alphabets.size())];
            const std::size_t word = 1 + below(spaces ? 12 : 400);
            for (std::size_t i = 0; i < word; ++i) {
                // Whole characters only: a pair is taken together.
                std::size_t at = below(script.size());
                if (QChar::isLowSurrogate(script[at]))
                    --at;
                out += script[at];
                if (QChar::isHighSurrogate(script[at]))
                    out += script[at + 1];
            }
            if (spaces)
                out += below(10) == 0 ? u"  " : u" ";
        }
        return out;
    }

private:
    std::mt19937 m_random;
    std::vector<std::u16string> m_alphabets;
};

// Where two lists of line starts part, for a failure message short enough to read.
inline QByteArray firstDifference(const std::vector<std::size_t> &actual,
                                  const std::vector<std::size_t> &expected) {
    const auto [ours, theirs] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (ours == actual.end() && theirs == expected.end())
        return {};
    const auto at = [](const std::vector<std::size_t> &all, auto it) {
        return it == all.end() ? QByteArray("the end") : QByteArray::number(qulonglong(*it));
    };
    return "line " + QByteArray::number(qsizetype(ours - actual.begin())) + " starts at " +
           at(actual, ours) + ", not " + at(expected, theirs) + " (after " +
           (ours == actual.begin() ? QByteArray("none") : at(actual, ours - 1)) + ")";
}

inline std::vector<std::size_t> lineStarts(MemoLayout &layout) {
    std::vector<std::size_t> starts;
    std::optional<MemoLine> line = layout.lineAt(0);
    for (; line; line = layout.next(*line))
        starts.push_back(layout.lineStart(*line));
    return starts;
}
