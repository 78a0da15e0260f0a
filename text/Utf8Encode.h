#pragma once

// The storage's units encoded to UTF-8, as Qt's QString::toUtf8 encodes them: a surrogate that is
// not half of a pair becomes a '?'.

#include <cstddef>

namespace text {

// Encodes [from, end) to out, which has room for three bytes a unit and 16 more; returns the bytes
// written. A high surrogate last is taken as alone: a text is to be cut between the halves of no
// pair.
std::size_t encodeUtf8(const char16_t *from, const char16_t *end, char *out);

// The ways to encode, each giving the same bytes: a unit at a time, or eight at a time with SSSE3
// where they are ASCII and two-byte letters. encodeUtf8 takes the widest the processor has.
enum class Utf16Blocks { None, Eight };
Utf16Blocks widestUtf16Blocks();
std::size_t encodeUtf8With(Utf16Blocks blocks, const char16_t *from, const char16_t *end,
                           char *out);

} // namespace text
