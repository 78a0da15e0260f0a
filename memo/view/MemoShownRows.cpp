/*
 * Remembers what each row last showed and compares it with what it should show now. textChanged()
 * shifts or drops the remembered rows, changed() lists those that differ or are unknown, and
 * painted() records a row once drawn.
 */
#include "MemoShownRows.h"

#include <algorithm>

void MemoShownRows::textChanged(const text::Change &change) {
    const std::size_t oldEnd = change.position + change.removed;
    const auto moved = [&](std::size_t position) {
        return position == MemoRow::kNone ? position : position - change.removed + change.added;
    };
    for (std::optional<MemoRow> &row : m_rows) {
        if (!row || row->start == MemoRow::kNone)
            continue;
        // An edit at 50 keeps a row ending at 48 and goes on to test one ending at 49.
        if (row->end + 1 < change.position)
            continue;
        if (row->start <= oldEnd + 1) {
            row.reset();
            continue;
        }
        row->start = moved(row->start);
        row->end = moved(row->end);
        row->caret = moved(row->caret);
        // An empty selection stays as it is, since shifted ends would make equal rows compare as
        // different.
        if (row->selectedFrom < row->selectedTo) {
            row->selectedFrom = moved(row->selectedFrom);
            row->selectedTo = moved(row->selectedTo);
        }
    }
}

std::vector<int> MemoShownRows::changed(const std::vector<MemoRow> &now) const {
    std::vector<int> rows;
    for (std::size_t index = 0; index < std::max(now.size(), m_rows.size()); ++index) {
        const bool same = index < now.size() && index < m_rows.size() && m_rows[index] &&
                          *m_rows[index] == now[index];
        if (!same)
            rows.push_back(int(index));
    }
    return rows;
}

void MemoShownRows::painted(int index, const MemoRow &row) {
    if (std::size_t(index) >= m_rows.size())
        m_rows.resize(std::size_t(index) + 1);
    m_rows[std::size_t(index)] = row;
}
