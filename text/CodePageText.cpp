#include "CodePageText.h"

#include "DecodedPieces.h"
#include "LeafBuilder.h"
#include "Rope.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// A piece's bytes to leaves: no piece begins with the LF of a CR LF, so each is decoded apart.
LeafBuilder decodeStretch(CodePage page, std::size_t maxLeaf, std::string_view bytes) {
    static_assert(kLineBreak == u'\n', "an LF is stored as it comes");
    LeafBuilder leaves(maxLeaf);
    // Every code page here keeps ASCII's CR and LF, so the runs between CRs go through the table
    // as they are, and each CR is stored as an LF that swallows an LF right after it.
    // They are decoded straight into the leaves' pending units, a leaf's worth or so at a time.
    auto from = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto end = from + bytes.size();
    bool afterCr = false;
    while (from < end) {
        if (afterCr && *from == '\n')
            ++from;
        afterCr = false;
        std::size_t available = 0;
        char16_t *const units = leaves.space(available);
        const auto chunkEnd = from + std::min<std::size_t>(std::size_t(end - from), available);
        char16_t *out = units;
        while (from < chunkEnd) {
            const auto *cr = static_cast<const unsigned char *>(
                std::memchr(from, '\r', std::size_t(chunkEnd - from)));
            const auto runEnd = cr ? cr : chunkEnd;
            out = decodeCodePage(page, from, runEnd, out);
            from = runEnd;
            if (!cr)
                break;
            *out++ = kLineBreak;
            ++from;
            if (from == chunkEnd) {
                afterCr = true;
                break;
            }
            if (*from == '\n')
                ++from;
        }
        leaves.wrote(std::size_t(out - units));
    }
    return leaves;
}

} // namespace

CodePageText::CodePageText(CodePage page, std::size_t maxLeafUnits, std::size_t pieceBytes)
    : m_page(page), m_maxLeaf(std::max<std::size_t>(maxLeafUnits, 4)),
      m_pieceBytes(std::max<std::size_t>(pieceBytes, 1)) {}

CodePageText::~CodePageText() = default;

void CodePageText::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), m_pieceBytes + 1 - m_gathered.size());
        if (m_gathered.capacity() < m_pieceBytes + 1)
            m_gathered.reserve(m_pieceBytes + 1);
        m_gathered.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (m_gathered.size() <= m_pieceBytes)
            return;
        // A piece's worth, and the LF of a CR LF it would cut in two.
        std::size_t cut = m_pieceBytes;
        if (m_gathered[cut - 1] == '\r' && m_gathered[cut] == '\n')
            ++cut;
        if (!m_pieces)
            m_pieces = std::make_unique<DecodedPieces>(
                [page = m_page, maxLeaf = m_maxLeaf](std::string_view piece, bool &) {
                    return decodeStretch(page, maxLeaf, piece);
                },
                DecodedPieces::threadsWanted());
        std::string rest = m_gathered.substr(cut);
        m_gathered.resize(cut);
        m_pieces->add(std::move(m_gathered));
        m_gathered = std::move(rest);
    }
}

TextSnapshot CodePageText::finish() {
    std::unique_ptr<DecodedPieces> pieces = std::move(m_pieces);
    std::string last = std::move(m_gathered);
    m_gathered = std::string();
    if (!pieces)
        return TextSnapshot(rope::buildTree(decodeStretch(m_page, m_maxLeaf, last).finish()),
                            m_maxLeaf);
    if (!last.empty())
        pieces->add(std::move(last));
    LeafBuilder leaves(m_maxLeaf);
    pieces->joinInto(leaves);
    return TextSnapshot(rope::buildTree(leaves.finish()), m_maxLeaf);
}

} // namespace text
