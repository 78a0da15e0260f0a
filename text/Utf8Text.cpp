#include "Utf8Text.h"

#include "LeafBuilder.h"
#include "Rope.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// Bytes decoded at a time: at most as many units come out, and they stay in the cache on their
// way into the leaves.
constexpr std::size_t kBlock = 16 * 1024;
// Room after a block for the held CR and the units of a sequence joined across two pieces.
constexpr std::size_t kSpare = 8;
constexpr char16_t kReplacement = 0xFFFD;
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes [from, end) to out, one unit or pair per sequence and one U+FFFD per byte that begins
// none. Stops early only before an unfinished sequence at the end that the next bytes may still
// complete, and returns where it stopped.
const unsigned char *decodeUtf8(const unsigned char *from, const unsigned char *end,
                                char16_t *&out) {
    const unsigned char *in = from;
    char16_t *units = out;
    while (in < end) {
        const unsigned char lead = *in;
        if (lead < 0x80) {
            // Runs of ASCII go eight bytes at a time.
            std::uint64_t eight;
            if (end - in >= 8 && (std::memcpy(&eight, in, 8), (eight & 0x8080808080808080u) == 0)) {
                for (int i = 0; i < 8; ++i)
                    units[i] = in[i];
                in += 8;
                units += 8;
            } else {
                *units++ = lead;
                ++in;
            }
            continue;
        }
        // The sequence's length, and the least code point it may carry (shorter ones are
        // overlong); 0 for a byte that begins no sequence.
        int length = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            least = 0x10000;
        }
        const std::ptrdiff_t available = end - in - 1;
        if (length != 0 && available < length - 1) {
            // Unfinished: it waits for more, unless a byte already here rules it out.
            bool broken = false;
            for (std::ptrdiff_t i = 1; i <= available; ++i)
                broken |= !isContinuation(in[i]);
            if (!broken)
                break;
            length = 0;
        }
        char32_t code = 0;
        if (length != 0) {
            code = lead & (0x7F >> length);
            for (int i = 1; i < length && length != 0; ++i) {
                if (!isContinuation(in[i]))
                    length = 0;
                code = (code << 6) | (in[i] & 0x3F);
            }
        }
        if (length == 0 || code < least || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) {
            *units++ = kReplacement;
            ++in;
        } else if (code < 0x10000) {
            *units++ = char16_t(code);
            in += length;
        } else {
            code -= 0x10000;
            *units++ = char16_t(0xD800 + (code >> 10));
            *units++ = char16_t(0xDC00 + (code & 0x3FF));
            in += length;
        }
    }
    out = units;
    return in;
}

} // namespace

Utf8Text::Utf8Text(std::size_t maxLeafUnits)
    : m_maxLeaf(std::max<std::size_t>(maxLeafUnits, 4)),
      m_leaves(std::make_unique<LeafBuilder>(m_maxLeaf)),
      m_units(new char16_t[kBlock + kSpare]) {}

Utf8Text::~Utf8Text() = default;

void Utf8Text::append(std::string_view bytes) {
    if (!m_started)
        takeStart(bytes);
    if (m_started)
        decode(bytes);
}

void Utf8Text::takeStart(std::string_view &bytes) {
    const std::size_t take = std::min(bytes.size(), sizeof kByteOrderMark - m_carrySize);
    std::memcpy(m_carry + m_carrySize, bytes.data(), take);
    m_carrySize += take;
    bytes.remove_prefix(take);
    if (m_carrySize < sizeof kByteOrderMark)
        return;
    m_started = true;
    if (std::memcmp(m_carry, kByteOrderMark, sizeof kByteOrderMark) == 0)
        m_carrySize = 0;
}

void Utf8Text::decode(std::string_view bytes) {
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = in + bytes.size();
    char16_t *out = m_units.get() + m_heldCr;
    if (m_carrySize != 0) {
        // The sequence the last piece ended inside, finished with the first bytes of this one.
        unsigned char joined[sizeof m_carry + 3];
        const std::size_t added = std::min<std::size_t>(bytes.size(), 3);
        std::memcpy(joined, m_carry, m_carrySize);
        std::memcpy(joined + m_carrySize, in, added);
        const std::size_t size = m_carrySize + added;
        const std::size_t used = std::size_t(decodeUtf8(joined, joined + size, out) - joined);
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
        const unsigned char *const stopped = decodeUtf8(in, blockEnd, out);
        if (blockEnd == end) {
            m_carrySize = std::size_t(end - stopped);
            std::memcpy(m_carry, stopped, m_carrySize);
        }
        // A sequence cut by the block and not by the piece is decoded with the next block.
        in = blockEnd == end ? end : stopped;
        store(out);
        out = m_units.get() + m_heldCr;
    }
    store(out);
}

void Utf8Text::store(const char16_t *end) {
    std::size_t size = std::size_t(end - m_units.get());
    const bool endsWithCr = size > 0 && m_units[size - 1] == u'\r';
    m_leaves->appendNormalized({m_units.get(), size - endsWithCr});
    m_heldCr = endsWithCr;
    if (m_heldCr)
        m_units[0] = u'\r';
}

TextSnapshot Utf8Text::finish() {
    // A text shorter than a byte order mark has its bytes here still.
    // An unfinished sequence at the end is a U+FFFD for each of its bytes, as Qt has it.
    const std::string_view rest(reinterpret_cast<const char *>(m_carry), m_carrySize);
    char16_t *out = m_units.get() + m_heldCr;
    if (!rest.empty()) {
        const auto *in = reinterpret_cast<const unsigned char *>(rest.data());
        const unsigned char *const end = in + rest.size();
        while (in < end) {
            in = decodeUtf8(in, end, out);
            if (in < end) {
                *out++ = kReplacement;
                ++in;
            }
        }
    }
    m_carrySize = 0;
    const std::size_t size = std::size_t(out - m_units.get());
    m_leaves->appendNormalized({m_units.get(), size});
    m_heldCr = false;
    m_started = false;
    return TextSnapshot(rope::buildTree(m_leaves->finish()), m_maxLeaf);
}

} // namespace text
