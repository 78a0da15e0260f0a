#pragma once

// The undo steps of a TextBuffer. A step keeps the whole text before and after it as roots of the
// persistent tree, which share all but the edited paths, so taking a step of any size is O(1).

#include "Rope.h"
#include "TextBuffer.h"

#include <optional>
#include <vector>

namespace text {

class UndoHistory {
public:
    struct Step {
        rope::NodePtr before;
        rope::NodePtr after;
        Change change;
        Selection selectionBefore;
        Selection selectionAfter;
        EditKind kind = EditKind::Other;
    };

    // Records an edit, joining it to the open step where it continues that step, and drops the
    // steps that were undone. Only reserve() can throw, so call it first.
    void record(Step step) noexcept;
    // Makes room for one more step; strong guarantee.
    void reserve();

    void close() { m_open = false; }
    void clear();

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // The step to take back or again, now counted as taken; nullptr when there is none.
    const Step *undo();
    const Step *redo();

private:
    bool merge(const Step &step);

    std::vector<Step> m_steps;
    std::size_t m_done = 0; // steps [0, m_done) are applied
    bool m_open = false;    // the last step may still grow
};

} // namespace text
