#include "Normalize.h"

#include "TextBuffer.h"

#include <algorithm>

namespace text {

namespace {

constexpr char16_t kCr = u'\r';

// Every unit that normalized() changes or drops, apart from the LF of a CR LF. Bitwise, so that
// the search below vectorises.
bool needsNormalizing(char16_t unit) {
    return (unit == kCr) | ((unit & 0xFFFE) == 0x2028);
}

// Where the next unit that needs normalizing stands, or the end. Most text has none for long
// stretches, so whole blocks are tested first.
std::size_t nextToNormalize(std::u16string_view text, std::size_t from) {
    constexpr std::size_t kBlock = 32;
    while (from + kBlock <= text.size()) {
        bool any = false;
        for (std::size_t i = from; i < from + kBlock; ++i)
            any |= needsNormalizing(text[i]);
        if (any)
            break;
        from += kBlock;
    }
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
