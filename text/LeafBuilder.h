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
    // What another builder holds, as if its units had come here: its full leaves are taken as
    // they are, and only the units at the seam are copied. It is empty afterwards.
    void append(LeafBuilder &&after);

    // The leaves built so far and from what is left; the builder is empty afterwards.
    std::vector<rope::NodePtr> finish();

private:
    // The pending units as leaves, each of at least half a leaf when there are that many.
    void cutPending();
    // Room left for pending units, after cutting a leaf from them when they fill the buffer.
    std::size_t room();

    std::size_t m_maxLeaf;
    std::unique_ptr<char16_t[]> m_pending; // two leaves' worth, not yet cut
    std::size_t m_pendingSize = 0;
    std::vector<rope::NodePtr> m_leaves;
};

} // namespace text
