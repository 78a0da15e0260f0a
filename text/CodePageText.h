#pragma once

// A text that arrives in one of the single-byte Cyrillic encodings, in pieces cut anywhere, as a
// file is read: decoded by its code page's table, with its line breaks in their stored form (a CR
// LF cut in two included), and cut into leaves as it comes, so that when the last piece is in, the
// text is ready to be put into a TextBuffer whole. Past its first piece, a long text is decoded on
// other threads too, a piece at a time, while the rest is still read.

#include "CodePages.h"
#include "TextBuffer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace text {

class DecodedPieces;

class CodePageText {
public:
    // As a UTF-8 text's: little memory held by the pieces waiting for a thread, and much work in
    // each.
    static constexpr std::size_t kPieceBytes = std::size_t(256) << 10;

    // Leaves for a TextBuffer built with the same size; the text decoded on other threads in
    // pieces of about pieceBytes (small ones let tests cut short texts into many).
    explicit CodePageText(CodePage page,
                          std::size_t maxLeafUnits = TextBuffer::kDefaultMaxLeafUnits,
                          std::size_t pieceBytes = kPieceBytes);
    ~CodePageText();
    CodePageText(const CodePageText &) = delete;
    CodePageText &operator=(const CodePageText &) = delete;

    // Throws std::bad_alloc when memory runs out; what came before stays.
    void append(std::string_view bytes);
    // The whole text; the builder starts afresh afterwards. Throws std::bad_alloc when memory
    // ran out.
    TextSnapshot finish();

private:
    CodePage m_page;
    std::size_t m_maxLeaf;
    std::size_t m_pieceBytes;
    // The bytes not yet handed on as a piece, at most a piece's and one more: a piece never ends
    // between the CR and the LF of a line break.
    std::string m_gathered;
    std::unique_ptr<DecodedPieces> m_pieces;
};

} // namespace text
