#include "BenchText.h"

#include <random>

namespace {

constexpr int kLineLength = 80;

// Words of ASCII or Cyrillic letters (one or two bytes of UTF-8 each). With line breaks, the last
// line is full and has no line break after it, so a keystroke at the end lands in an ordinary
// line.
QString makeWords(qsizetype utf8Bytes, bool lineBreaks) {
    std::minstd_rand random(20240611);
    QString text;
    // Capacity never written costs no resident memory, and squeeze() hands the rest back.
    text.reserve(utf8Bytes);
    qsizetype bytes = 0;
    int column = 0;
    int wordLeft = 0;
    bool cyrillic = false;
    for (;;) {
        if (lineBreaks && column == kLineLength) {
            if (bytes >= utf8Bytes)
                break;
            text.append(QLatin1Char('\n'));
            ++bytes;
            column = 0;
            wordLeft = 0;
            continue;
        }
        if (!lineBreaks && bytes >= utf8Bytes)
            break;
        if (wordLeft == 0) {
            wordLeft = 1 + int(random() % 10);
            cyrillic = random() % 2 != 0;
            if (column != 0) {
                text.append(QLatin1Char(' '));
                ++bytes;
                ++column;
                continue;
            }
        }
        if (cyrillic) {
            text.append(QChar(char16_t(0x0430 + random() % 32)));
            bytes += 2;
        } else {
            text.append(QLatin1Char(char('a' + random() % 26)));
            bytes += 1;
        }
        --wordLeft;
        ++column;
    }
    text.squeeze();
    return text;
}

QString makeRun(qsizetype utf8Bytes) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::minstd_rand random(20240611);
    QString text(utf8Bytes, Qt::Uninitialized);
    for (QChar &unit : text)
        unit = QLatin1Char(kAlphabet[random() % (sizeof kAlphabet - 1)]);
    return text;
}

} // namespace

QString makeText(Shape shape, qsizetype utf8Bytes) {
    switch (shape) {
    case Shape::Lines:
        return makeWords(utf8Bytes, true);
    case Shape::Paragraph:
        return makeWords(utf8Bytes, false);
    case Shape::Run:
        return makeRun(utf8Bytes);
    }
    return {};
}

qsizetype shownCount(QStringView text) {
    return text.size() - text.count(QLatin1Char('\n'));
}

QString describe(Shape shape, qsizetype utf8Bytes) {
    const QString size = utf8Bytes >= kMB ? QStringLiteral("%1 MB").arg(utf8Bytes / kMB)
                                          : QStringLiteral("%1 KB").arg(utf8Bytes / kKB);
    switch (shape) {
    case Shape::Lines:
        return size + QStringLiteral(" in lines");
    case Shape::Paragraph:
        return size + QStringLiteral(" in one paragraph of words");
    case Shape::Run:
        return size + QStringLiteral(" of letters and digits, no space");
    }
    return size;
}
