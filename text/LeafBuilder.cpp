#include "LeafBuilder.h"

#include <algorithm>

namespace text {

namespace {

constexpr char16_t kCr = u'\r';

// Every unit that Normalized() changes or drops, apart from the LF of a CR LF. Bitwise, so that
// the search below vectorises.
bool NeedsNormalizing(char16_t unit) {
    return (unit == kCr) | ((unit & 0xFFFE) == 0x2028);
}

// Where the next unit that needs normalizing stands, or the end. Most text has none for long
// stretches, so whole blocks are tested first.
std::size_t NextToNormalize(std::u16string_view text, std::size_t from) {
    constexpr std::size_t kBlock = 32;
    while (from + kBlock <= text.size()) {
        bool any = false;
        for (std::size_t i = from; i < from + kBlock; ++i)
            any |= NeedsNormalizing(text[i]);
        if (any)
            break;
        from += kBlock;
    }
    while (from < text.size() && !NeedsNormalizing(text[from]))
        ++from;
    return from;
}

} // namespace

std::size_t NormalizeInto(std::u16string_view text, char16_t *out) {
    static_assert(kLineBreak == u'\n', "an LF is stored as it comes");
    const char16_t *const start = out;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = NextToNormalize(text, i);
        out = std::copy(text.data() + i, text.data() + run, out);
        if (run == size)
            break;
        *out++ = kLineBreak;
        i = run + 1;
        if (text[run] == kCr && i < size && text[i] == u'\n')
            ++i;
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t NormalizedSize(std::u16string_view text) {
    std::size_t size = text.size();
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        size -= text[i] == kCr && text[i + 1] == u'\n';
    return size;
}

std::u16string Normalized(std::u16string_view text) {
    std::u16string out(text.size(), u'\0');
    out.resize(NormalizeInto(text, out.data()));
    return out;
}

LeafBuilder::LeafBuilder(std::size_t maxLeaf)
    : m_maxLeaf(maxLeaf), m_pending(new char16_t[2 * maxLeaf]) {}

void LeafBuilder::append(const rope::Node &leaf, std::size_t from, std::size_t to) {
    while (from < to) {
        const std::size_t take = std::min(to - from, room());
        char16_t *const out = m_pending.get() + m_pendingSize;
        if (leaf.wide.empty())
            std::copy_n(leaf.narrow.data() + from, take, out);
        else
            std::copy_n(leaf.wide.data() + from, take, out);
        m_pendingSize += take;
        from += take;
    }
}

void LeafBuilder::appendNormalized(std::u16string_view text) {
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), room());
        // Keep a CR LF together; the pair writes one unit, so it still fits.
        if (take < text.size() && text[take - 1] == kCr && text[take] == u'\n')
            ++take;
        m_pendingSize += NormalizeInto(text.substr(0, take), m_pending.get() + m_pendingSize);
        text.remove_prefix(take);
    }
}

std::size_t LeafBuilder::room() {
    if (m_pendingSize == 2 * m_maxLeaf) {
        m_leaves.push_back(rope::MakeLeaf({m_pending.get(), m_maxLeaf}));
        std::copy_n(m_pending.get() + m_maxLeaf, m_maxLeaf, m_pending.get());
        m_pendingSize = m_maxLeaf;
    }
    return 2 * m_maxLeaf - m_pendingSize;
}

std::vector<rope::NodePtr> LeafBuilder::finish() {
    const std::u16string_view rest(m_pending.get(), m_pendingSize);
    if (rest.size() > m_maxLeaf) {
        const std::size_t half = rest.size() / 2;
        m_leaves.push_back(rope::MakeLeaf(rest.substr(0, half)));
        m_leaves.push_back(rope::MakeLeaf(rest.substr(half)));
    } else if (!rest.empty()) {
        m_leaves.push_back(rope::MakeLeaf(rest));
    }
    m_pendingSize = 0;
    return std::move(m_leaves);
}

} // namespace text
