#pragma once

// The count rule of the counter. A text is UTF-16, as the text box holds it; a character is a
// Unicode code point (a valid surrogate pair counts one, a lone surrogate counts one), and a line
// break is the pair CR LF and nothing else.

#include <cstddef>
#include <string>
#include <string_view>

namespace counting {

// Removes every CR LF pair, including the pairs that a removal brings together (CR CR LF LF
// leaves nothing).
std::u16string StripLineBreaks(std::u16string_view text);

// How many CR LF pairs StripLineBreaks takes out of the text.
std::size_t CountLineBreaks(std::u16string_view text);

// Code points in the text.
std::size_t codePointCount(std::u16string_view text);

// The number the counter shows: every code point counts one; each removed line break counts
// nothing, or one when lineBreaksCount is set.
//
// Code points are those of the text as given: a lone high and a lone low surrogate that a removal
// brings together still count two, so this can differ from codePointCount(StripLineBreaks(text)).
std::size_t countCharacters(std::u16string_view text, bool lineBreaksCount);

// Everything CountCharacters needs, so a caller can keep a running tally.
struct TextTally {
    std::size_t codePoints = 0;
    std::size_t lineBreaks = 0;
};

// Code points and CountLineBreaks in one pass.
TextTally tally(std::u16string_view text);

// Same rule as countCharacters(text, lineBreaksCount) for the text the tally describes.
std::size_t countCharacters(TextTally tally, bool lineBreaksCount);

// Code points that are not White_Space (line breaks are white space, so no option applies).
std::size_t nonSpaceCount(std::u16string_view text);

// Runs of code points that are not White_Space, the words as wc -w counts them.
std::size_t wordCount(std::u16string_view text);

} // namespace counting
