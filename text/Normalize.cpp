#include "Normalize.h"

#include "TextBuffer.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace text {

namespace {

constexpr char16_t kCr = u'\r';

// Every unit that normalized() changes or drops, apart from the LF of a CR LF.
bool needsNormalizing(char16_t unit) {
    return (unit == kCr) | ((unit & 0xFFFE) == 0x2028);
}

// Where the next unit that needs normalizing stands, or the end. Most text has none for long
// stretches, so eight units are tested at once where the processor can.
std::size_t nextToNormalize(std::u16string_view text, std::size_t from) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi16(kCr);
    const __m128i separatorBits = _mm_set1_epi16(short(0xFFFE));
    const __m128i separator = _mm_set1_epi16(0x2028);
    while (from + 8 <= text.size()) {
        const __m128i units =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + from));
        const __m128i found =
            _mm_or_si128(_mm_cmpeq_epi16(units, cr),
                         _mm_cmpeq_epi16(_mm_and_si128(units, separatorBits), separator));
        if (const int lanes = _mm_movemask_epi8(found))
            return from + std::size_t(__builtin_ctz(unsigned(lanes)) / 2);
        from += 8;
    }
#endif
    while (from < text.size() && !needsNormalizing(text[from]))
        ++from;
    return from;
}

} // namespace

std::size_t normalizeInto(std::u16string_view text, char16_t *out) {
    static_assert(kLineBreak == u'\n', "an LF is stored as it comes");
    const char16_t *const start = out;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = nextToNormalize(text, i);
        out = std::copy(text.data() + i, text.data() + run, out);
        if (run == size)
            break;
        *out++ = kLineBreak;
        i = run + 1;
        if (text[run] == kCr && i < size && text[i] == u'\n')
            ++i;
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t normalizedSize(std::u16string_view text) {
    std::size_t size = text.size();
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        size -= text[i] == kCr && text[i + 1] == u'\n';
    return size;
}

std::u16string normalized(std::u16string_view text) {
    std::u16string out(text.size(), u'\0');
    out.resize(normalizeInto(text, out.data()));
    return out;
}

} // namespace text
