#pragma once

// A text that arrives in one of the single-byte Cyrillic encodings, in pieces cut anywhere, as a
// file is read: each piece is decoded by its code page's table, with its line breaks in their
// stored form (a CR LF cut in two included), and cut into leaves at once, so that when the last
// piece is in, the text is ready to be put into a TextBuffer whole.

#include "CodePages.h"
#include "TextBuffer.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace text {

class LeafBuilder;

class CodePageText {
public:
    // Leaves for a TextBuffer built with the same size.
    explicit CodePageText(CodePage page,
                          std::size_t maxLeafUnits = TextBuffer::kDefaultMaxLeafUnits);
    ~CodePageText();
    CodePageText(const CodePageText &) = delete;
    CodePageText &operator=(const CodePageText &) = delete;

    // Throws std::bad_alloc when memory runs out; what came before stays.
    void append(std::string_view bytes);
    // The whole text; the builder starts afresh afterwards.
    TextSnapshot finish();

private:
    CodePage m_page;
    std::size_t m_maxLeaf;
    std::unique_ptr<LeafBuilder> m_leaves;
    // The last piece ended with a CR, so an LF that starts this one is part of its line break.
    bool m_afterCr = false;
};

} // namespace text
