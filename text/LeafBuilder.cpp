/*
 * Collects incoming units in a buffer of two leaves' worth and cuts full leaves off its front. The
 * append methods ask room() for space, write at most that much and advance m_pendingSize. A leaf
 * is cut only when more units arrive at a full buffer, so what remains at the end can still be
 * divided evenly by cutPending(), which finish() calls last.
 */
#include "LeafBuilder.h"

#include "Normalize.h"

#include <algorithm>

namespace text {

LeafBuilder::LeafBuilder(std::size_t maxLeaf)
    : m_maxLeaf(maxLeaf), m_pending(new char16_t[2 * maxLeaf]) {}

void LeafBuilder::append(const rope::Node &leaf, std::size_t from, std::size_t to) {
    while (from < to) {
        // room() may cut a leaf and lower m_pendingSize, so it must run before the write position
        // below is computed.
        const std::size_t take = std::min(to - from, room());
        rope::copyUnits(leaf, from, from + take, m_pending.get() + m_pendingSize);
        m_pendingSize += take;
        from += take;
    }
}

void LeafBuilder::appendNormalized(std::u16string_view text) {
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), room());
        // Keep a CR LF together; the pair writes one unit, so it still fits.
        if (take < text.size() && text[take - 1] == u'\r' && text[take] == u'\n')
            ++take;
        // Advances by the units written, which can be fewer than the units taken.
        m_pendingSize += normalizeInto(text.substr(0, take), m_pending.get() + m_pendingSize);
        text.remove_prefix(take);
    }
}

void LeafBuilder::appendStored(std::u16string_view units) {
    while (!units.empty()) {
        const std::size_t take = std::min(units.size(), room());
        std::copy_n(units.data(), take, m_pending.get() + m_pendingSize);
        m_pendingSize += take;
        units.remove_prefix(take);
    }
}

void LeafBuilder::append(LeafBuilder &&after) {
    std::vector<rope::NodePtr> &full = after.m_leaves;
    std::size_t taken = 0;
    // With leaves of 8, 3 pending units and a full leaf of 8 make 11, later cut into 5 and 6.
    if (!full.empty() && m_pendingSize < m_maxLeaf / 2) {
        // Too few to stand as a leaf: they share one of the other's full leaves instead.
        append(*full.front(), 0, full.front()->stats.units);
        taken = 1;
    }
    if (taken < full.size()) {
        // The pending units precede the other's leaves, so they must become leaves first.
        cutPending();
        m_leaves.insert(m_leaves.end(), std::make_move_iterator(full.begin() + taken),
                        std::make_move_iterator(full.end()));
    }
    full.clear();
    appendStored({after.m_pending.get(), after.m_pendingSize});
    after.m_pendingSize = 0;
}

void LeafBuilder::cutPending() {
    const std::u16string_view rest(m_pending.get(), m_pendingSize);
    // At most two leaves' worth is pending, so neither half exceeds m_maxLeaf: 9 units with leaves
    // of 8 give 4 and 5.
    if (rest.size() > m_maxLeaf) {
        const std::size_t half = rest.size() / 2;
        m_leaves.push_back(rope::makeLeaf(rest.substr(0, half)));
        m_leaves.push_back(rope::makeLeaf(rest.substr(half)));
    } else if (!rest.empty()) {
        m_leaves.push_back(rope::makeLeaf(rest));
    }
    m_pendingSize = 0;
}

std::size_t LeafBuilder::room() {
    if (m_pendingSize == 2 * m_maxLeaf) {
        m_leaves.push_back(rope::makeLeaf({m_pending.get(), m_maxLeaf}));
        std::copy_n(m_pending.get() + m_maxLeaf, m_maxLeaf, m_pending.get());
        m_pendingSize = m_maxLeaf;
    }
    return 2 * m_maxLeaf - m_pendingSize;
}

std::vector<rope::NodePtr> LeafBuilder::finish() {
    cutPending();
    return std::move(m_leaves);
}

} // namespace text
