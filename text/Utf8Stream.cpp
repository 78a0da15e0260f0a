#include "Utf8Stream.h"

#include "Utf8Decode.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// Bytes decoded at a time: at most as many units come out, and they stay in the cache on their
// way into the leaves.
constexpr std::size_t kBlock = 16 * 1024;
// Room after a block for what decodeUtf8 may write past its units, and for the units of a
// sequence joined across two pieces.
constexpr std::size_t kSpare = 32;
constexpr char16_t kReplacement = 0xFFFD;

} // namespace

Utf8Stream::Utf8Stream(std::size_t maxLeaf)
    : m_leaves(maxLeaf), m_units(new char16_t[kBlock + kSpare]) {}

void Utf8Stream::decode(std::string_view bytes) {
    if (!m_units)
        m_units.reset(new char16_t[kBlock + kSpare]);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = in + bytes.size();
    char16_t *out = m_units.get();
    if (m_carrySize != 0) {
        // The sequence the last piece ended inside, finished with the first bytes of this one.
        unsigned char joined[sizeof m_carry + 3];
        const std::size_t added = std::min<std::size_t>(bytes.size(), 3);
        std::memcpy(joined, m_carry, m_carrySize);
        std::memcpy(joined + m_carrySize, in, added);
        const std::size_t size = m_carrySize + added;
        const std::size_t used =
            std::size_t(decodeUtf8(joined, joined + size, out, m_afterCr, m_malformed) - joined);
        if (used < m_carrySize) {
            // Still unfinished, so every byte of this piece is in it.
            std::memmove(m_carry, joined + used, size - used);
            m_carrySize = size - used;
            store(out);
            return;
        }
        in += used - m_carrySize;
        m_carrySize = 0;
    }
    while (in < end) {
        const unsigned char *const blockEnd = in + std::min<std::size_t>(end - in, kBlock);
        const unsigned char *const stopped = decodeUtf8(in, blockEnd, out, m_afterCr, m_malformed);
        if (blockEnd == end) {
            m_carrySize = std::size_t(end - stopped);
            std::memcpy(m_carry, stopped, m_carrySize);
        }
        // A sequence cut by the block and not by the piece is decoded with the next block.
        in = blockEnd == end ? end : stopped;
        store(out);
        out = m_units.get();
    }
    store(out);
}

void Utf8Stream::finish() {
    if (!m_units)
        m_units.reset(new char16_t[kBlock + kSpare]);
    const auto *in = m_carry;
    const unsigned char *const end = m_carry + m_carrySize;
    char16_t *out = m_units.get();
    while (in < end) {
        in = decodeUtf8(in, end, out, m_afterCr, m_malformed);
        if (in < end) {
            *out++ = kReplacement;
            m_malformed = true;
            ++in;
        }
    }
    m_carrySize = 0;
    store(out);
    m_afterCr = false;
    m_units.reset();
}

void Utf8Stream::store(const char16_t *end) {
    m_leaves.appendStored({m_units.get(), std::size_t(end - m_units.get())});
}

} // namespace text
