#include "Utf8Decode.h"

#include "TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TEXT_UTF8_BLOCKS 1
#endif

namespace text {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
static_assert(kLineBreak == u'\n', "an LF is stored as it comes");

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool isTwoByteLead(unsigned char byte) {
    return byte >= 0xC2 && byte < 0xE0;
}

// One step over the bytes at in: a sequence, or a run of ASCII or of two-byte letters, whose
// branches a word's letters keep predictable. False, with nothing taken, before an unfinished
// sequence at the end.
inline bool decodeStep(const unsigned char *&in, const unsigned char *end, char16_t *&out,
                       bool &afterCr, bool &malformed) {
    const unsigned char lead = *in;
    if (lead < 0x80) {
        if (lead == '\r')
            *out++ = kLineBreak;
        else if (lead != '\n' || !afterCr)
            *out++ = lead;
        afterCr = lead == '\r';
        ++in;
        if (afterCr)
            return true;
        while (in < end && *in < 0x80 && *in != '\r')
            *out++ = *in++;
        return true;
    }
    afterCr = false;
    if (isTwoByteLead(lead) && end - in >= 2 && isContinuation(in[1])) {
        do {
            *out++ = char16_t(((in[0] & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } while (end - in >= 2 && isTwoByteLead(in[0]) && isContinuation(in[1]));
        return true;
    }
    // The sequence's length, and the least code point it may carry (shorter ones are overlong);
    // 0 for a byte that begins none.
    int length = 0;
    char32_t least = 0;
    if (isTwoByteLead(lead)) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        least = 0x10000;
    }
    const std::ptrdiff_t available = end - in - 1;
    if (length != 0 && available < length - 1) {
        // Unfinished: it waits for more, unless a byte already here rules it out.
        bool broken = false;
        for (std::ptrdiff_t i = 1; i <= available; ++i)
            broken |= !isContinuation(in[i]);
        if (!broken)
            return false;
        length = 0;
    }
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(in[i])) {
            length = 0;
            break;
        }
        code = (code << 6) | (in[i] & 0x3F);
    }
    if (length == 0 || code < least || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) {
        *out++ = kReplacement;
        malformed = true;
        ++in;
    } else if (code < 0x10000) {
        *out++ = (code & 0xFFFE) == 0x2028 ? kLineBreak : char16_t(code);
        in += length;
    } else {
        code -= 0x10000;
        *out++ = char16_t(0xD800 + (code >> 10));
        *out++ = char16_t(0xDC00 + (code & 0x3FF));
        in += length;
    }
    return true;
}

#ifdef TEXT_UTF8_BLOCKS

// For each set of continuation bytes among eight, the shuffle that packs the units of the other
// bytes together.
struct Packings {
    alignas(16) unsigned char masks[256][16];
    unsigned char kept[256];
};

constexpr Packings makePackings() {
    Packings packings{};
    for (unsigned dropped = 0; dropped < 256; ++dropped) {
        unsigned kept = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (dropped & (1u << lane))
                continue;
            packings.masks[dropped][2 * kept] = static_cast<unsigned char>(2 * lane);
            packings.masks[dropped][2 * kept + 1] = static_cast<unsigned char>(2 * lane + 1);
            ++kept;
        }
        for (unsigned i = 2 * kept; i < 16; ++i)
            packings.masks[dropped][i] = 0x80;
        packings.kept[dropped] = static_cast<unsigned char>(kept);
    }
    return packings;
}

constexpr Packings kPackings = makePackings();

// Eight bytes' units: an ASCII byte's own, a lead's with the byte after it; what the
// continuation bytes give is packed away.
__attribute__((target("ssse3"))) inline char16_t *packHalf(__m128i bytes, __m128i next,
                                                           unsigned continuations, char16_t *out) {
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(next, _mm_set1_epi16(0x3F)));
    const __m128i lead = _mm_cmpgt_epi16(bytes, _mm_set1_epi16(0xBF));
    const __m128i units = _mm_or_si128(_mm_and_si128(lead, two), _mm_andnot_si128(lead, bytes));
    const __m128i packing =
        _mm_load_si128(reinterpret_cast<const __m128i *>(kPackings.masks[continuations]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(units, packing));
    return out + kPackings.kept[continuations];
}

// Sixteen bytes of ASCII and two-byte sequences without a CR, decoded at once; a sequence that
// the sixteenth byte begins is left for the next block. Returns how many bytes it took, none for
// any other sixteen.
__attribute__((target("ssse3"))) inline int decodeBlock(const unsigned char *in, char16_t *&out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const auto mask = [](__m128i lanes) { return unsigned(_mm_movemask_epi8(lanes)); };
    if (mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))) != 0)
        return 0;
    const __m128i zero = _mm_setzero_si128();
    const unsigned wide = mask(bytes);
    if (wide == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        out += 16;
        return 16;
    }
    const auto topBits = [&](int bits, int value) {
        return mask(_mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(bits))),
                                   _mm_set1_epi8(char(value))));
    };
    unsigned continuations = topBits(0xC0, 0x80);
    const unsigned leads = topBits(0xE0, 0xC0);
    const unsigned overlong = topBits(0xFE, 0xC0);
    const unsigned cut = leads >> 15;
    // Each lead followed by a continuation byte and each continuation byte led: nothing longer
    // and nothing broken.
    if ((leads | continuations) != wide || overlong != 0 ||
        ((leads << 1) & 0xFFFF) != continuations)
        return 0;
    // The cut sequence's lead gives no unit here.
    continuations |= cut << 15;
    const __m128i next = _mm_srli_si128(bytes, 1);
    out = packHalf(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(next, zero),
                   continuations & 0xFF, out);
    out = packHalf(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(next, zero),
                   continuations >> 8, out);
    return 16 - int(cut);
}

