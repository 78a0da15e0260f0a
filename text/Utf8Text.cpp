#include "Utf8Text.h"

#include "DecodedPieces.h"
#include "Rope.h"
#include "Utf8Stream.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Whether a piece may begin with byte, which follows before: it begins a unit whatever came
// earlier, as no sequence goes on into a byte that is no continuation byte, unless it is the LF
// of a CR LF.
bool beginsPiece(unsigned char byte, unsigned char before) {
    return (byte & 0xC0) != 0x80 && !(byte == '\n' && before == '\r');
}

// A piece's leaves, its bytes decoded as a stretch of their own.
LeafBuilder decodePiece(std::size_t maxLeaf, std::string_view bytes, bool &malformed) {
    Utf8Stream stream(maxLeaf);
    stream.decode(bytes);
    stream.finish();
    malformed = stream.malformed();
    return std::move(stream.leaves());
}

} // namespace

Utf8Text::Utf8Text(std::size_t maxLeafUnits, std::size_t pieceBytes)
    : m_maxLeaf(std::max<std::size_t>(maxLeafUnits, 4)),
      m_pieceBytes(std::max<std::size_t>(pieceBytes, 1)),
      m_first(std::make_unique<Utf8Stream>(m_maxLeaf)) {}

Utf8Text::~Utf8Text() = default;

bool Utf8Text::malformed() const {
    return m_finishedMalformed || m_first->malformed() || (m_pieces && m_pieces->malformed());
}

void Utf8Text::append(std::string_view bytes) {
    if (!m_started && m_startSize == 0)
        m_finishedMalformed = false;
    if (!m_started)
        takeStart(bytes);
    if (!m_started)
        return;
    decodeFirst(bytes);
    if (!bytes.empty())
        gather(bytes);
}

void Utf8Text::takeStart(std::string_view &bytes) {
    const std::size_t take = std::min(bytes.size(), sizeof kByteOrderMark - m_startSize);
    std::memcpy(m_start + m_startSize, bytes.data(), take);
    m_startSize += take;
    bytes.remove_prefix(take);
    if (m_startSize < sizeof kByteOrderMark)
        return;
    m_started = true;
    if (std::memcmp(m_start, kByteOrderMark, sizeof kByteOrderMark) == 0)
        return;
    std::string_view start(reinterpret_cast<const char *>(m_start), m_startSize);
    decodeFirst(start);
    // A piece shorter than the start is no piece of the threads'.
    if (!start.empty())
        gather(start);
}

void Utf8Text::decodeFirst(std::string_view &bytes) {
    if (m_firstEnded || bytes.empty())
        return;
    std::size_t take = bytes.size();
    if (m_firstBytes >= m_pieceBytes || bytes.size() > m_pieceBytes - m_firstBytes) {
        std::size_t at = m_firstBytes >= m_pieceBytes ? 0 : m_pieceBytes - m_firstBytes;
        const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        while (at < bytes.size() && !beginsPiece(byteAt(at), at == 0 ? m_lastByte : byteAt(at - 1)))
            ++at;
        take = at;
        m_firstEnded = at < bytes.size();
    }
    m_first->decode(bytes.substr(0, take));
    m_firstBytes += take;
    if (take != 0)
        m_lastByte = static_cast<unsigned char>(bytes[take - 1]);
    bytes.remove_prefix(take);
    if (m_firstEnded)
        m_first->finish();
}

void Utf8Text::gather(std::string_view bytes) {
    if (!m_pieces)
        m_pieces = std::make_unique<DecodedPieces>(
            [maxLeaf = m_maxLeaf](std::string_view piece, bool &malformed) {
                return decodePiece(maxLeaf, piece, malformed);
            },
            DecodedPieces::threadsWanted());
    while (!bytes.empty()) {
        // Up to a piece's worth, or on to the end when a whole piece had no place to cut.
        const std::size_t want =
            m_gathered.size() < m_pieceBytes ? m_pieceBytes - m_gathered.size() : bytes.size();
        const std::size_t take = std::min(want, bytes.size());
        if (m_gathered.capacity() < m_pieceBytes)
            m_gathered.reserve(m_pieceBytes);
        m_gathered.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (m_gathered.size() < m_pieceBytes)
            return;
        // The last place a unit begins; the bytes searched before are not searched again.
        const auto byteAt = [&](std::size_t i) {
            return static_cast<unsigned char>(m_gathered[i]);
        };
        std::size_t cut = m_gathered.size() - 1;
        const std::size_t least = std::max<std::size_t>(m_searched, 1);
        while (cut >= least && !beginsPiece(byteAt(cut), byteAt(cut - 1)))
            --cut;
        if (cut < least) {
            m_searched = m_gathered.size();
            continue;
        }
        std::string rest = m_gathered.substr(cut);
        m_gathered.resize(cut);
        m_pieces->add(std::move(m_gathered));
        m_gathered = std::move(rest);
        m_searched = 0;
    }
}

TextSnapshot Utf8Text::finish() {
    try {
        if (!m_started) {
            // The whole of a text shorter than a byte order mark.
            std::string_view start(reinterpret_cast<const char *>(m_start), m_startSize);
            m_first->decode(start);
        }
        if (!m_firstEnded)
            m_first->finish();
        LeafBuilder &leaves = m_first->leaves();
        if (m_pieces) {
            if (!m_gathered.empty())
                m_pieces->add(std::move(m_gathered));
            m_pieces->joinInto(leaves);
        }
        const bool malformed = this->malformed();
        TextSnapshot text(rope::buildTree(leaves.finish()), m_maxLeaf);
        reset();
        m_finishedMalformed = malformed;
        return text;
    } catch (...) {
        reset();
        throw;
    }
}

void Utf8Text::reset() {
    m_startSize = 0;
    m_started = false;
    m_first = std::make_unique<Utf8Stream>(m_maxLeaf);
    m_firstBytes = 0;
    m_firstEnded = false;
    m_lastByte = 0;
    m_gathered = std::string();
    m_searched = 0;
    m_pieces.reset();
    m_finishedMalformed = false;
}

} // namespace text
