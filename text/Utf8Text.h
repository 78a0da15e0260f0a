#pragma once

// A text that arrives as UTF-8 in pieces cut anywhere, as a transfer from another program brings
// it, stored as it comes: each piece is decoded, with its line breaks in their stored form, and
// its units cut into leaves at once, so that when the last piece is in, the text is ready to be put
// into a TextBuffer whole.
//
// It reads the bytes as Qt's QString::fromUtf8 does, so a text reads the same whichever way it
// came: every byte that does not begin a well-formed sequence becomes one U+FFFD (an unfinished
// sequence at the end too, a byte each), and a byte order mark at the very start is dropped.

#include "TextBuffer.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace text {

class LeafBuilder;

class Utf8Text {
public:
    // Leaves for a TextBuffer built with the same size.
    explicit Utf8Text(std::size_t maxLeafUnits = TextBuffer::kDefaultMaxLeafUnits);
    ~Utf8Text();
    Utf8Text(const Utf8Text &) = delete;
    Utf8Text &operator=(const Utf8Text &) = delete;

    // Throws std::bad_alloc when memory runs out; what came before stays.
    void append(std::string_view bytes);
    // Whether a byte of the text was not part of a well-formed sequence, so that what was read is
    // not all the bytes hold; of the text so far, or after finish() of the whole text finished.
    bool malformed() const { return m_malformed; }
    // The whole text; the builder starts afresh afterwards.
    TextSnapshot finish();

private:
    void decode(std::string_view bytes);
    // Bytes at the start of the text, kept until they tell whether a byte order mark is there.
    void takeStart(std::string_view &bytes);
    void store(const char16_t *end);

    std::size_t m_maxLeaf;
    std::unique_ptr<LeafBuilder> m_leaves;
    std::unique_ptr<char16_t[]> m_units;
    // The unfinished sequence at the end of the last piece, or the first bytes of the text.
    unsigned char m_carry[4] = {};
    std::size_t m_carrySize = 0;
    bool m_started = false;
    // The last unit stored came of a CR, so an LF that follows is part of the same line break.
    bool m_afterCr = false;
    bool m_malformed = false;
};

} // namespace text
