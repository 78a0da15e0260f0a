#pragma once

// The count rule done literally: decode to code points, then remove the first CR LF and start
// again from the beginning until none is left. Quadratic, and meant to be obviously right.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Outcome {
    std::u16string stripped;
    std::size_t codePoints = 0;
    std::size_t lineBreaks = 0;
    std::size_t codePointsLeft = 0;
};

inline std::vector<char32_t> Decode(std::u16string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(c); // lone surrogates stay as they are
        }
    }
    return out;
}

inline std::u16string Encode(const std::vector<char32_t> &codePoints) {
    std::u16string out;
    for (const char32_t c : codePoints) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

inline Outcome RepeatedRemoval(std::u16string_view text) {
    std::vector<char32_t> work = Decode(text);
    Outcome outcome;
    outcome.codePoints = work.size();
    for (;;) {
        const auto crLf = std::adjacent_find(work.begin(), work.end(), [](char32_t a, char32_t b) {
            return a == U'\r' && b == U'\n';
        });
        if (crLf == work.end())
            break;
        work.erase(crLf, crLf + 2);
        ++outcome.lineBreaks;
    }
    outcome.codePointsLeft = work.size();
    outcome.stripped = Encode(work);
    return outcome;
}

inline std::size_t countCharacters(const Outcome &outcome, bool lineBreaksCount) {
    return lineBreaksCount ? outcome.codePoints - outcome.lineBreaks : outcome.codePointsLeft;
}

} // namespace reference
