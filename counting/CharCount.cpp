#include "CharCount.h"

#include "WhiteSpace.h"

#include <cstdint>

// The scan is plain loops; an AVX2 build of them, picked at load time where the CPU has it, about
// doubles the speed on text dense with line breaks.
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define COUNTING_SCAN_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef COUNTING_SCAN_CLONES
#define COUNTING_SCAN_CLONES
#endif
#if defined(__GNUC__)
#define COUNTING_ALWAYS_INLINE __attribute__((always_inline))
#else
#define COUNTING_ALWAYS_INLINE
#endif

namespace counting {
namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

bool isBreakUnit(char16_t c) {
    return c == kCr || c == kLf;
}
bool isHighSurrogate(char16_t c) {
    return (c & 0xFC00) == 0xD800;
}
bool isLowSurrogate(char16_t c) {
    return (c & 0xFC00) == 0xDC00;
}

// Unmatched CRs directly before a position, i.e. at the top of the stack that removing CR LF
// pairs leaves. Only needed where an LF follows an LF: everywhere else the unit before an LF
// decides alone. Remembering the last answer keeps a long run of CRs and LFs from being walked
// again for every LF in it.
class OpenCrs {
public:
    explicit OpenCrs(std::u16string_view text) : text_(text) {}

    std::size_t before(std::size_t pos) {
        std::size_t start = pos;
        while (start > known_ && isBreakUnit(text_[start - 1]))
            --start;
        std::size_t open = start == known_ ? knownOpen_ : 0;
        for (std::size_t i = start; i < pos; ++i) {
            if (text_[i] == kCr)
                ++open;
            else if (open > 0)
                --open;
        }
        known_ = pos;
        knownOpen_ = open;
        return open;
    }

private:
    std::u16string_view text_;
    std::size_t known_ = 0;
    std::size_t knownOpen_ = 0;
};

// Each event is counted at the unit that completes it: a line break at its LF, a surrogate pair
// at its low half. An LF closes a line break exactly when unmatched CRs are open before it; that
// is certain after a CR and impossible after anything but a CR or an LF. After LF LF the few units
// before usually settle it too, and only the rest needs the stack.
//
// Blocks are first tested for LFs and low surrogates with loops simple enough to vectorise, since
// ordinary text has none of them in most blocks.
template <bool kWantBreaks, bool kWantPairs>
COUNTING_ALWAYS_INLINE inline TextTally scan(std::u16string_view text) {
    constexpr std::size_t kBlock = 128;
    constexpr std::size_t kLookBack = 3;
    const char16_t *const p = text.data();
    const std::size_t n = text.size();

    std::size_t lineBreaks = 0;
    std::size_t surrogatePairs = 0;
    OpenCrs openCrs(text);

    const auto unitAt = [&](std::size_t j) {
        if (j == 0)
            return;
        const char16_t c = p[j];
        const char16_t before = p[j - 1];
        if (kWantBreaks && c == kLf) {
            if (before == kCr || (before == kLf && openCrs.before(j) > 0))
                ++lineBreaks;
        }
        if (kWantPairs && isHighSurrogate(before) && isLowSurrogate(c))
            ++surrogatePairs;
    };

    std::size_t j = 0;
    for (; j < n && j < kLookBack; ++j)
        unitAt(j);
    for (; j + kBlock <= n; j += kBlock) {
        const char16_t *const b = p + j;
        std::uint16_t anyLf = 0;
        std::uint16_t anyLow = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            anyLf |= b[k] == kLf;
            anyLow |= isLowSurrogate(b[k]);
        }
        if (kWantBreaks && anyLf) {
            std::uint16_t crLf = 0;
            std::uint16_t anyLfLf = 0;
            for (std::size_t k = 0; k < kBlock; ++k) {
                const std::uint16_t lf = b[k] == kLf;
                crLf += (b[k - 1] == kCr) & lf;
                anyLfLf |= (b[k - 1] == kLf) & lf;
            }
            lineBreaks += crLf;
            if (anyLfLf) {
                // LF LF closes after CR CR and cannot after a letter or a letter and a CR; only
                // LF LF LF and LF CR LF LF need the stack.
                std::uint16_t closed = 0;
                std::uint16_t anyUnsettled = 0;
                for (std::size_t k = 0; k < kBlock; ++k) {
                    const std::uint16_t lfLf = (b[k] == kLf) & (b[k - 1] == kLf);
                    closed += lfLf & (b[k - 2] == kCr) & (b[k - 3] == kCr);
                    anyUnsettled |=
                        lfLf & ((b[k - 2] == kLf) | ((b[k - 2] == kCr) & (b[k - 3] == kLf)));
                }
                lineBreaks += closed;
                if (anyUnsettled) {
                    for (std::size_t k = 0; k < kBlock; ++k) {
                        if (b[k] == kLf && b[k - 1] == kLf &&
                            (b[k - 2] == kLf || (b[k - 2] == kCr && b[k - 3] == kLf)) &&
                            openCrs.before(j + k) > 0)
                            ++lineBreaks;
                    }
                }
            }
        }
        if (kWantPairs && anyLow) {
            std::uint16_t pairs = 0;
            for (std::size_t k = 0; k < kBlock; ++k)
                pairs += isHighSurrogate(b[k - 1]) & isLowSurrogate(b[k]);
            surrogatePairs += pairs;
        }
    }
    for (; j < n; ++j)
        unitAt(j);
    return {n - surrogatePairs, lineBreaks};
}

} // namespace

std::u16string StripLineBreaks(std::u16string_view text) {
    // The result is the stack; open counts the CRs on top of it.
    std::u16string out;
    out.reserve(text.size());
    std::size_t open = 0;
    for (const char16_t c : text) {
        if (c == kLf && open > 0) {
            out.pop_back();
            --open;
            continue;
        }
        out.push_back(c);
        open = c == kCr ? open + 1 : 0;
    }
    return out;
}

COUNTING_SCAN_CLONES std::size_t CountLineBreaks(std::u16string_view text) {
    return scan<true, false>(text).lineBreaks;
}

COUNTING_SCAN_CLONES std::size_t codePointCount(std::u16string_view text) {
    return scan<false, true>(text).codePoints;
}

COUNTING_SCAN_CLONES TextTally tally(std::u16string_view text) {
    return scan<true, true>(text);
}

std::size_t countCharacters(TextTally tally, bool lineBreaksCount) {
    return tally.codePoints - (lineBreaksCount ? 1 : 2) * tally.lineBreaks;
}

std::size_t countCharacters(std::u16string_view text, bool lineBreaksCount) {
    return countCharacters(tally(text), lineBreaksCount);
}

std::size_t nonSpaceCount(std::u16string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        count += !isWhiteSpace(text[i]) &&
                 !(i > 0 && isHighSurrogate(text[i - 1]) && isLowSurrogate(text[i]));
    return count;
}

std::size_t wordCount(std::u16string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (const char16_t unit : text) {
        const bool space = isWhiteSpace(unit);
        words += !space && !inWord;
        inWord = !space;
    }
    return words;
}

} // namespace counting
