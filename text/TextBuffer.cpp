#include "TextBuffer.h"

#include "LeafBuilder.h"
#include "Normalize.h"
#include "Rope.h"
#include "UndoHistory.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace text {

namespace {

// Where the stored units of an edit's first and last leaf are taken from.
struct LeafPart {
    rope::NodePtr leaf;
    std::size_t from = 0;
    std::size_t to = 0;

    std::size_t size() const { return to - from; }
};

// A range read past the end stops at the end, and one that starts past it is an error, as
// std::u16string::substr has it.
std::size_t clampedEnd(std::size_t from, std::size_t to, std::size_t size) {
    if (from > size)
        throw std::out_of_range("text::TextBuffer: range starts past the end");
    return std::min(to, size);
}

// The tree around units [from, to): the whole leaves before and after them, and what is left of
// the first and the last leaf the range touches.
struct Cut {
    rope::NodePtr before;
    LeafPart head;
    LeafPart tail;
    rope::NodePtr after;
};

Cut cutAround(const rope::NodePtr &root, std::size_t from, std::size_t to) {
    Cut cut;
    if (!root)
        return cut;
    rope::Split first = rope::splitAt(root, from);
    const std::size_t start = rope::units(first.before);
    const std::size_t firstSize = rope::units(first.leaf);
    cut.before = std::move(first.before);
    cut.head = {first.leaf, 0, first.offset};
    if (to - start <= firstSize) {
        cut.tail = {first.leaf, to - start, firstSize};
        cut.after = std::move(first.after);
    } else {
        rope::Split last = rope::splitAt(first.after, to - start - firstSize);
        cut.tail = {last.leaf, last.offset, rope::units(last.leaf)};
        cut.after = std::move(last.after);
    }
    return cut;
}

void appendPart(LeafBuilder &builder, const LeafPart &part) {
    if (part.leaf)
        builder.append(*part.leaf, part.from, part.to);
}

// Stored text of two leaves or more between two parts of leaves: its leaves are taken as they
// are, but for its first and last, each cut again with the part beside it. Each of those holds at
// least a quarter of a leaf, so what they make is never too small.
rope::NodePtr framed(const LeafPart &head, const rope::NodePtr &stored, const LeafPart &tail,
                     std::size_t maxLeaf) {
    const rope::Split first = rope::splitAt(stored, 0);
    const rope::Split last = rope::splitAt(first.after, rope::units(first.after) - 1);
    LeafBuilder opening(maxLeaf);
    appendPart(opening, head);
    opening.append(*first.leaf, 0, rope::units(first.leaf));
    LeafBuilder closing(maxLeaf);
    closing.append(*last.leaf, 0, rope::units(last.leaf));
    appendPart(closing, tail);
    return rope::join(rope::join(rope::buildTree(opening.finish()), last.before),
                      rope::buildTree(closing.finish()));
}

std::u16string textOf(const rope::NodePtr &root, std::size_t from, std::size_t to) {
    to = clampedEnd(from, to, rope::units(root));
    std::u16string out;
    if (from >= to)
        return out;
    out.reserve(to - from);
    rope::appendText(root, from, to, out);
    return out;
}

} // namespace

struct TextBuffer::State {
    explicit State(std::size_t maxLeaf) : maxLeaf(std::max<std::size_t>(maxLeaf, 4)) {}

    // Every leaf but a lone one holds at least this many units, so a text of n units has
    // O(n / maxLeaf) leaves however it was edited.
    std::size_t minLeaf() const { return maxLeaf / 4; }

    void setRoot(rope::NodePtr next) noexcept {
        summary = next ? next->stats.summary() : Summary{};
        root = std::move(next);
    }

    rope::NodePtr replaced(std::size_t from, std::size_t to, std::u16string_view inserted) const;
    rope::NodePtr spliced(std::size_t from, std::size_t to, const TextSnapshot &inserted) const;
    Change record(rope::NodePtr next, std::size_t from, std::size_t to, EditKind kind,
                  Selection before, Selection after);

    std::size_t maxLeaf;
    rope::NodePtr root;
    Summary summary;
    UndoHistory history;
};