#define TEXT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")))

// The bytes whose bits under the mask are those of value.
TEXT_AVX512 inline __mmask32 topBitsAre(__m256i bytes, int bits, int value) {
    return _mm256_cmpeq_epi8_mask(_mm256_and_si256(bytes, _mm256_set1_epi8(char(bits))),
                                  _mm256_set1_epi8(char(value)));
}

// Thirty-two bytes of ASCII and two-byte sequences without a CR, decoded at once where the
// processor has AVX-512's byte and word instructions and its compress of words: the units of
// the continuation bytes are compressed away in one step. As decodeBlock otherwise.
TEXT_AVX512 inline int decodeWideBlock(const unsigned char *in, char16_t *&out) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    if (_mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8('\r')) != 0)
        return 0;
    const __m512i units = _mm512_cvtepu8_epi16(bytes);
    const __mmask32 wide = _mm256_movepi8_mask(bytes);
    if (wide == 0) {
        _mm512_storeu_si512(out, units);
        out += 32;
        return 32;
    }
    __mmask32 continuations = topBitsAre(bytes, 0xC0, 0x80);
    const __mmask32 leads = topBitsAre(bytes, 0xE0, 0xC0);
    const __mmask32 overlong = topBitsAre(bytes, 0xFE, 0xC0);
    const unsigned cut = leads >> 31;
    // Each lead followed by a continuation byte and each continuation byte led.
    if ((leads | continuations) != wide || overlong != 0 || __mmask32(leads << 1) != continuations)
        return 0;
    // The cut sequence's lead gives no unit here.
    continuations |= __mmask32(cut << 31);
    // Each lane's next byte; the last lane's is never used, as a lead there is cut.
    const __m512i toNext =
        _mm512_set_epi16(31, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m512i next = _mm512_permutexvar_epi16(toNext, units);
    const __m512i two =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(units, _mm512_set1_epi16(0x1F)), 6),
                        _mm512_and_si512(next, _mm512_set1_epi16(0x3F)));
    const __m512i decoded = _mm512_mask_blend_epi16(leads, units, two);
    const __mmask32 kept = ~continuations;
    // Stored whole: out has room for a unit a byte, and no more than that is taken.
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(kept, decoded));
    out += _mm_popcnt_u32(kept);
    return 32 - int(cut);
}

#endif

// The bytes decoded a block at a time, a block of kBlock bytes where they allow it (none for 0),
// and step by step otherwise.
template <int kBlock>
__attribute__((always_inline)) inline const unsigned char *
decodeAll(const unsigned char *in, const unsigned char *end, char16_t *&out, bool &afterCr,
          bool &malformed) {
    char16_t *units = out;
    // After a block's bytes that were not for a block, as many go step by step.
    const unsigned char *stepsUntil = in;
    while (in < end) {
#ifdef TEXT_UTF8_BLOCKS
        if constexpr (kBlock != 0) {
            if (end - in >= kBlock && in >= stepsUntil && !(afterCr && *in == '\n')) {
                int taken = 0;
                if constexpr (kBlock == 32)
                    taken = decodeWideBlock(in, units);
                else
                    taken = decodeBlock(in, units);
                if (taken != 0) {
                    in += taken;
                    afterCr = false;
                    continue;
                }
                stepsUntil = in + kBlock;
            }
        }
#endif
        if (!decodeStep(in, end, units, afterCr, malformed))
            break;
    }
    out = units;
    return in;
}

#ifdef TEXT_UTF8_BLOCKS
__attribute__((target("ssse3"))) const unsigned char *
decodeWithBlocks(const unsigned char *in, const unsigned char *end, char16_t *&out, bool &afterCr,
                 bool &malformed) {
    return decodeAll<16>(in, end, out, afterCr, malformed);
}

TEXT_AVX512 const unsigned char *decodeWithWideBlocks(const unsigned char *in,
                                                      const unsigned char *end, char16_t *&out,
                                                      bool &afterCr, bool &malformed) {
    return decodeAll<32>(in, end, out, afterCr, malformed);
}
#endif

} // namespace

Utf8Blocks widestUtf8Blocks() {
#ifdef TEXT_UTF8_BLOCKS
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt"))
        return Utf8Blocks::ThirtyTwo;
    if (__builtin_cpu_supports("ssse3"))
        return Utf8Blocks::Sixteen;
#endif
    return Utf8Blocks::None;
}

const unsigned char *decodeUtf8With(Utf8Blocks blocks, const unsigned char *from,
                                    const unsigned char *end, char16_t *&out, bool &afterCr,
                                    bool &malformed) {
    switch (blocks) {
#ifdef TEXT_UTF8_BLOCKS
    case Utf8Blocks::ThirtyTwo:
        return decodeWithWideBlocks(from, end, out, afterCr, malformed);
    case Utf8Blocks::Sixteen:
        return decodeWithBlocks(from, end, out, afterCr, malformed);
#endif
    default:
        return decodeAll<0>(from, end, out, afterCr, malformed);
    }
}

const unsigned char *decodeUtf8(const unsigned char *from, const unsigned char *end, char16_t *&out,
                                bool &afterCr, bool &malformed) {
    static const Utf8Blocks widest = widestUtf8Blocks();
    return decodeUtf8With(widest, from, end, out, afterCr, malformed);
}

} // namespace text
