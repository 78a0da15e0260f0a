#pragma once

// Cuts a stream of units into leaves of the tree without holding a copy of the whole stream:
// every leaf is full but the last two, which share what is left evenly, and those at the seams
// where another builder's leaves were joined on, so none is smaller than half a leaf unless the
// whole stream is.

#include "Rope.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace text {

class LeafBuilder {
public:
    explicit LeafBuilder(std::size_t maxLeaf);

    // Stored units, taken as they are.
    void append(const rope::Node &leaf, std::size_t from, std::size_t to);
    // Units from outside, normalised on the way in.
    void appendNormalized(std::u16string_view text);
    // Units already in their stored form.
    void appendStored(std::u16string_view units);
    // Where units in their stored form may be written in place, then taken with wrote(): room for
    // available of them, at least a leaf's and kSlack more. Spares a decoder a copy of its units.
    static constexpr std::size_t kSlack = 64;
    char16_t *space(std::size_t &available);
    void wrote(std::size_t units) { m_end += units; }
    // What another builder holds, as if its units had come here: its full leaves are taken as
    // they are, and only the units at the seam are copied. It is empty afterwards.
    void append(LeafBuilder &&after);

    // The leaves built so far and from what is left; the builder is empty afterwards.
    std::vector<rope::NodePtr> finish();

private:
    std::size_t pendingSize() const { return m_end - m_begin; }
    // The pending units as leaves, each of at least half a leaf when there are that many.
    void cutPending();
    // Room for pending units, at least a leaf's and kSlack more, after cutting full leaves from
    // them while they hold more than two leaves' worth.
    std::size_t room();

    std::size_t m_maxLeaf;
    // The units not yet cut, [m_begin, m_end) of a buffer of a few leaves; full leaves are cut
    // from the front, and what is left is moved to the start only when the end is near.
    std::unique_ptr<char16_t[]> m_pending;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::vector<rope::NodePtr> m_leaves;
};

} // namespace text
