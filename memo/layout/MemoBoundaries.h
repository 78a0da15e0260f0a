#pragma once

// Where the pieces of long paragraphs start, which of those starts an edit may have moved off
// their line, and what is known of the line before the first such start.
//
// A boundary is a line start of its paragraph laid out whole, or an anchor: the start of a
// stretch far into a paragraph, laid out on its own. An edit before a boundary may move the
// line starts after it; the first boundary after the edit then becomes stale, to be checked by
// the next walk over it. The boundaries after a stale one hold once it does, since the walk to
// them passes it.
//
// The starts are kept in one sorted array rather than a tree: every edit moves all the starts
// after it, and a pass over an array moves hundreds of them in the time a tree takes to move a
// few.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct MemoBoundary {
    // Starts a stretch laid out on its own, far into a paragraph, not from the paragraph's start.
    bool anchor = false;
};

class MemoBoundaries {
public:
    using value_type = std::pair<std::size_t, MemoBoundary>;
    using const_iterator = std::vector<value_type>::const_iterator;

    // The line that ended at a stale boundary before the edit, as that edit's layout had it.
    // When the walk finds the same line ending there, the lines from there on are those from
    // before.
    struct LineBeforeStale {
        std::size_t boundary = 0;
        std::size_t lineStart = 0;
        bool rightToLeft = false;
    };

    const_iterator begin() const { return m_starts.begin(); }
    const_iterator end() const { return m_starts.end(); }
    bool empty() const { return m_starts.empty(); }
    std::size_t size() const { return m_starts.size(); }
    void clear();

    const_iterator lower_bound(std::size_t at) const;
    const_iterator upper_bound(std::size_t at) const;
    const_iterator find(std::size_t at) const;
    bool contains(std::size_t at) const { return find(at) != end(); }

    // A boundary known to start a line, or an anchor; either way not stale.
    void markLineStart(std::size_t at) { place(at, false); }
    void markAnchor(std::size_t at) { place(at, true); }
    // Adds a boundary, not stale, unless there is one; tells whether it did.
    bool add(std::size_t at);
    // A boundary that is no anchor, whether it was one or was there at all; stale if it was.
    void makePlain(std::size_t at);

    // Only a boundary that is no anchor can be stale; anything else is left as it is.
    void markStale(std::size_t at);
    // No longer stale, whatever comes of it; the line kept before it goes too.
    void unmarkStale(std::size_t at);
    bool isStale(std::size_t at) const { return m_stale.contains(at); }
    // The first stale boundary after a position.
    std::optional<std::size_t> firstStaleAfter(std::size_t at) const;

    const std::optional<LineBeforeStale> &lineBeforeStale() const { return m_lineBeforeStale; }
    // Only for a stale boundary; any other edit forgets it.
    void keepLineBeforeStale(LineBeforeStale line);
    void forgetLineBeforeStale() { m_lineBeforeStale.reset(); }

    const_iterator erase(const_iterator at);
    void erase(std::size_t at);
    const_iterator erase(const_iterator first, const_iterator last);

    // Moves the boundaries over an edit that took removed units out and put added ones in.
    // For the boundaries in [first, last), keep(boundary, stale) tells where one goes and
    // whether it is stale there, or nothing to drop it; their order must stay as it was. Those
    // from last on only move, and stay stale or not as they were. The line kept before a stale
    // boundary is forgotten.
    struct Moved {
        std::size_t at = 0;
        bool stale = false;
    };
    template <typename Keep>
    void moveOver(const_iterator first, const_iterator last, std::size_t removed, std::size_t added,
                  Keep keep);

    // What breaks the rules above, in words; empty when they all hold:
    // - the boundaries are in order, no two at one place;
    // - every stale position is a boundary, and no anchor;
    // - a line is kept before a stale boundary only, and starts before it.
    std::string fault() const;

private:
    void place(std::size_t at, bool anchor);
    std::vector<value_type>::iterator writable(const_iterator at) {
        return m_starts.begin() + (at - m_starts.cbegin());
    }

    std::vector<value_type> m_starts;
    std::set<std::size_t> m_stale;
    std::optional<LineBeforeStale> m_lineBeforeStale;
};

template <typename Keep>
void MemoBoundaries::moveOver(const_iterator first, const_iterator last, std::size_t removed,
                              std::size_t added, Keep keep) {
    m_lineBeforeStale.reset();
    if (first == end())
        return;
    const auto staleFrom = m_stale.lower_bound(first->first);
    const std::vector<std::size_t> wasStale(staleFrom, m_stale.end());
    m_stale.erase(staleFrom, m_stale.end());
    const auto stale = [&](std::size_t at) {
        return std::binary_search(wasStale.begin(), wasStale.end(), at);
    };
    auto kept = writable(first);
    const auto stop = writable(last);
    for (auto start = kept; start != stop; ++start)
        if (const std::optional<Moved> moved = keep(std::as_const(*start), stale(start->first))) {
            if (moved->stale && !start->second.anchor)
                m_stale.insert(m_stale.end(), moved->at);
            *kept = {moved->at, start->second};
            ++kept;
        }
    for (auto rest = m_starts.erase(kept, stop); rest != m_starts.end(); ++rest) {
        const std::size_t to = rest->first - removed + added;
        if (stale(rest->first))
            m_stale.insert(m_stale.end(), to);
        rest->first = to;
    }
}
