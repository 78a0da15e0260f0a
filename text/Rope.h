#pragma once

// The text as a persistent balanced tree of leaves. Nodes never change once built: an edit copies
// the path it touches and shares everything else, so an old root stays a valid text for undo.
//
// Leaves hold the units, one byte each while the leaf's units other than ASCII fit a window of 128
// (one script's letters, say), two bytes otherwise. Branches hold two children whose heights
// differ by at most one (an AVL tree), joined and split in O(log n).

#include "TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace text::rope {

// A Summary that can be added up: what a seam between two stretches cuts in two (a surrogate
// pair, a word) is found again there from the flags at the stretches' ends.
struct Stats {
    std::size_t units = 0;
    std::size_t pairs = 0; // a high surrogate directly followed by a low one
    std::size_t lineBreaks = 0;
    std::size_t spaces = 0;     // white space units (every white space code point is one unit)
    std::size_t wordStarts = 0; // units that are not white space, first or after white space
    bool startsWithLow = false;
    bool endsWithHigh = false;
    bool startsInWord = false; // the first unit is not white space
    bool endsInWord = false;   // the last unit is not white space

    Summary summary() const { return {units, units - pairs, lineBreaks, spaces, wordStarts}; }
};

Stats operator+(const Stats &left, const Stats &right);

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    Stats stats;
    int height = 0;             // 0 for a leaf
    char16_t windowBase = 0x80; // of a narrow leaf, see below; beside height, it takes no room
    // A branch's children.
    NodePtr left;
    NodePtr right;
    // A leaf's units: narrow while they fit a window, wide otherwise. A narrow byte below 0x80 is
    // that unit, and a byte b above is the unit windowBase + (b - 0x80).
    std::u8string narrow;
    std::u16string wide;

    bool isLeaf() const { return height == 0; }
};

// A leaf of the units; empty units give no leaf.
NodePtr makeLeaf(std::u16string_view units);

// The leaf's units [from, to) written to out as UTF-16.
void copyUnits(const Node &leaf, std::size_t from, std::size_t to, char16_t *out);

// A tree of the leaves in order, balanced, in linear time.
NodePtr buildTree(const std::vector<NodePtr> &leaves);

// The text of left followed by the text of right; either may be empty.
NodePtr join(const NodePtr &left, const NodePtr &right);

// The tree cut around the leaf that holds unit position (the last leaf for the end of the text):
// the leaves before it, the leaf, the position within it, and the leaves after it.
struct Split {
    NodePtr before;
    NodePtr leaf;
    std::size_t offset = 0;
    NodePtr after;
};
Split splitAt(const NodePtr &root, std::size_t position);
// The leaf SplitAt cuts around, and where it starts.
struct Found {
    NodePtr leaf;
    std::size_t start = 0;
};
Found leafAt(const NodePtr &root, std::size_t position);
// The tree with that leaf swapped for another: only the path to it is copied, and its shape
// stays as it was.
NodePtr replaceLeafAt(const NodePtr &root, std::size_t position, NodePtr leaf);

std::size_t units(const NodePtr &node);

Stats statsOf(const NodePtr &root, std::size_t from, std::size_t to);
char16_t unitAt(const NodePtr &root, std::size_t position);
void appendText(const NodePtr &root, std::size_t from, std::size_t to, std::u16string &out);
std::size_t lineBreaksBefore(const NodePtr &root, std::size_t position);
// Where the unit after the count-th line break (counted from 1) stands; count must be at most the
// text's line breaks.
std::size_t positionAfterBreak(const NodePtr &root, std::size_t count);

// Empty when the tree keeps its shape (balance, sums, leaf sizes within [minLeaf, maxLeaf] for
// every leaf but a lone one); otherwise what is wrong.
std::string structureFault(const NodePtr &root, std::size_t minLeaf, std::size_t maxLeaf);

} // namespace text::rope
