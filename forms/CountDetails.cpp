/*
 * Turns stored text summaries into the counter's number and a Russian details text, both by the
 * same count rule.
 */
#include "CountDetails.h"

#include "CharCount.h"

std::size_t labelCount(const text::Summary &summary, bool lineBreaksCount) {
    // The count rule reads each stored line break as the two characters CR LF.
    const counting::TextTally tally{summary.codePoints + summary.lineBreaks, summary.lineBreaks};
    // For a, break, b the summary has 3 code points and 1 break, so the tally is 4 and 1: the
    // result is 2, or 3 when breaks count.
    return counting::countCharacters(tally, lineBreaksCount);
}

QString countDetails(const text::Summary &all, const std::optional<text::Summary> &selection,
                     bool lineBreaksCount) {
    const auto number = [](std::size_t value) { return QString::number(qulonglong(value)); };
    QString details = QStringLiteral("С пробелами: %1\nБез пробелов: %2\nСлов: %3")
                          .arg(number(labelCount(all, lineBreaksCount)),
                               number(all.codePoints - all.whiteSpace), number(all.words));
    // A missing or empty selection adds no line.
    if (selection && selection->units > 0)
        details += QStringLiteral("\nВыделено: %1 (без пробелов: %2, слов: %3)")
                       .arg(number(labelCount(*selection, lineBreaksCount)),
                            number(selection->codePoints - selection->whiteSpace),
                            number(selection->words));
    return details;
}
