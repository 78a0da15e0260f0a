#pragma once

// The line break forms of a text turned into the one that is stored, in one linear pass.

#include <cstddef>
#include <string_view>

namespace text {

// Writes the text normalised to out, which has room for text.size() units, and returns how many
// units it wrote. A CR at the end of the text is a line break of its own.
std::size_t normalizeInto(std::u16string_view text, char16_t *out);

// The size of normalized(text), without building it.
std::size_t normalizedSize(std::u16string_view text);

} // namespace text
