#pragma once

// What the owner of the X clipboard or primary selection puts on our property, taken without the
// X server: its list of what it offers, and its text, whole or in pieces (INCR). MemoXSelection
// asks and waits; this reads the answers, which come from another program and may be anything.

#include "TextBuffer.h"
#include "Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class MemoXReplies {
public:
    MemoXReplies(std::uint32_t utf8Atom, std::uint32_t incrAtom);

    enum class Offer {
        Utf8,   // the list has UTF-8
        NoUtf8, // the list has no UTF-8
        NoList, // what came is no list of atoms, so it tells nothing
    };
    // The owner's answer to what it offers: a property of that type and format, bytes long.
    Offer offer(std::uint8_t format, const void *value, std::size_t bytes) const;

    // A read of the text begins, its leaves of this size.
    void start(std::size_t maxLeafUnits);
    // The property the owner put: the start of a transfer in pieces, a piece of one, or the whole
    // text. True once the text is whole. Throws std::bad_alloc when memory runs out.
    bool take(std::uint32_t type, const char *bytes, std::size_t size);
    bool incremental() const { return m_incremental; }
    // The whole text, once take() said so.
    text::TextSnapshot finish();
    void reset();

private:
    void append(const char *bytes, std::size_t size);

    std::uint32_t m_utf8;
    std::uint32_t m_incr;
    bool m_incremental = false;
    bool m_heldNul = false;
    std::optional<text::Utf8Text> m_text;
};