// The leaves before the edit and after it stay as they are. The units that the edit leaves of
// its first and last leaf, with the inserted text between them, become new leaves; when they are
// too few for a leaf, a neighbouring leaf joins them.
rope::NodePtr TextBuffer::State::replaced(std::size_t from, std::size_t to,
                                          std::u16string_view inserted) const {
    // Most edits stay inside one leaf and leave it no longer than a leaf may be: the leaf is then
    // rebuilt alone, on the path to it.
    if (root) {
        const auto [leaf, start] = rope::leafAt(root, from);
        const std::size_t size = rope::units(leaf);
        if (to - start <= size && size - (to - from) + inserted.size() <= maxLeaf) {
            LeafBuilder builder(maxLeaf);
            builder.append(*leaf, 0, from - start);
            builder.appendNormalized(inserted);
            builder.append(*leaf, to - start, size);
            std::vector<rope::NodePtr> leaves = builder.finish();
            if (leaves.empty() && root->isLeaf())
                return nullptr;
            if (leaves.size() == 1 && (rope::units(leaves.front()) >= minLeaf() || root->isLeaf()))
                return rope::replaceLeafAt(root, from, std::move(leaves.front()));
        }
    }
    auto [before, head, tail, after] = cutAround(root, from, to);

    // Normalising at most halves the text, so only a short text needs measuring.
    std::size_t middle =
        head.size() + tail.size() +
        (inserted.size() >= 2 * minLeaf() ? inserted.size() : normalizedSize(inserted));
    LeafPart pulledBefore;
    LeafPart pulledAfter;
    if (middle < minLeaf() && before) {
        rope::Split split = rope::splitAt(before, rope::units(before) - 1);
        pulledBefore = {split.leaf, 0, rope::units(split.leaf)};
        before = std::move(split.before);
        middle += pulledBefore.size();
    }
    if (middle < minLeaf() && after) {
        rope::Split split = rope::splitAt(after, 0);
        pulledAfter = {split.leaf, 0, rope::units(split.leaf)};
        after = std::move(split.after);
    }

    LeafBuilder builder(maxLeaf);
    appendPart(builder, pulledBefore);
    appendPart(builder, head);
    builder.appendNormalized(inserted);
    appendPart(builder, tail);
    appendPart(builder, pulledAfter);
    return rope::join(rope::join(before, rope::buildTree(builder.finish())), after);
}

// Stored text of two leaves or more goes in as its leaves; shorter text goes in as units.
rope::NodePtr TextBuffer::State::spliced(std::size_t from, std::size_t to,
                                         const TextSnapshot &inserted) const {
    const rope::NodePtr &stored = inserted.m_root;
    if (!stored || stored->isLeaf() || inserted.m_maxLeaf != maxLeaf)
        return replaced(from, to, inserted.text(0, inserted.size()));
    const Cut cut = cutAround(root, from, to);
    return rope::join(rope::join(cut.before, framed(cut.head, stored, cut.tail, maxLeaf)),
                      cut.after);
}

TextBuffer::TextBuffer() : TextBuffer(kDefaultMaxLeafUnits) {}
TextBuffer::TextBuffer(std::size_t maxLeafUnits) : m_state(std::make_unique<State>(maxLeafUnits)) {}
TextBuffer::~TextBuffer() = default;

std::size_t TextBuffer::maxLeafUnits() const {
    return m_state->maxLeaf;
}

const Summary &TextBuffer::summary() const {
    return m_state->summary;
}

Summary TextBuffer::summary(std::size_t from, std::size_t to) const {
    to = clampedEnd(from, to, size());
    if (from >= to)
        return {};
    return rope::statsOf(m_state->root, from, to).summary();
}

char16_t TextBuffer::at(std::size_t position) const {
    return rope::unitAt(m_state->root, position);
}

std::u16string TextBuffer::text(std::size_t from, std::size_t to) const {
    return textOf(m_state->root, from, to);
}

TextSnapshot TextBuffer::snapshot() const {
    return TextSnapshot(m_state->root, m_state->maxLeaf);
}

TextSnapshot::TextSnapshot(std::shared_ptr<const rope::Node> root, std::size_t maxLeaf)
    : m_root(std::move(root)), m_maxLeaf(maxLeaf) {}

std::size_t TextSnapshot::size() const {
    return rope::units(m_root);
}

std::u16string TextSnapshot::text(std::size_t from, std::size_t to) const {
    return textOf(m_root, from, to);
}

