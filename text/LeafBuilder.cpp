#include "LeafBuilder.h"

#include <algorithm>

namespace text {

namespace {

constexpr char16_t kCr = u'\r';

// Every unit that Normalized() changes or drops, apart from the LF of a CR LF.
bool NeedsNormalizing(char16_t unit) {
    return unit == kCr || unit == u'\u2028' || unit == u'\u2029';
}

} // namespace

std::size_t NormalizeInto(std::u16string_view text, char16_t *out) {
    static_assert(kLineBreak == u'\n', "an LF is stored as it comes");
    const char16_t *const start = out;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Copy the run that needs nothing in one go.
        std::size_t run = i;
        while (run < size && !NeedsNormalizing(text[run]))
            ++run;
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

LeafBuilder::LeafBuilder(std::size_t maxLeaf) : m_maxLeaf(maxLeaf) {
    m_pending.reserve(2 * maxLeaf);
}

void LeafBuilder::append(const rope::Node &leaf, std::size_t from, std::size_t to) {
    while (from < to) {
        makeRoom();
        const std::size_t take = std::min(to - from, 2 * m_maxLeaf - m_pending.size());
        if (leaf.wide.empty())
            m_pending.append(leaf.narrow.begin() + static_cast<std::ptrdiff_t>(from),
                             leaf.narrow.begin() + static_cast<std::ptrdiff_t>(from + take));
        else
            m_pending.append(leaf.wide, from, take);
        from += take;
    }
}

void LeafBuilder::appendNormalized(std::u16string_view text) {
    while (!text.empty()) {
        makeRoom();
        const std::size_t room = 2 * m_maxLeaf - m_pending.size();
        std::size_t take = std::min(text.size(), room);
        // Keep a CR LF together; the pair writes one unit, so it still fits.
        if (take < text.size() && text[take - 1] == kCr && text[take] == u'\n')
            ++take;
        const std::size_t old = m_pending.size();
        m_pending.resize(old + room);
        m_pending.resize(old + NormalizeInto(text.substr(0, take), m_pending.data() + old));
        text.remove_prefix(take);
    }
}

void LeafBuilder::makeRoom() {
    if (m_pending.size() < 2 * m_maxLeaf)
        return;
    m_leaves.push_back(rope::MakeLeaf(std::u16string_view(m_pending).substr(0, m_maxLeaf)));
    m_pending.erase(0, m_maxLeaf);
}

std::vector<rope::NodePtr> LeafBuilder::finish() {
    const std::u16string_view rest(m_pending);
    if (rest.size() > m_maxLeaf) {
        const std::size_t half = rest.size() / 2;
        m_leaves.push_back(rope::MakeLeaf(rest.substr(0, half)));
        m_leaves.push_back(rope::MakeLeaf(rest.substr(half)));
    } else if (!rest.empty()) {
        m_leaves.push_back(rope::MakeLeaf(rest));
    }
    m_pending.clear();
    return std::move(m_leaves);
}

} // namespace text
