#include "Utf8Stream.h"

#include "Utf8Decode.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// Room left after a stretch decoded in place: decodeUtf8 may write up to 16 units past its own.
constexpr std::size_t kSpare = 32;
static_assert(kSpare <= LeafBuilder::kSlack, "the builder's room holds what a block may spill");
constexpr char16_t kReplacement = 0xFFFD;

} // namespace

Utf8Stream::Utf8Stream(std::size_t maxLeaf) : m_leaves(maxLeaf) {}

void Utf8Stream::decode(std::string_view bytes) {
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = in + bytes.size();
    std::size_t available = 0;
    if (m_carrySize != 0) {
        // The sequence the last piece ended inside, finished with the first bytes of this one.
        unsigned char joined[sizeof m_carry + 3];
        const std::size_t added = std::min<std::size_t>(bytes.size(), 3);
        std::memcpy(joined, m_carry, m_carrySize);
        std::memcpy(joined + m_carrySize, in, added);
        const std::size_t size = m_carrySize + added;
        char16_t *const start = m_leaves.space(available);
        char16_t *out = start;
        const std::size_t used =
            std::size_t(decodeUtf8(joined, joined + size, out, m_afterCr, m_malformed) - joined);
        m_leaves.wrote(std::size_t(out - start));
        if (used < m_carrySize) {
            // Still unfinished, so every byte of this piece is in it.
            std::memmove(m_carry, joined + used, size - used);
            m_carrySize = size - used;
            return;
        }
        in += used - m_carrySize;
        m_carrySize = 0;
    }
    // Decoded straight into the leaves' pending units, a leaf's worth or so at a time.
    while (in < end) {
        char16_t *const start = m_leaves.space(available);
        const unsigned char *const blockEnd =
            in + std::min<std::size_t>(std::size_t(end - in), available - kSpare);
        char16_t *out = start;
        const unsigned char *const stopped = decodeUtf8(in, blockEnd, out, m_afterCr, m_malformed);
        m_leaves.wrote(std::size_t(out - start));
        if (blockEnd == end) {
            m_carrySize = std::size_t(end - stopped);
            std::memcpy(m_carry, stopped, m_carrySize);
        }
        // A sequence cut by the block and not by the piece is decoded with the next block.
        in = blockEnd == end ? end : stopped;
    }
}

void Utf8Stream::finish() {
    const auto *in = m_carry;
    const unsigned char *const end = m_carry + m_carrySize;
    std::size_t available = 0;
    char16_t *const start = m_leaves.space(available);
    char16_t *out = start;
    while (in < end) {
        in = decodeUtf8(in, end, out, m_afterCr, m_malformed);
        if (in < end) {
            *out++ = kReplacement;
            m_malformed = true;
            ++in;
        }
    }
    m_leaves.wrote(std::size_t(out - start));
    m_carrySize = 0;
    m_afterCr = false;
}

} // namespace text