// The leaves inside the part are shared as they are; the leaves its ends cut go in with the whole
// leaf next to each.
TextSnapshot TextSnapshot::part(std::size_t from, std::size_t to) const {
    to = clampedEnd(from, to, size());
    const std::size_t maxLeaf = std::max<std::size_t>(m_maxLeaf, 4);
    if (from >= to)
        return TextSnapshot(nullptr, m_maxLeaf);
    // All of it, as Ctrl+A and a copy take it: the same tree.
    if (from == 0 && to == size())
        return *this;
    if (to - from < 2 * maxLeaf) {
        LeafBuilder builder(maxLeaf);
        builder.appendStored(text(from, to));
        return TextSnapshot(rope::buildTree(builder.finish()), m_maxLeaf);
    }
    // Apart by two leaves at least, so the two ends are in different leaves.
    const rope::Split first = rope::splitAt(m_root, from);
    const std::size_t afterFirst = rope::units(first.before) + rope::units(first.leaf);
    const rope::Split last = rope::splitAt(first.after, to - afterFirst);
    const LeafPart head{first.leaf, first.offset, rope::units(first.leaf)};
    const LeafPart tail{last.leaf, 0, last.offset};
    const rope::NodePtr &inside = last.before;
    if (!inside || inside->isLeaf()) {
        LeafBuilder builder(maxLeaf);
        appendPart(builder, head);
        if (inside)
            builder.append(*inside, 0, rope::units(inside));
        appendPart(builder, tail);
        return TextSnapshot(rope::buildTree(builder.finish()), m_maxLeaf);
    }
    return TextSnapshot(framed(head, inside, tail, maxLeaf), m_maxLeaf);
}

std::size_t TextBuffer::paragraphAt(std::size_t position) const {
    return rope::lineBreaksBefore(m_state->root, position);
}

std::size_t TextBuffer::paragraphStart(std::size_t paragraph) const {
    if (paragraph > summary().lineBreaks)
        return size();
    return rope::positionAfterBreak(m_state->root, paragraph);
}

std::size_t TextBuffer::paragraphEnd(std::size_t paragraph) const {
    if (paragraph >= summary().lineBreaks)
        return size();
    return rope::positionAfterBreak(m_state->root, paragraph + 1) - 1;
}

Change TextBuffer::replace(std::size_t from, std::size_t to, std::u16string_view inserted,
                           EditKind kind, Selection before, Selection after) {
    assert(from <= to && to <= size());
    // Everything that can throw comes first; what follows cannot fail.
    return m_state->record(m_state->replaced(from, to, inserted), from, to, kind, before, after);
}

Change TextBuffer::replace(std::size_t from, std::size_t to, const TextSnapshot &inserted,
                           EditKind kind, Selection before, Selection after) {
    assert(from <= to && to <= size());
    return m_state->record(m_state->spliced(from, to, inserted), from, to, kind, before, after);
}

Change TextBuffer::State::record(rope::NodePtr next, std::size_t from, std::size_t to,
                                 EditKind kind, Selection before, Selection after) {
    const Change change{from, to - from, rope::units(next) + (to - from) - summary.units};
    history.reserve();

    history.record({root, next, change, before, after, kind});
    setRoot(std::move(next));
    return change;
}

void TextBuffer::reset(std::u16string_view text) {
    LeafBuilder builder(m_state->maxLeaf);
    builder.appendNormalized(text);
    rope::NodePtr next = rope::buildTree(builder.finish());
    m_state->history.clear();
    m_state->setRoot(std::move(next));
}

void TextBuffer::closeUndoStep() {
    m_state->history.close();
}

bool TextBuffer::canUndo() const {
    return m_state->history.canUndo();
}
bool TextBuffer::canRedo() const {
    return m_state->history.canRedo();
}

std::optional<Restored> TextBuffer::undo() {
    const UndoHistory::Step *step = m_state->history.undo();
    if (!step)
        return std::nullopt;
    m_state->setRoot(step->before);
    const Change &c = step->change;
    return Restored{{c.position, c.added, c.removed}, step->selectionBefore};
}

std::optional<Restored> TextBuffer::redo() {
    const UndoHistory::Step *step = m_state->history.redo();
    if (!step)
        return std::nullopt;
    m_state->setRoot(step->after);
    return Restored{step->change, step->selectionAfter};
}

void TextBuffer::setUndoBudget(std::size_t units) {
    m_state->history.setBudget(units);
}

void TextBuffer::clearHistory() {
    m_state->history.clear();
}

std::size_t TextBuffer::unitsKeptForUndo() const {
    return m_state->history.weight();
}

std::string TextBuffer::structureFault() const {
    return rope::structureFault(m_state->root, m_state->minLeaf(), m_state->maxLeaf);
}

} // namespace text
