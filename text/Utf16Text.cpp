#include "Utf16Text.h"

#include "LeafBuilder.h"
#include "Rope.h"

#include <algorithm>

namespace text {

Utf16Text::Utf16Text(std::size_t maxLeafUnits)
    : m_maxLeaf(std::max<std::size_t>(maxLeafUnits, 4)),
      m_leaves(std::make_unique<LeafBuilder>(m_maxLeaf)) {}

Utf16Text::~Utf16Text() = default;

void Utf16Text::append(std::u16string_view units) {
    if (units.empty())
        return;
    // The CR went in as a line break of its own already.
    if (m_afterCr && units.front() == u'\n')
        units.remove_prefix(1);
    m_leaves->appendNormalized(units);
    m_afterCr = !units.empty() && units.back() == u'\r';
}

TextSnapshot Utf16Text::finish() {
    m_afterCr = false;
    return TextSnapshot(rope::buildTree(m_leaves->finish()), m_maxLeaf);
}

} // namespace text
