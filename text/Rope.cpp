#include "Rope.h"

#include "WhiteSpace.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <stdexcept>

namespace text::rope {

namespace {

bool IsHigh(char16_t unit) {
    return (unit & 0xFC00) == 0xD800;
}
bool IsLow(char16_t unit) {
    return (unit & 0xFC00) == 0xDC00;
}

constexpr char16_t kFirstWide = 0x80; // units below stand for themselves in a narrow leaf
constexpr char16_t kWindowSize = 0x80;

// Whether [base, base + kWindowSize) can hold a narrow leaf's units: above ASCII, clear of the
// surrogates (so a surrogate pair is never cut into two narrow leaves), within 16 bits.
bool IsValidWindow(char16_t base) {
    const unsigned last = base + kWindowSize - 1u;
    return base >= kFirstWide && last <= 0xFFFF && (last < 0xD800 || base > 0xDFFF);
}

// The window for the units in a narrow leaf, or nothing when they need a wide one.
std::optional<char16_t> WindowFor(std::u16string_view units) {
    // Masks rather than branches or selects, so that the compiler vectorises the loop.
    unsigned lowest = 0xFFFF;
    unsigned highest = 0;
    for (const unsigned unit : units) {
        const unsigned ascii = unit < kFirstWide;
        const unsigned low = unit | (0u - ascii);  // all ones for ASCII
        const unsigned high = unit & (ascii - 1u); // zero for ASCII
        lowest = low < lowest ? low : lowest;
        highest = high > highest ? high : highest;
    }
    if (highest == 0)
        return kFirstWide;
    // A window aligned to 128 keeps the leaves of one script on one window.
    for (const unsigned base : {lowest & ~(kWindowSize - 1u), lowest})
        if (IsValidWindow(static_cast<char16_t>(base)) && highest - base < kWindowSize)
            return static_cast<char16_t>(base);
    return std::nullopt;
}

// Calls visit with the leaf's units as a u8string_view or a u16string_view; a narrow leaf's bytes
// are its units only below 0x80, which still finds every line break.
template <typename Visit> decltype(auto) WithUnits(const Node &leaf, Visit visit) {
    if (leaf.wide.empty())
        return visit(std::u8string_view(leaf.narrow));
    return visit(std::u16string_view(leaf.wide));
}

// Tab, line feed, vertical tab, form feed, carriage return and space; false for every byte of a
// narrow leaf's window. Plain comparisons, so that the loops below vectorise.
bool IsAsciiSpace(unsigned unit) {
    return unit == 0x20 || unit - 0x09u < 5u;
}

// A narrow leaf's white space test: the ASCII one, unless its window holds white space too.
class NarrowSpaces {
public:
    explicit NarrowSpaces(char16_t windowBase) {
        for (unsigned byte = kFirstWide; byte < 0x100; ++byte)
            m_window[byte - kFirstWide] =
                counting::IsWhiteSpace(char16_t(windowBase + byte - kFirstWide));
        m_windowHasSpace =
            std::find(std::begin(m_window), std::end(m_window), true) != std::end(m_window);
    }
    bool windowHasSpace() const { return m_windowHasSpace; }
    bool operator()(unsigned byte) const {
        return byte < kFirstWide ? IsAsciiSpace(byte) : m_window[byte - kFirstWide];
    }

private:
    bool m_window[kWindowSize] = {};
    bool m_windowHasSpace = false;
};

template <typename Unit, typename IsSpace>
void CountWords(std::basic_string_view<Unit> units, IsSpace isSpace, Stats &stats) {
    std::size_t spaces = isSpace(units[0]);
    std::size_t starts = !isSpace(units[0]);
    for (std::size_t i = 1; i < units.size(); ++i) {
        const bool space = isSpace(units[i]);
        spaces += space;
        starts += !space & isSpace(units[i - 1]);
    }
    stats.spaces = spaces;
    stats.wordStarts = starts;
    stats.startsInWord = !isSpace(units.front());
    stats.endsInWord = !isSpace(units.back());
}

template <typename Unit>
Stats StatsOfUnits(std::basic_string_view<Unit> units, char16_t windowBase) {
    Stats stats;
    stats.units = units.size();
    if (units.empty())
        return stats;
    stats.lineBreaks = static_cast<std::size_t>(std::count(units.begin(), units.end(), kLineBreak));
    if constexpr (sizeof(Unit) > 1) {
        for (std::size_t i = 1; i < units.size(); ++i)
            stats.pairs += IsHigh(units[i - 1]) && IsLow(units[i]);
        stats.startsWithLow = IsLow(units.front());
        stats.endsWithHigh = IsHigh(units.back());
        CountWords(
            units, [](char16_t unit) { return counting::IsWhiteSpace(unit); }, stats);
    } else if (const NarrowSpaces spaces(windowBase); spaces.windowHasSpace()) {
        CountWords(units, spaces, stats);
    } else {
        CountWords(
            units, [](unsigned byte) { return IsAsciiSpace(byte); }, stats);
    }
    return stats;
}

Stats LeafStats(const Node &leaf, std::size_t from, std::size_t to) {
    return WithUnits(leaf, [&](auto units) {
        return StatsOfUnits(units.substr(from, to - from), leaf.windowBase);
    });
}

// Only the line breaks: finding a paragraph needs no words or spaces counted.
std::size_t LeafLineBreaks(const Node &leaf, std::size_t from, std::size_t to) {
    return WithUnits(leaf, [&](auto units) {
        return static_cast<std::size_t>(
            std::count(units.begin() + from, units.begin() + to, kLineBreak));
    });
}

bool SameStats(const Stats &a, const Stats &b) {
    return a.units == b.units && a.pairs == b.pairs && a.lineBreaks == b.lineBreaks &&
           a.spaces == b.spaces && a.wordStarts == b.wordStarts &&
           a.startsWithLow == b.startsWithLow && a.endsWithHigh == b.endsWithHigh &&
           a.startsInWord == b.startsInWord && a.endsInWord == b.endsInWord;
}

int Height(const NodePtr &node) {
    return node ? node->height : -1;
}

NodePtr Branch(NodePtr left, NodePtr right) {
    auto node = std::make_shared<Node>();
    node->stats = left->stats + right->stats;
    node->height = 1 + std::max(left->height, right->height);
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

NodePtr RotateLeft(const NodePtr &node) {
    const Node &right = *node->right;
    return Branch(Branch(node->left, right.left), right.right);
}

NodePtr RotateRight(const NodePtr &node) {
    const Node &left = *node->left;
    return Branch(left.left, Branch(left.right, node->right));
}

// Join when left is more than one level taller: walk down its right edge to a subtree about as
// tall as right, hang right there, and rebalance on the way back up.
NodePtr JoinRight(const NodePtr &left, const NodePtr &right) {
    const NodePtr &outer = left->left;
    const NodePtr &inner = left->right;
    if (Height(inner) <= Height(right) + 1) {
        NodePtr joined = Branch(inner, right);
        if (Height(joined) <= Height(outer) + 1)
            return Branch(outer, joined);
        return RotateLeft(Branch(outer, RotateRight(joined)));
    }
    NodePtr joined = JoinRight(inner, right);
    if (Height(joined) <= Height(outer) + 1)
        return Branch(outer, joined);
    return RotateLeft(Branch(outer, joined));
}

NodePtr JoinLeft(const NodePtr &left, const NodePtr &right) {
    const NodePtr &inner = right->left;
    const NodePtr &outer = right->right;
    if (Height(inner) <= Height(left) + 1) {
        NodePtr joined = Branch(left, inner);
        if (Height(joined) <= Height(outer) + 1)
            return Branch(joined, outer);
        return RotateRight(Branch(RotateLeft(joined), outer));
    }
    NodePtr joined = JoinLeft(left, inner);
    if (Height(joined) <= Height(outer) + 1)
        return Branch(joined, outer);
    return RotateRight(Branch(joined, outer));
}

NodePtr BuildRange(const std::vector<NodePtr> &leaves, std::size_t from, std::size_t to) {
    if (to - from == 1)
        return leaves[from];
    const std::size_t middle = from + (to - from) / 2;
    return Branch(BuildRange(leaves, from, middle), BuildRange(leaves, middle, to));
}

struct Checked {
    std::size_t leaves = 0;
    std::string fault;
};

void Check(const Node &node, std::size_t minLeaf, std::size_t maxLeaf, Checked &checked) {
    if (!checked.fault.empty())
        return;
    if (node.isLeaf()) {
        ++checked.leaves;
        const std::size_t size = node.wide.empty() ? node.narrow.size() : node.wide.size();
        if (!node.narrow.empty() && !node.wide.empty())
            checked.fault = "a leaf holds both narrow and wide units";
        else if (size > maxLeaf || size == 0)
            checked.fault = "leaf of " + std::to_string(size) + " units";
        else if (size < minLeaf)
            checked.fault = "small leaf of " + std::to_string(size) + " units";
        else if (!node.wide.empty() && WindowFor(node.wide))
            checked.fault = "a wide leaf could be narrow";
        else if (node.wide.empty() && !IsValidWindow(node.windowBase))
            checked.fault = "a narrow leaf's window is out of range";
        else if (!SameStats(LeafStats(node, 0, size), node.stats))
            checked.fault = "a leaf's sums are wrong";
        return;
    }
    if (!node.left || !node.right)
        checked.fault = "a branch lacks a child";
    else if (std::abs(node.left->height - node.right->height) > 1)
        checked.fault = "unbalanced branch";
    else if (node.height != 1 + std::max(node.left->height, node.right->height))
        checked.fault = "wrong height";
    else if (!SameStats(node.left->stats + node.right->stats, node.stats))
        checked.fault = "a branch's sums are wrong";
    if (checked.fault.empty()) {
        Check(*node.left, minLeaf, maxLeaf, checked);
        Check(*node.right, minLeaf, maxLeaf, checked);
    }
}

} // namespace

Stats operator+(const Stats &left, const Stats &right) {
    if (left.units == 0)
        return right;
    if (right.units == 0)
        return left;
    Stats sum;
    sum.units = left.units + right.units;
    sum.pairs = left.pairs + right.pairs + (left.endsWithHigh && right.startsWithLow);
    sum.lineBreaks = left.lineBreaks + right.lineBreaks;
    sum.spaces = left.spaces + right.spaces;
    sum.wordStarts = left.wordStarts + right.wordStarts - (left.endsInWord && right.startsInWord);
    sum.startsWithLow = left.startsWithLow;
    sum.endsWithHigh = right.endsWithHigh;
    sum.startsInWord = left.startsInWord;
    sum.endsInWord = right.endsInWord;
    return sum;
}

NodePtr MakeLeaf(std::u16string_view units) {
    if (units.empty())
        return nullptr;
    auto leaf = std::make_shared<Node>();
    if (const std::optional<char16_t> base = WindowFor(units)) {
        leaf->windowBase = *base;
        const char16_t shift = *base - kFirstWide;
        leaf->narrow.resize(units.size());
        std::transform(units.begin(), units.end(), leaf->narrow.begin(), [shift](char16_t unit) {
            return static_cast<char8_t>(unit < kFirstWide ? unit : unit - shift);
        });
    } else {
        leaf->wide = units;
    }
    leaf->stats = LeafStats(*leaf, 0, units.size());
    return leaf;
}

void CopyUnits(const Node &leaf, std::size_t from, std::size_t to, char16_t *out) {
    if (!leaf.wide.empty()) {
        std::copy_n(leaf.wide.data() + from, to - from, out);
        return;
    }
    const char16_t shift = leaf.windowBase - kFirstWide;
    std::transform(leaf.narrow.data() + from, leaf.narrow.data() + to, out, [shift](char8_t byte) {
        return static_cast<char16_t>(byte < kFirstWide ? byte : byte + shift);
    });
}

NodePtr BuildTree(const std::vector<NodePtr> &leaves) {
    return leaves.empty() ? nullptr : BuildRange(leaves, 0, leaves.size());
}

NodePtr Join(const NodePtr &left, const NodePtr &right) {
    if (!left)
        return right;
    if (!right)
        return left;
    if (left->height > right->height + 1)
        return JoinRight(left, right);
    if (right->height > left->height + 1)
        return JoinLeft(left, right);
    return Branch(left, right);
}

Split SplitAt(const NodePtr &root, std::size_t position) {
    if (root->isLeaf())
        return {nullptr, root, position, nullptr};
    const std::size_t leftUnits = root->left->stats.units;
    if (position < leftUnits) {
        Split split = SplitAt(root->left, position);
        split.after = Join(split.after, root->right);
        return split;
    }
    Split split = SplitAt(root->right, position - leftUnits);
    split.before = Join(root->left, split.before);
    return split;
}

Found LeafAt(const NodePtr &root, std::size_t position) {
    Found found{root, 0};
    while (!found.leaf->isLeaf()) {
        const std::size_t leftUnits = found.leaf->left->stats.units;
        if (position - found.start < leftUnits) {
            found.leaf = found.leaf->left;
        } else {
            found.start += leftUnits;
            found.leaf = found.leaf->right;
        }
    }
    return found;
}

NodePtr ReplaceLeafAt(const NodePtr &root, std::size_t position, NodePtr leaf) {
    if (root->isLeaf())
        return leaf;
    const std::size_t leftUnits = root->left->stats.units;
    if (position < leftUnits)
        return Branch(ReplaceLeafAt(root->left, position, std::move(leaf)), root->right);
    return Branch(root->left, ReplaceLeafAt(root->right, position - leftUnits, std::move(leaf)));
}

std::size_t Units(const NodePtr &node) {
    return node ? node->stats.units : 0;
}

Stats StatsOf(const NodePtr &root, std::size_t from, std::size_t to) {
    if (from >= to)
        return {};
    if (from == 0 && to == root->stats.units)
        return root->stats;
    if (root->isLeaf())
        return LeafStats(*root, from, to);
    const std::size_t leftUnits = root->left->stats.units;
    if (to <= leftUnits)
        return StatsOf(root->left, from, to);
    if (from >= leftUnits)
        return StatsOf(root->right, from - leftUnits, to - leftUnits);
    return StatsOf(root->left, from, leftUnits) + StatsOf(root->right, 0, to - leftUnits);
}

char16_t UnitAt(const NodePtr &root, std::size_t position) {
    if (position >= Units(root))
        throw std::out_of_range("text::TextBuffer::at");
    const Node *node = root.get();
    while (!node->isLeaf()) {
        const std::size_t leftUnits = node->left->stats.units;
        if (position < leftUnits) {
            node = node->left.get();
        } else {
            position -= leftUnits;
            node = node->right.get();
        }
    }
    char16_t unit = 0;
    CopyUnits(*node, position, position + 1, &unit);
    return unit;
}

void AppendText(const NodePtr &root, std::size_t from, std::size_t to, std::u16string &out) {
    if (from >= to)
        return;
    if (root->isLeaf()) {
        const std::size_t old = out.size();
        out.resize(old + (to - from));
        CopyUnits(*root, from, to, &out[old]);
        return;
    }
    const std::size_t leftUnits = root->left->stats.units;
    if (from < leftUnits)
        AppendText(root->left, from, std::min(to, leftUnits), out);
    if (to > leftUnits)
        AppendText(root->right, from > leftUnits ? from - leftUnits : 0, to - leftUnits, out);
}

std::size_t LineBreaksBefore(const NodePtr &root, std::size_t position) {
    std::size_t breaks = 0;
    const Node *node = root.get();
    while (node && position > 0) {
        if (position >= node->stats.units)
            return breaks + node->stats.lineBreaks;
        if (node->isLeaf())
            return breaks + LeafLineBreaks(*node, 0, position);
        const std::size_t leftUnits = node->left->stats.units;
        if (position < leftUnits) {
            node = node->left.get();
        } else {
            breaks += node->left->stats.lineBreaks;
            position -= leftUnits;
            node = node->right.get();
        }
    }
    return breaks;
}

std::size_t PositionAfterBreak(const NodePtr &root, std::size_t count) {
    if (count == 0)
        return 0;
    assert(count <= root->stats.lineBreaks);
    std::size_t position = 0;
    const Node *node = root.get();
    while (!node->isLeaf()) {
        const Stats &left = node->left->stats;
        if (count <= left.lineBreaks) {
            node = node->left.get();
        } else {
            count -= left.lineBreaks;
            position += left.units;
            node = node->right.get();
        }
    }
    return WithUnits(*node, [&](auto units) {
        std::size_t i = 0;
        for (;; ++i)
            if (units[i] == kLineBreak && --count == 0)
                break;
        return position + i + 1;
    });
}

std::string StructureFault(const NodePtr &root, std::size_t minLeaf, std::size_t maxLeaf) {
    if (!root)
        return {};
    Checked checked;
    Check(*root, 1, maxLeaf, checked);
    if (checked.fault.empty() && checked.leaves > 1)
        Check(*root, minLeaf, maxLeaf, checked);
    return checked.fault;
}

} // namespace text::rope
