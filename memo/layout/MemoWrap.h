#pragma once

// How the text box wraps its lines: at word boundaries, or anywhere in a word too long for a
// line, as Qt's QTextOption::WrapAtWordBoundaryOrAnywhere does. The rules the layout's shortcuts
// take from a few letters instead of shaping assume this mode, and live here beside it, on plain
// text, with no font; so does what the tests lay a whole paragraph out with to check the layout.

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

// How far the text from a place on reaches up to the next place to wrap, past the spaces after
// the word there, with the whole character after it. -1 when the text given is too short to
// tell; whole says it is all the paragraph has, or all that will be looked at.
qsizetype wordReach(QStringView text, bool whole);

// Whether a line may wrap at a place of the text, told from the few units either side of it
// that the text holds; never inside a run of Thai, which the dictionary splits whole.
bool isWrapPlace(QStringView text, qsizetype at);

// A unit that, typed among letters, wraps as a letter does: letters, digits and marks, save those
// of scripts that may wrap between any two letters (ideographs, kana, emoji) or by a dictionary.
bool typesLetter(QChar unit);

// Whether letters typed between two texts leave the places to wrap near them as they were, and
// join no character beside them: a letter may still open a place to wrap beside it (a digit
// after a full stop, a letter after a hyphen, a letter between an emoji and its skin tone).
bool keepsWrapOpportunities(const QString &before, const QString &added, const QString &after);

// A unit that, typed, can only make its line wider: a letter or digit of the Latin, Cyrillic or
// Greek alphabets, or of none.
bool onlyWidens(QChar unit);

} // namespace MemoWrap
