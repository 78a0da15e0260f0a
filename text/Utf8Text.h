#pragma once

// A text that arrives as UTF-8 in pieces cut anywhere, as a transfer from another program brings
// it, stored as it comes: each piece is decoded, with its line breaks in their stored form, and
// its units cut into leaves at once, so that when the last piece is in, the text is ready to be put
// into a TextBuffer whole. Past its first piece, a long text is decoded on other threads too, a
// piece at a time, while the rest still arrives.
//
// It reads the bytes as Qt's QString::fromUtf8 does, so a text reads the same whichever way it
// came: every byte that does not begin a well-formed sequence becomes one U+FFFD (an unfinished
// sequence at the end too, a byte each), and a byte order mark at the very start is dropped.

#include "TextBuffer.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace text {

class DecodedPieces;
class Utf8Stream;

class Utf8Text {
public:
    // Small enough that the pieces waiting for a thread hold little memory, whose pages stay the
    // program's once freed; large enough that handing one over costs nothing beside decoding it.
    static constexpr std::size_t kPieceBytes = std::size_t(256) << 10;
    // Pieces so long that the whole text is decoded on the caller's thread, as it comes.
    static constexpr std::size_t kOnThisThread = std::numeric_limits<std::size_t>::max();

    // Leaves for a TextBuffer built with the same size; the text decoded on other threads in
    // pieces of about pieceBytes (small ones let tests cut short texts into many).
    explicit Utf8Text(std::size_t maxLeafUnits = TextBuffer::kDefaultMaxLeafUnits,
                      std::size_t pieceBytes = kPieceBytes);
    ~Utf8Text();
    Utf8Text(const Utf8Text &) = delete;
    Utf8Text &operator=(const Utf8Text &) = delete;

    // Throws std::bad_alloc when memory runs out; what came before stays.
    void append(std::string_view bytes);
    // Whether a byte of the text was not part of a well-formed sequence, so that what was read is
    // not all the bytes hold. Of the first piece as soon as it is in, of the rest once the
    // threads have decoded it, and of the whole text after finish() until the next text begins.
    bool malformed() const;
    // The whole text; the builder starts afresh afterwards. Throws std::bad_alloc when memory
    // ran out.
    TextSnapshot finish();

private:
    // Bytes at the start of the text, kept until they tell whether a byte order mark is there.
    void takeStart(std::string_view &bytes);
    // The first piece, decoded here as it comes, until it ends where a unit begins.
    void decodeFirst(std::string_view &bytes);
    // The bytes after it, gathered into pieces for the threads.
    void gather(std::string_view bytes);
    void reset();

    const std::size_t m_maxLeaf;
    const std::size_t m_pieceBytes;
    unsigned char m_start[3] = {};
    std::size_t m_startSize = 0;
    bool m_started = false;
    std::unique_ptr<Utf8Stream> m_first;
    std::size_t m_firstBytes = 0;
    bool m_firstEnded = false;
    // The last byte the first piece took, for a CR LF cut between two appends.
    unsigned char m_lastByte = 0;
    std::string m_gathered;
    // The bytes of m_gathered that no place to cut was found in.
    std::size_t m_searched = 0;
    std::unique_ptr<DecodedPieces> m_pieces;
    bool m_finishedMalformed = false;
};

} // namespace text
