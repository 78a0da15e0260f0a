#pragma once

// How the text box wraps its lines: at word boundaries, or anywhere in a word too long for a
// line, as Qt's QTextOption::WrapAtWordBoundaryOrAnywhere does. The layout's shortcuts that look
// at a few letters instead of shaping assume this mode, and live here beside it; so does what the
// tests lay a whole paragraph out with to check the layout.

#include <QFont>
#include <QStringView>
#include <QTextLayout>
#include <QTextOption>

namespace MemoWrap {

// The options every piece of text is laid out with: a text that starts right to left is set
// against the right edge.
QTextOption option(const QFont &font, bool rightToLeft);

// Lays a text out in lines of one width, each a line height below the one before, margin from
// the left edge.
void layOut(QTextLayout &layout, const QFont &font, qreal width, int lineHeight, int margin);

// A letter or digit of the alphabets, between which no line wraps: all are alphabetic or numeric
// in the line breaking rules. The modifier letters are left out, some of which wrap before them.
bool isAlphabetic(QChar unit);

// Where the next line may start in a text that starts with letters or digits of the alphabets
// and spaces, and goes on with a letter, as the line breaking rules have it without looking
// further; -1 when the text is anything else.
qsizetype plainWordEnd(QStringView text);

// Whether a letter belongs to a script wrapped between the words a dictionary finds in the
// whole run of its letters (Thai and its neighbours).
bool wrapsByDictionary(QChar unit);

} // namespace MemoWrap
