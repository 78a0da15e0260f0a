#pragma once

// The single-byte Cyrillic encodings a text file may come in, decoded by a table to the storage's
// units, as Qt's decoders read them: every byte is one unit and none is an error.

#include <cstddef>

namespace text {

enum class CodePage { Windows1251, Koi8R, Cp866 };

// Writes a unit for each byte of [from, end) to out, which has room for as many, and returns the
// end of what it wrote. Line breaks stay as they came.
char16_t *decodeCodePage(CodePage page, const unsigned char *from, const unsigned char *end,
                         char16_t *out);

} // namespace text
