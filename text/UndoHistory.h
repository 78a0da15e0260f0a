#pragma once

// The undo steps of a TextBuffer. A step keeps the whole text before and after it as roots of the
// persistent tree, which share all but the edited paths, so taking a step of any size is O(1).

#include "Rope.h"
#include "TextBuffer.h"

#include <cstddef>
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

    // Units of text the steps may keep alive after the text itself has moved on: once the steps
    // hold more, the oldest go, though the newest step always stays, however large.
    void setBudget(std::size_t units) { m_budget = units; }
    // Units of text the steps may keep alive, as the budget counts them.
    std::size_t weight() const { return m_weight; }

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // The step to take back or again, now counted as taken; nullptr when there is none.
    const Step *undo();
    const Step *redo();

private:
    bool merge(const Step &step);
    // What a step may keep alive: the text it took out and the text it put in.
    static std::size_t weight(const Change &change) { return change.removed + change.added; }
    void dropOldest() noexcept;

    std::vector<Step> m_steps;
    std::size_t m_weight = 0;                                           // of every step in m_steps
    std::size_t m_budget = (std::size_t{256} << 20) / sizeof(char16_t); // 256 MB
    std::size_t m_done = 0; // steps [0, m_done) are applied
    bool m_open = false;    // the last step may still grow
};

} // namespace text
