// What the scroll bar needs without laying anything out: lines estimated from the text's counts.

#include "MemoLayout.h"

#include <algorithm>

double MemoLayout::estimatedLinesBefore(std::size_t position) const {
    position = std::min(position, m_buffer.size());
    const std::size_t breaks = m_buffer.paragraphAt(position);
    return double(position - breaks) / charactersPerLine() + double(breaks);
}

double MemoLayout::estimatedLines() const {
    const text::Summary &all = m_buffer.summary();
    return double(all.units - all.lineBreaks) / charactersPerLine() + double(all.lineBreaks) + 1;
}

bool MemoLayout::surelyFills(std::size_t position, int lines) const {
    // Eight times the average's count on every line: more than the narrowest letters fit.
    const double units = double(m_buffer.size() - std::min(position, m_buffer.size()));
    return units > 8 * charactersPerLine() * std::max(lines, 1);
}

std::size_t MemoLayout::positionAtEstimatedLine(double line) const {
    std::size_t low = 0;
    std::size_t high = m_buffer.size();
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (estimatedLinesBefore(middle) <= line)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}
