#pragma once

// A stretch of UTF-8 decoded into leaves as its bytes come, cut anywhere: what it keeps between
// two pieces is a sequence the last one ended inside, and whether its last unit came of a CR whose
// LF may follow. The byte order mark and the joining of stretches are the text's own business
// (Utf8Text).

#include "LeafBuilder.h"

#include <cstddef>
#include <string_view>

namespace text {

class Utf8Stream {
public:
    explicit Utf8Stream(std::size_t maxLeaf);

    // Throws std::bad_alloc when memory runs out; what came before stays.
    void decode(std::string_view bytes);
    // The stretch ends: an unfinished sequence left at its end becomes a U+FFFD for each of its
    // bytes, as Qt has it.
    void finish();
    // Whether a byte so far was not part of a well-formed sequence.
    bool malformed() const { return m_malformed; }
    LeafBuilder &leaves() { return m_leaves; }

private:
    LeafBuilder m_leaves;
    // The unfinished sequence at the end of the last piece.
    unsigned char m_carry[4] = {};
    std::size_t m_carrySize = 0;
    // The last unit stored came of a CR, so an LF that follows is part of the same line break.
    bool m_afterCr = false;
    bool m_malformed = false;
};

} // namespace text
