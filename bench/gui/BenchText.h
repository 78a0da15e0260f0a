#pragma once

// The texts the GUI benchmark types into, pastes and scrolls through.

#include <QString>

enum class Shape {
    Lines,     // words of ASCII or Cyrillic letters in lines of 80 characters
    Paragraph, // the same words in one paragraph
    Run,       // letters and digits with no space and no line break: nowhere to wrap
};

constexpr qsizetype kKB = qsizetype(1) << 10;
constexpr qsizetype kMB = qsizetype(1) << 20;

// A text of the shape, at least utf8Bytes long in UTF-8. The same arguments give the same text.
QString makeText(Shape shape, qsizetype utf8Bytes);

// The count the window shows for such a text while line breaks count nothing (the menu option is
// off): every character but the line breaks. The texts hold no CR, surrogate or line separator.
qsizetype shownCount(QStringView text);

// "50 MB in lines", "1 KB in one paragraph", ...
QString describe(Shape shape, qsizetype utf8Bytes);
