#pragma once

// UTF-8 decoded to the storage's units, as Qt's QString::fromUtf8 decodes it: every byte that does
// not begin a well-formed sequence becomes one U+FFFD. Line breaks come out in their stored form:
// a CR LF as one LF, a lone CR, U+2028 and U+2029 as an LF too.

namespace text {

// Decodes [from, end) to out, which has room for as many units as there are bytes and 16 more,
// and moves out past what it wrote. afterCr tells that the last unit came of a CR, so that an LF
// next is part of the same break, and is kept up to date; malformed is set once a byte has been
// replaced by U+FFFD. Stops early only before an unfinished sequence at the end that the next bytes
// may still complete; returns where it stopped.
const unsigned char *decodeUtf8(const unsigned char *from, const unsigned char *end, char16_t *&out,
                                bool &afterCr, bool &malformed);

// The ways to decode, each giving the same units: a sequence at a time, sixteen bytes at a time
// with SSSE3 where they are ASCII and two-byte letters, or thirty-two with AVX-512. decodeUtf8
// takes the widest the processor has.
enum class Utf8Blocks { None, Sixteen, ThirtyTwo };
Utf8Blocks widestUtf8Blocks();
const unsigned char *decodeUtf8With(Utf8Blocks blocks, const unsigned char *from,
                                    const unsigned char *end, char16_t *&out, bool &afterCr,
                                    bool &malformed);

} // namespace text
