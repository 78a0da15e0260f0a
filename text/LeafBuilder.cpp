/*
 * Gathers a text's units in a pending buffer and cuts them into rope leaves of at most m_maxLeaf
 * units. The ways in ask room() for space before they write, and room() first cuts full leaves off
 * the front. Up to two leaves' worth stays uncut, so that cutPending() can share out the end
 * evenly when the text is finished or another builder's leaves follow.
 */
#include "LeafBuilder.h"

#include "Normalize.h"

#include <algorithm>

namespace text {

namespace {

// The pending buffer holds this many leaves and the slack: two not yet cut, and room after them.
constexpr std::size_t kLeavesPending = 4;

} // namespace

// The buffer is left uninitialized: only the units from m_begin to m_end hold text.
LeafBuilder::LeafBuilder(std::size_t maxLeaf)
    : m_maxLeaf(maxLeaf), m_pending(new char16_t[kLeavesPending * maxLeaf + kSlack]) {}

void LeafBuilder::append(const rope::Node &leaf, std::size_t from, std::size_t to) {
    while (from < to) {
        const std::size_t take = std::min(to - from, room());
        rope::copyUnits(leaf, from, from + take, m_pending.get() + m_end);
        m_end += take;
        from += take;
    }
}

void LeafBuilder::appendNormalized(std::u16string_view text) {
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), room());
        // Keep a CR LF together; the pair writes one unit, so it still fits.
        if (take < text.size() && text[take - 1] == u'\r' && text[take] == u'\n')
            ++take;
        // Fewer units may be written than were read, so m_end moves by the count returned: "a\r\n"
        // reads three and writes two.
        m_end += normalizeInto(text.substr(0, take), m_pending.get() + m_end);
        text.remove_prefix(take);
    }
}

void LeafBuilder::appendStored(std::u16string_view units) {
    while (!units.empty()) {
        const std::size_t take = std::min(units.size(), room());
        std::copy_n(units.data(), take, m_pending.get() + m_end);
        m_end += take;
        units.remove_prefix(take);
    }
}

char16_t *LeafBuilder::space(std::size_t &available) {
    // This must come before the pointer is taken, since room() may move the units and lower m_end.
    // The caller writes no more than available and then reports the count with wrote().
    available = room();
    return m_pending.get() + m_end;
}

void LeafBuilder::append(LeafBuilder &&after) {
    std::vector<rope::NodePtr> &full = after.m_leaves;
    std::size_t taken = 0;
    // With a maxLeaf of 1024, 100 pending units and a full leaf of 1024 make 1124, which are cut
    // into two leaves of 562.
    if (!full.empty() && pendingSize() < m_maxLeaf / 2) {
        // Too few to stand as a leaf: they share one of the other's full leaves instead.
        append(*full.front(), 0, full.front()->stats.units);
        taken = 1;
    }
    // What is pending comes before the other's leaves in the text, so it has to become leaves
    // first. When no leaf is left to move, it stays pending and the other's rest joins it.
    if (taken < full.size()) {
        cutPending();
        m_leaves.insert(m_leaves.end(), std::make_move_iterator(full.begin() + taken),
                        std::make_move_iterator(full.end()));
    }
    full.clear();
    appendStored({after.m_pending.get() + after.m_begin, after.pendingSize()});
    after.m_begin = after.m_end = 0;
}

void LeafBuilder::cutPending() {
    // Called for its cutting alone: at most two leaves' worth remains, so each half below fits in
    // a leaf.
    room();
    const std::u16string_view rest(m_pending.get() + m_begin, pendingSize());
    if (rest.size() > m_maxLeaf) {
        const std::size_t half = rest.size() / 2;
        m_leaves.push_back(rope::makeLeaf(rest.substr(0, half)));
        m_leaves.push_back(rope::makeLeaf(rest.substr(half)));
    } else if (!rest.empty()) {
        m_leaves.push_back(rope::makeLeaf(rest));
    }
    m_begin = m_end = 0;
}

std::size_t LeafBuilder::room() {
    // More than one leaf's worth is left after each cut: of 2500 units with a maxLeaf of 1024,
    // 1476 stay, later halved to 738 each.
    while (pendingSize() > 2 * m_maxLeaf) {
        m_leaves.push_back(rope::makeLeaf({m_pending.get() + m_begin, m_maxLeaf}));
        m_begin += m_maxLeaf;
    }
    const std::size_t capacity = kLeavesPending * m_maxLeaf + kSlack;
    // Sliding the units to the front leaves room for two leaves and the slack, so the result is at
    // least maxLeaf + kSlack and the loops that call this advance.
    if (capacity - m_end < m_maxLeaf + kSlack) {
        std::copy(m_pending.get() + m_begin, m_pending.get() + m_end, m_pending.get());
        m_end -= m_begin;
        m_begin = 0;
    }
    return capacity - m_end;
}

std::vector<rope::NodePtr> LeafBuilder::finish() {
    cutPending();
    return std::move(m_leaves);
}

} // namespace text
