#include "Rope.h"

#include "WhiteSpace.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <stdexcept>

namespace text::rope {

namespace {

// The top six bits decide: D800 to DBFF is the first half of a surrogate pair, DC00 to DFFF the
// second.
bool isHigh(char16_t unit) {
    return (unit & 0xFC00) == 0xD800;
}
bool isLow(char16_t unit) {
    return (unit & 0xFC00) == 0xDC00;
}

constexpr char16_t kFirstWide = 0x80; // units below stand for themselves in a narrow leaf
constexpr char16_t kWindowSize = 0x80;
constexpr char16_t kAsciiWindow = 0x100;

// Whether [base, base + kWindowSize) can hold a narrow leaf's units: above ASCII, clear of the
// surrogates (so a surrogate pair is never cut into two narrow leaves), within 16 bits.
bool isValidWindow(char16_t base) {
    const unsigned last = base + kWindowSize - 1u;
    return base >= kFirstWide && last <= 0xFFFF && (last < 0xD800 || base > 0xDFFF);
}

// Where the processor has AVX2, a copy of the function built for it is chosen at run time: its
// minimum and maximum of unsigned lanes of 16 bits, which SSE2 lacks, make the loop about seven
// times as fast.
#if defined(__x86_64__) && defined(__GNUC__)
#define TEXT_ALSO_FOR_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TEXT_ALSO_FOR_AVX2
#endif
// Inlined into each copy of its caller, so that the AVX2 copy runs it in 32 byte lanes too.
#define TEXT_IN_EACH_COPY inline __attribute__((always_inline))

// The window for the units in a narrow leaf, or nothing when they need a wide one.
TEXT_ALSO_FOR_AVX2 std::optional<char16_t> windowFor(std::u16string_view units) {
    // Masks rather than branches or selects, so that the compiler vectorises the loop.
    // In lanes of 16 bits, the units' own width.
    std::uint16_t lowest = 0xFFFF;
    std::uint16_t highest = 0;
    for (const char16_t unit : units) {
        const std::uint16_t ascii = unit < kFirstWide;
        const std::uint16_t low = unit | std::uint16_t(0u - ascii);  // all ones for ASCII
        const std::uint16_t high = unit & std::uint16_t(ascii - 1u); // zero for ASCII
        lowest = low < lowest ? low : lowest;
        highest = high > highest ? high : highest;
    }
    // A leaf of ASCII alone takes a window that holds no white space (Latin Extended-A), so its
    // words are counted as ASCII; Latin-1's window holds U+0085 and U+00A0.
    if (highest == 0)
        return kAsciiWindow;
    // A window aligned to 128 keeps the leaves of one script on one window.
    for (const unsigned base : {lowest & ~(kWindowSize - 1u), unsigned(lowest)})
        if (isValidWindow(static_cast<char16_t>(base)) && highest - base < kWindowSize)
            return static_cast<char16_t>(base);
    return std::nullopt;
}

// Calls visit with the leaf's units as a u8string_view or a u16string_view; a narrow leaf's bytes
// are its units only below 0x80, which still finds every line break.
template <typename Visit> decltype(auto) withUnits(const Node &leaf, Visit visit) {
    // An empty wide string is what marks a leaf as narrow. Both calls are compiled for every
    // visitor, so it must accept either view and return the same type for both.
    if (leaf.wide.empty())
        return visit(std::u8string_view(leaf.narrow));
    return visit(std::u16string_view(leaf.wide));
}

// Tab, line feed, vertical tab, form feed, carriage return and space; false for every byte of a
// narrow leaf's window. Plain comparisons, so that the loops below vectorise.
bool isAsciiSpace(unsigned unit) {
    // The subtraction is unsigned, so units below 0x09 wrap to huge values and fail, while 0x09 to
    // 0x0D become 0 to 4.
    return unit == 0x20 || unit - 0x09u < 5u;
}

// The same in a byte's width, which the loop over a narrow leaf's bytes vectorises in lanes of a
// byte.
bool isAsciiSpaceByte(char8_t byte) {
    // The subtraction happens in int, where 0x08 would give -1 and pass as less than 5; the cast
    // back to a byte turns it into 255.
    return (byte == 0x20) | (static_cast<std::uint8_t>(byte - 0x09) < 5);
}

// The white space units beyond ASCII, in order: a handful.
const std::vector<char16_t> &spacesBeyondAscii() {
    static const std::vector<char16_t> spaces = [] {
        std::vector<char16_t> found;
        for (unsigned unit = kFirstWide; unit <= 0xFFFF; ++unit)
            if (counting::isWhiteSpace(char16_t(unit)))
                found.push_back(char16_t(unit));
        return found;
    }();
    return spaces;
}

// A narrow leaf's white space test: the ASCII one, unless its window holds white space too.
class NarrowSpaces {
public:
    explicit NarrowSpaces(char16_t windowBase) {
        // Most windows hold none (a script's letters), and their leaves are told so without the
        // rule asked about each unit of the window.
        const std::vector<char16_t> &spaces = spacesBeyondAscii();
        m_windowHasSpace = std::any_of(spaces.begin(), spaces.end(), [&](char16_t space) {
            return space >= windowBase && space - windowBase < kWindowSize;
        });
        if (!m_windowHasSpace)
            return;
        for (unsigned byte = kFirstWide; byte < 0x100; ++byte)
            m_window[byte - kFirstWide] =
                counting::isWhiteSpace(char16_t(windowBase + byte - kFirstWide));
    }
    bool windowHasSpace() const { return m_windowHasSpace; }
    bool operator()(unsigned byte) const {
        return byte < kFirstWide ? isAsciiSpace(byte) : m_window[byte - kFirstWide];
    }

private:
    bool m_window[kWindowSize] = {};
    bool m_windowHasSpace = false;
};

// The loops below add up flags in runs whose sums fit a byte: lanes of one byte are the cheapest a
// vectorised loop can count in. A run of 224 is whole vectors of 16 or 32 lanes, with no tail
// counted a unit at a time.
constexpr std::size_t kByteRun = 224;

template <typename Unit, typename IsSpace>
TEXT_IN_EACH_COPY void countWords(std::basic_string_view<Unit> units, IsSpace isSpace,
                                  Stats &stats) {
    std::size_t spaces = isSpace(units[0]);
    std::size_t starts = !isSpace(units[0]);
    for (std::size_t from = 1; from < units.size(); from += kByteRun) {
        const std::size_t to = std::min(units.size(), from + kByteRun);
        std::uint8_t runSpaces = 0;
        std::uint8_t runStarts = 0;
        for (std::size_t i = from; i < to; ++i) {
            const bool space = isSpace(units[i]);
            runSpaces += space;
            runStarts += !space & isSpace(units[i - 1]);
        }
        spaces += runSpaces;
        starts += runStarts;
    }
    stats.spaces = spaces;
    stats.wordStarts = starts;
    stats.startsInWord = !isSpace(units.front());
    stats.endsInWord = !isSpace(units.back());
}

template <typename Unit>
TEXT_IN_EACH_COPY std::size_t countLineBreaks(std::basic_string_view<Unit> units) {
    std::size_t breaks = 0;
    for (std::size_t from = 0; from < units.size(); from += kByteRun) {
        const std::size_t to = std::min(units.size(), from + kByteRun);
        std::uint8_t run = 0;
        for (std::size_t i = from; i < to; ++i)
            run += units[i] == kLineBreak;
        breaks += run;
    }
    return breaks;
}

template <typename Unit>
TEXT_IN_EACH_COPY Stats statsOfUnits(std::basic_string_view<Unit> units, char16_t windowBase) {
    Stats stats;
    stats.units = units.size();
    if (units.empty())
        return stats;
    stats.lineBreaks = countLineBreaks(units);
    if constexpr (sizeof(Unit) > 1) {
        std::size_t pairs = 0;
        for (std::size_t i = 1; i < units.size(); ++i)
            pairs += isHigh(units[i - 1]) && isLow(units[i]);
        stats.pairs = pairs;
        stats.startsWithLow = isLow(units.front());
        stats.endsWithHigh = isHigh(units.back());
        countWords(
            units, [](char16_t unit) { return counting::isWhiteSpace(unit); }, stats);
    } else if (const NarrowSpaces spaces(windowBase); spaces.windowHasSpace()) {
        countWords(units, spaces, stats);
    } else {
        countWords(
            units, [](char8_t byte) { return isAsciiSpaceByte(byte); }, stats);
    }
    return stats;
}

TEXT_ALSO_FOR_AVX2 Stats leafStats(const Node &leaf, std::size_t from, std::size_t to) {
    // Not through withUnits: its lambda would not be inlined into the AVX2 copy.
    if (leaf.wide.empty())
        return statsOfUnits(std::u8string_view(leaf.narrow).substr(from, to - from),
                            leaf.windowBase);
    return statsOfUnits(std::u16string_view(leaf.wide).substr(from, to - from), leaf.windowBase);
}

// Only the line breaks: finding a paragraph needs no words or spaces counted.
std::size_t leafLineBreaks(const Node &leaf, std::size_t from, std::size_t to) {
    return withUnits(leaf, [&](auto units) {
        return static_cast<std::size_t>(
            std::count(units.begin() + from, units.begin() + to, kLineBreak));
    });
}

bool sameStats(const Stats &a, const Stats &b) {
    return a.units == b.units && a.pairs == b.pairs && a.lineBreaks == b.lineBreaks &&
           a.spaces == b.spaces && a.wordStarts == b.wordStarts &&
           a.startsWithLow == b.startsWithLow && a.endsWithHigh == b.endsWithHigh &&
           a.startsInWord == b.startsInWord && a.endsInWord == b.endsInWord;
}

int height(const NodePtr &node) {
    return node ? node->height : -1;
}

// Both children must exist. Their sums and heights are read before the pointers are moved away. It
// does not balance anything; callers pass children whose heights suit, or rotate the result.
NodePtr branch(NodePtr left, NodePtr right) {
    auto node = std::make_shared<Node>();
    node->stats = left->stats + right->stats;
    node->height = 1 + std::max(left->height, right->height);
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

// Turns a (b c) into (a b) c, which keeps the order of the text. New branches are made and a, b
// and c are shared, since existing nodes may belong to other trees. The right child must be a
// branch.
NodePtr rotateLeft(const NodePtr &node) {
    const Node &right = *node->right;
    return branch(branch(node->left, right.left), right.right);
}

NodePtr rotateRight(const NodePtr &node) {
    const Node &left = *node->left;
    return branch(left.left, branch(left.right, node->right));
}

// Join when left is more than one level taller: walk down its right edge to a subtree about as
// tall as right, hang right there, and rebalance on the way back up.
NodePtr joinRight(const NodePtr &left, const NodePtr &right) {
    const NodePtr &outer = left->left;
    const NodePtr &inner = left->right;
    // left is at least two levels taller than right and its children differ by at most one, so
    // here inner is as tall as right or one taller, and the two can share a branch.
    if (height(inner) <= height(right) + 1) {
        NodePtr joined = branch(inner, right);
        if (height(joined) <= height(outer) + 1)
            return branch(outer, joined);
        // Here joined is two levels taller than outer, and its weight is on inner, its left side,
        // so a single rotation would not balance it. With outer at 2, inner at 3 and right at 2,
        // joined is 4; the two rotations pair outer with inner's left part and inner's right part
        // with right, both of height 3.
        return rotateLeft(branch(outer, rotateRight(joined)));
    }
    NodePtr joined = joinRight(inner, right);
    if (height(joined) <= height(outer) + 1)
        return branch(outer, joined);
    // The recursion raises this side by at most one level, and when it does the extra height lies
    // on the right, so one rotation is enough.
    return rotateLeft(branch(outer, joined));
}

// The mirror image of joinRight(): it walks down the left edge of right until a subtree is about
// as tall as left, with the rotations reversed.
NodePtr joinLeft(const NodePtr &left, const NodePtr &right) {
    const NodePtr &inner = right->left;
    const NodePtr &outer = right->right;
    if (height(inner) <= height(left) + 1) {
        NodePtr joined = branch(left, inner);
        if (height(joined) <= height(outer) + 1)
            return branch(joined, outer);
        return rotateRight(branch(rotateLeft(joined), outer));
    }
    NodePtr joined = joinLeft(left, inner);
    if (height(joined) <= height(outer) + 1)
        return branch(joined, outer);
    return rotateRight(branch(joined, outer));
}

// Needs a non-empty range. The halves differ by at most one leaf, so their heights differ by at
// most one: 5 leaves split into 2 and 3, giving heights 1 and 2.
NodePtr buildRange(const std::vector<NodePtr> &leaves, std::size_t from, std::size_t to) {
    if (to - from == 1)
        return leaves[from];
    const std::size_t middle = from + (to - from) / 2;
    return branch(buildRange(leaves, from, middle), buildRange(leaves, middle, to));
}

// Carried through the whole recursion of check(); the first fault found is kept and stops the
// walk.
struct Checked {
    std::size_t leaves = 0;
    std::string fault;
};

void check(const Node &node, std::size_t minLeaf, std::size_t maxLeaf, Checked &checked) {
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
        else if (!node.wide.empty() && windowFor(node.wide))
            checked.fault = "a wide leaf could be narrow";
        else if (node.wide.empty() && !isValidWindow(node.windowBase))
            checked.fault = "a narrow leaf's window is out of range";
        else if (!sameStats(leafStats(node, 0, size), node.stats))
            checked.fault = "a leaf's sums are wrong";
        return;
    }
    // A missing child must be ruled out first, as the tests after it read both children.
    if (!node.left || !node.right)
        checked.fault = "a branch lacks a child";
    else if (std::abs(node.left->height - node.right->height) > 1)
        checked.fault = "unbalanced branch";
    else if (node.height != 1 + std::max(node.left->height, node.right->height))
        checked.fault = "wrong height";
    else if (!sameStats(node.left->stats + node.right->stats, node.stats))
        checked.fault = "a branch's sums are wrong";
    // Descends only from a sound branch, so neither pointer below is null.
    if (checked.fault.empty()) {
        check(*node.left, minLeaf, maxLeaf, checked);
        check(*node.right, minLeaf, maxLeaf, checked);
    }
}

} // namespace

// Order matters, since left's end meets right's beginning.
Stats operator+(const Stats &left, const Stats &right) {
    // An empty side has false flags, which would hide what the other side begins or ends with, so
    // the other is returned whole.
    if (left.units == 0)
        return right;
    if (right.units == 0)
        return left;
    Stats sum;
    sum.units = left.units + right.units;
    // A high surrogate ending left and a low one starting right were counted by neither side, so
    // the seam adds a pair.
    sum.pairs = left.pairs + right.pairs + (left.endsWithHigh && right.startsWithLow);
    sum.lineBreaks = left.lineBreaks + right.lineBreaks;
    sum.spaces = left.spaces + right.spaces;
    // A word cut by the seam was counted as a start on both sides: "foo" and "bar" give 1 + 1 - 1
    // = 1.
    sum.wordStarts = left.wordStarts + right.wordStarts - (left.endsInWord && right.startsInWord);
    sum.startsWithLow = left.startsWithLow;
    sum.endsWithHigh = right.endsWithHigh;
    sum.startsInWord = left.startsInWord;
    sum.endsInWord = right.endsInWord;
    return sum;
}

TEXT_ALSO_FOR_AVX2 NodePtr makeLeaf(std::u16string_view units) {
    if (units.empty())
        return nullptr;
    auto leaf = std::make_shared<Node>();
    if (const std::optional<char16_t> base = windowFor(units)) {
        leaf->windowBase = *base;
        const char16_t shift = *base - kFirstWide;
        leaf->narrow.resize(units.size());
        std::transform(units.begin(), units.end(), leaf->narrow.begin(), [shift](char16_t unit) {
            return static_cast<char8_t>(unit < kFirstWide ? unit : unit - shift);
        });
    } else {
        leaf->wide = units;
    }
    leaf->stats = leafStats(*leaf, 0, units.size());
    return leaf;
}

// out needs room for to - from units, and the range must lie within the leaf.
void copyUnits(const Node &leaf, std::size_t from, std::size_t to, char16_t *out) {
    if (!leaf.wide.empty()) {
        std::copy_n(leaf.wide.data() + from, to - from, out);
        return;
    }
    // Undoes the shift of makeLeaf(): byte 0xB1 with base 0x380 becomes 0xB1 + 0x300, which is
    // 0x3B1.
    const char16_t shift = leaf.windowBase - kFirstWide;
    std::transform(leaf.narrow.data() + from, leaf.narrow.data() + to, out, [shift](char8_t byte) {
        return static_cast<char16_t>(byte < kFirstWide ? byte : byte + shift);
    });
}

NodePtr buildTree(const std::vector<NodePtr> &leaves) {
    return leaves.empty() ? nullptr : buildRange(leaves, 0, leaves.size());
}

// An empty side returns the other tree itself, not a copy. Heights that differ by at most one need
// just a new root; otherwise the shorter tree is hung inside the taller one. Leaves are neither
// merged nor resized here.
NodePtr join(const NodePtr &left, const NodePtr &right) {
    if (!left)
        return right;
    if (!right)
        return left;
    if (left->height > right->height + 1)
        return joinRight(left, right);
    if (right->height > left->height + 1)
        return joinLeft(left, right);
    return branch(left, right);
}

Split splitAt(const NodePtr &root, std::size_t position) {
    if (root->isLeaf())
        return {nullptr, root, position, nullptr};
    const std::size_t leftUnits = root->left->stats.units;
    // A position on a boundary belongs to the leaf on its right. With leaves of 4 and 6 units,
    // position 4 gives the second leaf at offset 0, and position 10, the end, gives it at offset
    // 6.
    if (position < leftUnits) {
        Split split = splitAt(root->left, position);
        // On the way back up, each sibling passed on the right comes after everything gathered so
        // far; those passed on the left go in front of before in the same way.
        split.after = join(split.after, root->right);
        return split;
    }
    Split split = splitAt(root->right, position - leftUnits);
    split.before = join(root->left, split.before);
    return split;
}

Found leafAt(const NodePtr &root, std::size_t position) {
    Found found{root, 0};
    while (!found.leaf->isLeaf()) {
        const std::size_t leftUnits = found.leaf->left->stats.units;
        // start never exceeds position, because it grows only by left subtrees that position lies
        // beyond, so the subtraction cannot wrap.
        if (position - found.start < leftUnits) {
            found.leaf = found.leaf->left;
        } else {
            found.start += leftUnits;
            found.leaf = found.leaf->right;
        }
    }
    return found;
}

// Needs a non-null leaf, since branch() reads its sums and height. A leaf replaces a leaf, so
// heights stay the same and no rotation is needed, while the sums are added up afresh along the
// path.
NodePtr replaceLeafAt(const NodePtr &root, std::size_t position, NodePtr leaf) {
    if (root->isLeaf())
        return leaf;
    const std::size_t leftUnits = root->left->stats.units;
    if (position < leftUnits)
        return branch(replaceLeafAt(root->left, position, std::move(leaf)), root->right);
    return branch(root->left, replaceLeafAt(root->right, position - leftUnits, std::move(leaf)));
}

std::size_t units(const NodePtr &node) {
    return node ? node->stats.units : 0;
}

Stats statsOf(const NodePtr &root, std::size_t from, std::size_t to) {
    if (from >= to)
        return {};
    // Answers a wholly covered subtree from its cached sums. The recursion reaches this for
    // everything between the two ends of the range.
    if (from == 0 && to == root->stats.units)
        return root->stats;
    if (root->isLeaf())
        return leafStats(*root, from, to);
    const std::size_t leftUnits = root->left->stats.units;
    if (to <= leftUnits)
        return statsOf(root->left, from, to);
    if (from >= leftUnits)
        return statsOf(root->right, from - leftUnits, to - leftUnits);
    // With 4 units on the left, the range [2, 7) becomes [2, 4) there and [0, 3) on the right;
    // operator+ mends a pair or word cut between them.
    return statsOf(root->left, from, leftUnits) + statsOf(root->right, 0, to - leftUnits);
}

char16_t unitAt(const NodePtr &root, std::size_t position) {
    // units() is 0 for a null root, so the empty text throws here before the root is read.
    if (position >= units(root))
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
    copyUnits(*node, position, position + 1, &unit);
    return unit;
}

void appendText(const NodePtr &root, std::size_t from, std::size_t to, std::u16string &out) {
    if (from >= to)
        return;
    if (root->isLeaf()) {
        const std::size_t old = out.size();
        // Grows the string once per leaf, then decodes straight into the new space.
        out.resize(old + (to - from));
        copyUnits(*root, from, to, &out[old]);
        return;
    }
    const std::size_t leftUnits = root->left->stats.units;
    // Left before right keeps the text in order. Each side gets its part of the range in its own
    // positions, with from clamped to 0 when the range began on the left.
    if (from < leftUnits)
        appendText(root->left, from, std::min(to, leftUnits), out);
    if (to > leftUnits)
        appendText(root->right, from > leftUnits ? from - leftUnits : 0, to - leftUnits, out);
}

std::size_t lineBreaksBefore(const NodePtr &root, std::size_t position) {
    std::size_t breaks = 0;
    const Node *node = root.get();
    while (node && position > 0) {
        // A position at or past the end of this subtree takes its cached count, with no leaf
        // scanned.
        if (position >= node->stats.units)
            return breaks + node->stats.lineBreaks;
        if (node->isLeaf())
            return breaks + leafLineBreaks(*node, 0, position);
        const std::size_t leftUnits = node->left->stats.units;
        if (position < leftUnits) {
            node = node->left.get();
        } else {
            // The whole left subtree lies before position, so its breaks all count.
            breaks += node->left->stats.lineBreaks;
            position -= leftUnits;
            node = node->right.get();
        }
    }
    return breaks;
}

std::size_t positionAfterBreak(const NodePtr &root, std::size_t count) {
    if (count == 0)
        return 0;
    assert(count <= root->stats.lineBreaks);
    std::size_t position = 0;
    const Node *node = root.get();
    while (!node->isLeaf()) {
        const Stats &left = node->left->stats;
        // Equality goes left: if the left side has 3 breaks, the third is its last one, and the
        // fourth is the first on the right.
        if (count <= left.lineBreaks) {
            node = node->left.get();
        } else {
            count -= left.lineBreaks;
            position += left.units;
            node = node->right.get();
        }
    }
    return withUnits(*node, [&](auto units) {
        std::size_t i = 0;
        // The loop has no end test: the descent leaves count between 1 and this leaf's breaks,
        // provided count met the precondition. It is lowered only at a break, and the result is
        // one past the last one.
        for (;; ++i)
            if (units[i] == kLineBreak && --count == 0)
                break;
        return position + i + 1;
    });
}

std::string structureFault(const NodePtr &root, std::size_t minLeaf, std::size_t maxLeaf) {
    if (!root)
        return {};
    Checked checked;
    // The first pass allows any non-empty leaf and counts the leaves. Only when there is more than
    // one does the second pass apply minLeaf, because a lone leaf may be as short as the text.
    check(*root, 1, maxLeaf, checked);
    if (checked.fault.empty() && checked.leaves > 1)
        check(*root, minLeaf, maxLeaf, checked);
    return checked.fault;
}

} // namespace text::rope
