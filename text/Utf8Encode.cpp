/*
 * Turns UTF-16 units into UTF-8 bytes through one of two paths that give the same output. The
 * plain path takes one unit or surrogate pair at a time; the SSSE3 path handles blocks of ASCII
 * and two-byte units, and hands to the plain step each block holding anything longer, as well as
 * the tail. encodeUtf8 picks the path by asking the processor once, and encodeUtf8With lets the
 * caller name it. Block stores can write beyond the bytes that count, so the output needs its
 * spare room.
 */
#include "Utf8Encode.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TEXT_HAS_SSSE3_BLOCKS 1
#endif

namespace text {
namespace {

// One unit, or the pair it begins.
inline void encodeOne(const char16_t *&in, const char16_t *end, unsigned char *&out) {
    // The caller makes sure that in is before end; end is otherwise consulted only to look for the
    // second half of a pair.
    const char16_t unit = *in++;
    if (unit < 0x80) {
        *out++ = static_cast<unsigned char>(unit);
    } else if (unit < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    } else if (unit < 0xD800 || unit > 0xDFFF) {
        *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    } else if (unit < 0xDC00 && in != end && *in >= 0xDC00 && *in <= 0xDFFF) {
        // Takes the low surrogate too, so a pair moves in by two. D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600, written as F0 9F 98 80.
        const char32_t point = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (*in++ - 0xDC00);
        *out++ = static_cast<unsigned char>(0xF0 | (point >> 18));
        *out++ = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (point & 0x3F));
    } else {
        *out++ = '?';
    }
}

std::size_t encodeUnits(const char16_t *in, const char16_t *end, unsigned char *out) {
    unsigned char *const start = out;
    while (in != end)
        encodeOne(in, end, out);
    return std::size_t(out - start);
}

#ifdef TEXT_HAS_SSSE3_BLOCKS

// Eight units of one or two bytes each make sixteen bytes, two a unit, the lead byte first; the
// shuffle for a mask of the units that are ASCII keeps one byte of each of those.
struct Compaction {
    // Indexed by the mask, in which bit n is set when unit n is ASCII.
    std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
    std::array<std::uint8_t, 256> length{};
};

constexpr Compaction makeCompaction() {
    Compaction made;
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned at = 0;
        for (unsigned unit = 0; unit < 8; ++unit) {
            made.shuffle[mask][at++] = std::uint8_t(2 * unit);
            // With only unit 0 ASCII the entry begins 0, 2, 3, 4, 5 and its length is 15: byte 1
            // is skipped.
            if (!(mask & (1u << unit)))
                made.shuffle[mask][at++] = std::uint8_t(2 * unit + 1);
        }
        made.length[mask] = std::uint8_t(at);
        // An index with its top bit set makes the shuffle write a zero; these bytes lie past
        // length, so the next store goes over them.
        while (at < 16)
            made.shuffle[mask][at++] = 0x80;
    }
    return made;
}

constexpr Compaction kCompaction = makeCompaction();

// Encodes eight units when none takes three bytes or more; false leaves them.
__attribute__((target("ssse3"))) inline bool encodeBlock(const char16_t *in, unsigned char *&out) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), zero);
    // True for ASCII units as well. Surrogates fail it along with three-byte units, so pairs never
    // reach the arithmetic below.
    const __m128i short2 =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xF800))), zero);
    if (_mm_movemask_epi8(short2) != 0xFFFF)
        return false;
    // Packing with zero leaves the upper eight mask bits clear, which keeps the value within the
    // table's 256 entries.
    const int asciiMask = _mm_movemask_epi8(_mm_packs_epi16(ascii, zero));
    if (asciiMask == 0xFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        out += 8;
        return true;
    }
    // 110xxxxx 10xxxxxx: the lead in the low byte of each unit, which memory holds first.
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
    const __m128i trail =
        _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    // U+0416 has lead 0xD0 and trail 0x96, making the unit 0x96D0, which little-endian memory
    // holds as D0 96.
    const __m128i pairs = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
    const __m128i bytes = _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, pairs));
    const __m128i shuffle = _mm_loadu_si128(
        reinterpret_cast<const __m128i *>(kCompaction.shuffle[std::size_t(asciiMask)].data()));
    // Stores sixteen bytes even when as few as nine count; out then moves by the real length only.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(bytes, shuffle));
    out += kCompaction.length[std::size_t(asciiMask)];
    return true;
}

__attribute__((target("ssse3"))) std::size_t encodeBlocks(const char16_t *in, const char16_t *end,
                                                          unsigned char *out) {
    unsigned char *const start = out;
    while (end - in >= 8) {
        // Sixteen units of ASCII, as most of a Latin text is, make one store.
        if (end - in >= 16) {
            // Both loads read whole blocks, hence the check that sixteen units remain.
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8));
            const __m128i high =
                _mm_and_si128(_mm_or_si128(first, second), _mm_set1_epi16(short(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(first, second));
                out += 16;
                in += 16;
                continue;
            }
        }
        if (encodeBlock(in, out)) {
            in += 8;
            continue;
        }
        // A pair may end one past the eight.
        for (const char16_t *eight = in + 8; in < eight;)
            encodeOne(in, end, out);
    }
    // Fewer than eight units are left, too few for a block load to stay inside the input.
    while (in != end)
        encodeOne(in, end, out);
    return std::size_t(out - start);
}

#endif

} // namespace

Utf16Blocks widestUtf16Blocks() {
#ifdef TEXT_HAS_SSSE3_BLOCKS
    if (__builtin_cpu_supports("ssse3"))
        return Utf16Blocks::Eight;
#endif
    return Utf16Blocks::None;
}

// Eight may be passed only where the processor has SSSE3, since nothing here checks it; a build
// without the blocks ignores the choice.
std::size_t encodeUtf8With(Utf16Blocks blocks, const char16_t *from, const char16_t *end,
                           char *out) {
    auto *bytes = reinterpret_cast<unsigned char *>(out);
#ifdef TEXT_HAS_SSSE3_BLOCKS
    if (blocks == Utf16Blocks::Eight)
        return encodeBlocks(from, end, bytes);
#endif
    (void)blocks;
    return encodeUnits(from, end, bytes);
}

std::size_t encodeUtf8(const char16_t *from, const char16_t *end, char *out) {
    // Initialised on the first call, once even if several threads arrive together.
    static const Utf16Blocks widest = widestUtf16Blocks();
    return encodeUtf8With(widest, from, end, out);
}

} // namespace text
