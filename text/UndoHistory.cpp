/*
 * Keeps the steps in one vector split at m_done, with applied steps before it and undone ones
 * after. Undo and redo only move the split; recording cuts off the undone tail, extends or appends
 * a step, then trims the front to the budget.
 */
#include "UndoHistory.h"

#include <algorithm>

namespace text {

// Room is counted from m_done because record() first cuts the vector back to it: with capacity 4
// and 4 applied steps, this asks for 9.
void UndoHistory::reserve() {
    if (m_steps.capacity() <= m_done)
        m_steps.reserve(2 * m_done + 1);
}

void UndoHistory::record(Step step) noexcept {
    m_open = m_open && m_done == m_steps.size();
    for (std::size_t i = m_done; i < m_steps.size(); ++i)
        m_weight -= weight(m_steps[i].change);
    m_steps.resize(m_done); // never grows, so cannot throw
    const EditKind kind = step.kind;
    // Counted before merging, since a joined step weighs the sum of both edits.
    m_weight += weight(step.change);
    if (!merge(step))
        m_steps.push_back(std::move(step)); // reserve() left room
    m_done = m_steps.size();
    m_open = kind != EditKind::Other;
    dropOldest();
}

void UndoHistory::dropOldest() noexcept {
    std::size_t dropped = 0;
    while (m_weight > m_budget && m_steps.size() - dropped > 1) {
        m_weight -= weight(m_steps[dropped].change);
        ++dropped;
    }
    if (dropped == 0)
        return;
    // Moving shared pointers and plain values throws nothing.
    m_steps.erase(m_steps.begin(), m_steps.begin() + std::ptrdiff_t(dropped));
    m_done -= std::min(m_done, dropped);
}

bool UndoHistory::merge(const Step &step) {
    if (!m_open || step.kind == EditKind::Other || m_steps.empty() ||
        m_steps.back().kind != step.kind)
        return false;
    Step &last = m_steps.back();
    Change &merged = last.change;
    const Change &next = step.change;
    switch (step.kind) {
    case EditKind::Typing:
        if (next.removed != 0 || next.position != merged.position + merged.added)
            return false;
        merged.added += next.added;
        break;
    case EditKind::DeleteBackward:
        // Removing [4, 5) and then [3, 4) joins, as 3 + 1 is 4, leaving position 3 and removed 2.
        if (next.added != 0 || merged.added != 0 || next.position + next.removed != merged.position)
            return false;
        merged.position = next.position;
        merged.removed += next.removed;
        break;
    case EditKind::DeleteForward:
        if (next.added != 0 || merged.added != 0 || next.position != merged.position)
            return false;
        merged.removed += next.removed;
        break;
    case EditKind::Other:
        return false;
    }
    // The first edit's before and selectionBefore stay, so one undo takes back the whole run.
    last.after = step.after;
    last.selectionAfter = step.selectionAfter;
    return true;
}

void UndoHistory::clear() {
    m_steps.clear();
    m_weight = 0;
    m_done = 0;
    m_open = false;
}

const UndoHistory::Step *UndoHistory::undo() {
    if (!canUndo())
        return nullptr;
    m_open = false;
    // Points into m_steps, so it must be used before the next record() or clear().
    return &m_steps[--m_done];
}

const UndoHistory::Step *UndoHistory::redo() {
    if (!canRedo())
        return nullptr;
    m_open = false;
    return &m_steps[m_done++];
}

} // namespace text
