#pragma once

// A text that arrives as UTF-16 in pieces cut anywhere, as a decoder of another encoding gives
// it: each piece is stored as it comes, its line breaks in their stored form (a CR LF cut in two
// included), and its units cut into leaves at once, so that when the last piece is in, the text
// is ready to be put into a TextBuffer whole.

#include "TextBuffer.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace text {

class LeafBuilder;

class Utf16Text {
public:
    // Leaves for a TextBuffer built with the same size.
    explicit Utf16Text(std::size_t maxLeafUnits = TextBuffer::kDefaultMaxLeafUnits);
    ~Utf16Text();
    Utf16Text(const Utf16Text &) = delete;
    Utf16Text &operator=(const Utf16Text &) = delete;

    // Throws std::bad_alloc when memory runs out; what came before stays.
    void append(std::u16string_view units);
    // The whole text; the builder starts afresh afterwards.
    TextSnapshot finish();

private:
    std::size_t m_maxLeaf;
    std::unique_ptr<LeafBuilder> m_leaves;
    // The last piece ended with a CR, so an LF that starts this one is part of its line break.
    bool m_afterCr = false;
};

} // namespace text
