#pragma once

// Where the pieces of long paragraphs start, in order. Kept in one sorted array rather than a
// tree: every edit moves all the starts after it, and a pass over an array moves hundreds of them
// in the time a tree takes to move a few.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

struct MemoBoundary {
    // Starts a stretch laid out on its own, far into a paragraph, not from the paragraph's start.
    bool anchor = false;
};

class MemoBoundaries {
public:
    using value_type = std::pair<std::size_t, MemoBoundary>;
    using iterator = std::vector<value_type>::iterator;

    iterator begin() { return m_starts.begin(); }
    iterator end() { return m_starts.end(); }
    bool empty() const { return m_starts.empty(); }
    std::size_t size() const { return m_starts.size(); }
    void clear() { m_starts.clear(); }

    iterator lower_bound(std::size_t at) {
        return std::lower_bound(
            m_starts.begin(), m_starts.end(), at,
            [](const value_type &start, std::size_t key) { return start.first < key; });
    }
    iterator upper_bound(std::size_t at) {
        return std::upper_bound(
            m_starts.begin(), m_starts.end(), at,
            [](std::size_t key, const value_type &start) { return key < start.first; });
    }
    iterator find(std::size_t at) {
        const auto found = lower_bound(at);
        return found != end() && found->first == at ? found : end();
    }
    // Adds a start unless there is one; tells whether it did.
    std::pair<iterator, bool> emplace(std::size_t at, MemoBoundary boundary) {
        const auto found = lower_bound(at);
        if (found != end() && found->first == at)
            return {found, false};
        return {m_starts.insert(found, {at, boundary}), true};
    }
    void insert_or_assign(std::size_t at, MemoBoundary boundary) {
        if (const auto [found, added] = emplace(at, boundary); !added)
            found->second = boundary;
    }
    iterator erase(iterator at) { return m_starts.erase(at); }
    void erase(std::size_t at) {
        if (const auto found = find(at); found != end())
            m_starts.erase(found);
    }
    iterator erase(iterator first, iterator last) { return m_starts.erase(first, last); }

    // Walks the starts in [first, last): keep(start) gives a start's new position, or nothing to
    // drop it. The order must stay as it was. Tells where the starts after them now are.
    template <typename Keep> iterator rewrite(iterator first, iterator last, Keep keep) {
        auto kept = first;
        for (auto start = first; start != last; ++start)
            if (const auto moved = keep(*start)) {
                *kept = {*moved, start->second};
                ++kept;
            }
        return m_starts.erase(kept, last);
    }
    // Moves the starts from first on by added units less removed ones.
    void shift(iterator first, std::size_t removed, std::size_t added) {
        for (; first != end(); ++first)
            first->first = first->first - removed + added;
    }

private:
    std::vector<value_type> m_starts;
};
