#pragma once

// UTF-16 bytes in either order to the storage's units, as Qt's decoder reads them: a unit each
// pair of bytes, a surrogate without its partner kept as it is.

#include <cstddef>

namespace text {

enum class ByteOrder { LittleEndian, BigEndian };

// Writes the units of the count pairs of bytes at from to out, and returns the end of what it
// wrote. Line breaks stay as they came.
char16_t *decodeUtf16(ByteOrder order, const unsigned char *from, std::size_t count, char16_t *out);

} // namespace text
