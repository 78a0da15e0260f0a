#include "MemoXReplies.h"

#include <algorithm>
#include <cstring>

MemoXReplies::MemoXReplies(std::uint32_t utf8Atom, std::uint32_t incrAtom)
    : m_utf8(utf8Atom), m_incr(incrAtom) {}

MemoXReplies::Offer MemoXReplies::offer(std::uint8_t format, const void *value,
                                        std::size_t bytes) const {
    if (format != 32 || !value)
        return Offer::NoList;
    // Copied out atom by atom: the reply's bytes need not be aligned for them.
    const auto *atoms = static_cast<const unsigned char *>(value);
    for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, atoms + at, 4);
        if (atom == m_utf8)
            return Offer::Utf8;
    }
    return Offer::NoUtf8;
}

void MemoXReplies::start(std::size_t maxLeafUnits) {
    reset();
    // The X server and the owner are what an X transfer waits for, and a thread decoding beside
    // them takes one of their cores: on two cores, pieces decoded here, while the owner puts up
    // the next, made a paste of 50 MB from xclip about a tenth faster and a drop a quarter.
    m_text.emplace(maxLeafUnits, text::Utf8Text::kOnThisThread);
}

void MemoXReplies::reset() {
    m_incremental = false;
    m_heldNul = false;
    m_text.reset();
}

bool MemoXReplies::take(std::uint32_t type, const char *bytes, std::size_t size) {
    if (!m_incremental && type == m_incr) {
        m_incremental = true;
        return false;
    }
    append(bytes, size);
    // A transfer in pieces ends with an empty one.
    return !m_incremental || size == 0;
}

void MemoXReplies::append(const char *bytes, std::size_t size) {
    if (size == 0)
        return;
    // One NUL at the very end is a terminator, which Qt drops too.
    if (m_heldNul)
        m_text->append(std::string_view("\0", 1));
    m_heldNul = bytes[size - 1] == '\0';
    m_text->append({bytes, size - m_heldNul});
}

text::TextSnapshot MemoXReplies::finish() {
    text::TextSnapshot text = m_text->finish();
    reset();
    return text;
}
