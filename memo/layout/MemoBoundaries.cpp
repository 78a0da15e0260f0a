/*
 * Keeps three things in step: a sorted array of starts, a set of the stale ones, and at most one
 * line remembered before a stale start. Lookups are binary searches, and a new start goes in where
 * the search ended, so the array stays in order without sorting. Erasing a start or placing it
 * anew also clears its stale mark and any line remembered for it.
 */
#include "MemoBoundaries.h"

void MemoBoundaries::clear() {
    m_starts.clear();
    m_stale.clear();
    m_lineBeforeStale.reset();
}

MemoBoundaries::const_iterator MemoBoundaries::lower_bound(std::size_t at) const {
    return std::lower_bound(
        m_starts.begin(), m_starts.end(), at,
        [](const value_type &start, std::size_t key) { return start.first < key; });
}

// With starts at 10 and 20, asking for 10 gives 20 here but 10 from lower_bound.
MemoBoundaries::const_iterator MemoBoundaries::upper_bound(std::size_t at) const {
    return std::upper_bound(
        m_starts.begin(), m_starts.end(), at,
        [](std::size_t key, const value_type &start) { return key < start.first; });
}

MemoBoundaries::const_iterator MemoBoundaries::find(std::size_t at) const {
    const auto found = lower_bound(at);
    return found != end() && found->first == at ? found : end();
}

void MemoBoundaries::place(std::size_t at, bool anchor) {
    const auto found = lower_bound(at);
    if (found != end() && found->first == at)
        writable(found)->second.anchor = anchor;
    else
        m_starts.insert(found, {at, MemoBoundary{anchor}});
    unmarkStale(at);
}

bool MemoBoundaries::add(std::size_t at) {
    const auto found = lower_bound(at);
    if (found != end() && found->first == at)
        return false;
    m_starts.insert(found, {at, MemoBoundary{}});
    return true;
}

// An existing boundary is changed in place, so iterators stay valid; MemoLayout::joinAnchor goes
// on using its own after this call. Adding a new one may invalidate them.
void MemoBoundaries::makePlain(std::size_t at) {
    if (!add(at))
        writable(find(at))->second.anchor = false;
}

void MemoBoundaries::markStale(std::size_t at) {
    if (const auto found = find(at); found != end() && !found->second.anchor)
        m_stale.insert(at);
}

void MemoBoundaries::unmarkStale(std::size_t at) {
    m_stale.erase(at);
    if (m_lineBeforeStale && m_lineBeforeStale->boundary == at)
        m_lineBeforeStale.reset();
}

// Strictly after: with 10 and 20 stale, asking from 10 gives 20.
std::optional<std::size_t> MemoBoundaries::firstStaleAfter(std::size_t at) const {
    const auto found = m_stale.upper_bound(at);
    return found == m_stale.end() ? std::nullopt : std::optional<std::size_t>(*found);
}

// Silently ignored unless the boundary is already stale, so markStale must come first.
void MemoBoundaries::keepLineBeforeStale(LineBeforeStale line) {
    if (isStale(line.boundary) && line.lineStart < line.boundary)
        m_lineBeforeStale = line;
}

MemoBoundaries::const_iterator MemoBoundaries::erase(const_iterator at) {
    // Before the erase, while the iterator still points at the position to unmark.
    unmarkStale(at->first);
    return m_starts.erase(at);
}

void MemoBoundaries::erase(std::size_t at) {
    if (const auto found = find(at); found != end())
        erase(found);
}

MemoBoundaries::const_iterator MemoBoundaries::erase(const_iterator first, const_iterator last) {
    // The positions are read from the array, so the marks go before the range does.
    for (auto start = first; start != last; ++start)
        unmarkStale(start->first);
    return m_starts.erase(first, last);
}

std::string MemoBoundaries::fault() const {
    const auto at = [](std::size_t position) { return std::to_string(position); };
    for (auto start = begin(); start != end(); ++start)
        if (start != begin() && start->first <= std::prev(start)->first)
            return "boundary " + at(start->first) + " is not after " + at(std::prev(start)->first);
    // Looked at after the order, since find is a binary search and means nothing on an unsorted
    // array.
    for (const std::size_t stale : m_stale) {
        const auto found = find(stale);
        if (found == end())
            return "stale " + at(stale) + " is no boundary";
        if (found->second.anchor)
            return "stale " + at(stale) + " is an anchor";
    }
    if (m_lineBeforeStale && !isStale(m_lineBeforeStale->boundary))
        return "a line is kept before " + at(m_lineBeforeStale->boundary) + ", which is not stale";
    if (m_lineBeforeStale && m_lineBeforeStale->lineStart >= m_lineBeforeStale->boundary)
        return "the line kept before " + at(m_lineBeforeStale->boundary) + " starts at " +
               at(m_lineBeforeStale->lineStart);
    return {};
}
