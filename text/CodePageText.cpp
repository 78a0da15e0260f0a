#include "CodePageText.h"

#include "LeafBuilder.h"
#include "Rope.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// The bytes decoded at once: their units stay in the cache on their way into the leaves.
constexpr std::size_t kChunk = 16 * 1024;

} // namespace

CodePageText::CodePageText(CodePage page, std::size_t maxLeafUnits)
    : m_page(page), m_maxLeaf(std::max<std::size_t>(maxLeafUnits, 4)),
      m_leaves(std::make_unique<LeafBuilder>(m_maxLeaf)) {}

CodePageText::~CodePageText() = default;

void CodePageText::append(std::string_view bytes) {
    static_assert(kLineBreak == u'\n', "an LF is stored as it comes");
    // Every code page here keeps ASCII's CR and LF, so the runs between CRs go through the table
    // as they are, and each CR is stored as an LF that swallows an LF right after it.
    char16_t units[kChunk];
    auto from = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto end = from + bytes.size();
    while (from < end) {
        if (m_afterCr && *from == '\n')
            ++from;
        m_afterCr = false;
        const auto chunkEnd = from + std::min<std::size_t>(std::size_t(end - from), kChunk);
        char16_t *out = units;
        while (from < chunkEnd) {
            const auto *cr = static_cast<const unsigned char *>(
                std::memchr(from, '\r', std::size_t(chunkEnd - from)));
            const auto runEnd = cr ? cr : chunkEnd;
            out = decodeCodePage(m_page, from, runEnd, out);
            from = runEnd;
            if (!cr)
                break;
            *out++ = kLineBreak;
            ++from;
            if (from == chunkEnd) {
                m_afterCr = true;
                break;
            }
            if (*from == '\n')
                ++from;
        }
        m_leaves->appendStored({units, std::size_t(out - units)});
    }
}

TextSnapshot CodePageText::finish() {
    m_afterCr = false;
    return TextSnapshot(rope::buildTree(m_leaves->finish()), m_maxLeaf);
}

} // namespace text
