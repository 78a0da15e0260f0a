#include "MemoWrap.h"

#include <QFontMetricsF>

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

} // namespace MemoWrap
