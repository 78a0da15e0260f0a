#pragma once

// The text of a text box, with its undo history. Standard C++ only.
//
// The text is UTF-16. A line break is stored in one form, the single unit kLineBreak: every way a
// text brings one in (CR LF, lone CR, LF, U+2028, U+2029) becomes one. Positions are offsets in
// UTF-16 units of the stored text, so a line break is one unit wide.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace text {

inline constexpr char16_t kLineBreak = u'\n';

// What a stretch of the text holds.
struct Summary {
    std::size_t units = 0;      // UTF-16 units; a line break is one
    std::size_t codePoints = 0; // a surrogate pair counts one, every other unit one
    std::size_t lineBreaks = 0;
    std::size_t whiteSpace = 0; // code points with Unicode's White_Space property, breaks included
    std::size_t words = 0;      // runs of code points that are not white space

    friend bool operator==(const Summary &, const Summary &) = default;
};

// Units [position, position + removed) of the text before the edit became units
// [position, position + added) after it.
struct Change {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::size_t added = 0;

    friend bool operator==(const Change &, const Change &) = default;
};

// A caret with the other end of its selection; anchor == position is a caret alone.
struct Selection {
    std::size_t anchor = 0;
    std::size_t position = 0;

    // The selected range [from(), to()), whichever way it was made.
    std::size_t from() const { return std::min(anchor, position); }
    std::size_t to() const { return std::max(anchor, position); }
    bool empty() const { return anchor == position; }

    friend bool operator==(const Selection &, const Selection &) = default;
};

// How an edit joins the undo step before it. Consecutive edits of the same kind that continue
// each other (typing on at the end of what was typed, Backspace on to the left, Delete on in
// place) make one step, until closeUndoStep() is called. Every other edit is a step of its own.
enum class EditKind { Other, Typing, DeleteBackward, DeleteForward };

// What undo() or redo() did: the change to the text, and the selection to restore.
struct Restored {
    Change change;
    Selection selection;
};

// Every line break form turned into kLineBreak; nothing else changes (U+FDD0, NUL and other
// control characters stay as they are).
std::u16string normalized(std::u16string_view text);

namespace rope {
struct Node;
}

// The text as it stood when the snapshot was taken, whatever is edited after. It shares the
// buffer's storage, whose nodes never change, so taking one is O(1) and it holds on to no more
// than what later edits replace.
class TextSnapshot {
public:
    TextSnapshot() = default;

    std::size_t size() const;
    // Units [from, to), as TextBuffer::text(from, to) gives them.
    std::u16string text(std::size_t from, std::size_t to) const;
    // Units [from, to) as a snapshot of their own, sharing the leaves inside them with this one:
    // O(log n) and two leaves, however long the part. Ranges are taken as text(from, to) takes
    // them.
    TextSnapshot part(std::size_t from, std::size_t to) const;

private:
    friend class TextBuffer;
    friend class Utf8Text;
    friend class Utf16Text;
    friend class CodePageText;
    TextSnapshot(std::shared_ptr<const rope::Node> root, std::size_t maxLeaf);

    std::shared_ptr<const rope::Node> m_root;
    // The largest leaf of the storage it was cut for.
    std::size_t m_maxLeaf = 0;
};

class TextBuffer {
public:
    // 2 KB a leaf of narrow units, 4 KB of wide ones: a key typed copies and counts a leaf, about
    // what it would in a short text, and the tree's own nodes stay a small part of the text.
    // Smaller leaves make pasting a long text slower than its length alone would.
    static constexpr std::size_t kDefaultMaxLeafUnits = 2048;

    TextBuffer();
    // Leaves of at most maxLeafUnits units (at least 4); small leaves let tests build deep trees
    // from short texts.
    explicit TextBuffer(std::size_t maxLeafUnits);
    ~TextBuffer();
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;

    std::size_t maxLeafUnits() const;

    // The whole text's summary, O(1).
    const Summary &summary() const;
    std::size_t size() const { return summary().units; }
    bool empty() const { return size() == 0; }

    // The summary of units [from, to), O(log n). Here and in text(from, to), a range that runs
    // past the end stops there, and one that starts past it throws std::out_of_range.
    Summary summary(std::size_t from, std::size_t to) const;

    // Throws std::out_of_range past the end.
    char16_t at(std::size_t position) const;
    // Units [from, to), O(log n + to - from).
    std::u16string text(std::size_t from, std::size_t to) const;
    std::u16string text() const { return text(0, size()); }

    // The text as it is now, kept as it is through later edits.
    TextSnapshot snapshot() const;

    // Paragraphs are the stretches between line breaks, numbered from 0; there is always one
    // more paragraph than line breaks. Each lookup is O(log n).
    std::size_t paragraphCount() const { return summary().lineBreaks + 1; }
    std::size_t paragraphAt(std::size_t position) const;
    std::size_t paragraphStart(std::size_t paragraph) const;
    // Where the paragraph's line break stands, or size() for the last paragraph.
    std::size_t paragraphEnd(std::size_t paragraph) const;

    // Replaces units [from, to) by the text, normalised first, and records the edit for undo
    // with the selections before and after it. O(log n + inserted size).
    // Throws std::bad_alloc when memory runs out, and then nothing has changed.
    Change replace(std::size_t from, std::size_t to, std::u16string_view text, EditKind kind,
                   Selection before, Selection after);
    // The same with stored text, such as a Utf8Text made for leaves of this buffer's size: its
    // leaves are taken as they are, so the edit costs O(log n) however long the text is.
    Change replace(std::size_t from, std::size_t to, const TextSnapshot &text, EditKind kind,
                   Selection before, Selection after);

    // Replaces the whole text and forgets the undo history.
    void reset(std::u16string_view text);

    // The next edit starts a new undo step even if it would continue this one.
    void closeUndoStep();

    bool canUndo() const;
    bool canRedo() const;
    // Each is O(log n) whatever the step's size; nothing when there is no step to take.
    std::optional<Restored> undo();
    std::optional<Restored> redo();
    void clearHistory();
    // Units of text kept for undo alone before the oldest steps go, 256 MB unless set. The newest
    // step stays whatever its size.
    void setUndoBudget(std::size_t units);
    // Units of text the undo history may keep alive besides the text, as its budget counts them.
    std::size_t unitsKeptForUndo() const;

    // Empty while the storage keeps its shape; otherwise what is wrong. For tests.
    std::string structureFault() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace text
