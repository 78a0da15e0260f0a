#include "MemoFileReading.h"

#include "CodePageText.h"
#include "MemoFileEncoding.h"
#include "Utf16Decode.h"
#include "Utf16Text.h"
#include "Utf8Text.h"
#include "common/MemoMemory.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using MemoFileEncoding::StartEncoding;

namespace {

MemoFileReading::PathKind kindOf(mode_t mode) {
    using Kind = MemoFileReading::PathKind;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISFIFO(mode))
        return Kind::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::Other;
}

MemoFileReading::Refusal openFailure(int error) {
    if (error == ENOENT)
        return MemoFileReading::Refusal::NotFound;
    if (error == EACCES || error == EPERM)
        return MemoFileReading::Refusal::NoAccess;
    return MemoFileReading::Refusal::Unreadable;
}

// Reads up to `size` bytes from `offset`; fewer only at the end of the file, -1 on a failure.
qint64 readAt(int fd, char *into, qint64 size, qint64 offset) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, std::size_t(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool hasNul(QByteArrayView bytes) {
    return std::memchr(bytes.data(), 0, std::size_t(bytes.size())) != nullptr;
}

} // namespace

struct MemoFileReading::Decoding {
    enum class Kind {
        Utf8,      // with its byte order mark: UTF-8 it must be
        Utf8Guess, // no mark, and the start reads as UTF-8: the rest may prove it is not
        Utf16,     // with its byte order mark
        CodePage,  // one of the single-byte encodings, which the detector named
        NulSearch, // the encoding could not be told; a NUL byte would make it no text at all
    };

    Decoding(std::size_t maxLeaf, qint64 piece)
        : maxLeaf(maxLeaf), piece(piece), bytes(new char[std::size_t(piece)]) {}

    std::size_t maxLeaf;
    qint64 piece;
    Kind kind = Kind::Utf8;
    std::optional<text::Utf8Text> utf8;
    text::ByteOrder order = text::ByteOrder::LittleEndian;
    std::optional<text::Utf16Text> units;
    std::optional<text::CodePageText> codePage;
    std::unique_ptr<char[]> bytes;
    // A piece's units, at most one a byte, and the first byte of a UTF-16 unit that a piece cut.
    std::unique_ptr<char16_t[]> decoded;
    std::optional<unsigned char> halfUnit;

    void readUtf16(text::ByteOrder inOrder) {
        order = inOrder;
        decoded.reset(new char16_t[std::size_t(piece) + 1]);
        units.emplace(maxLeaf);
        kind = Kind::Utf16;
    }
};

MemoFileReading::MemoFileReading(const QString &path, std::size_t maxLeafUnits,
                                 std::size_t pieceBytes)
    : m_name(QFileInfo(path).fileName()), m_maxLeaf(maxLeafUnits),
      m_piece(qint64(std::max<std::size_t>(pieceBytes, 4))) {
    open(path);
}

MemoFileReading::~MemoFileReading() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void MemoFileReading::open(const QString &path) {
    // Opened without waiting for a writer, as a pipe's open would; a regular file ignores it.
    m_fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0)
        return refuse(openFailure(errno));
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return refuse(openFailure(errno));
    if (!S_ISREG(status.st_mode))
        return refuse(Refusal::NotAFile, kindOf(status.st_mode));
    m_size = status.st_size;
    // All of it as one piece: the storage holds at most two bytes a unit, and a file gives at
    // most a unit a byte.
    if (!MemoMemory::roomForPiece(std::size_t(m_size)))
        return refuse(Refusal::NoMemory);
}

MemoFileReading::State MemoFileReading::step() {
    if (m_state != State::Reading)
        return m_state;
    try {
        if (!m_decoding) {
            m_decoding = std::make_unique<Decoding>(m_maxLeaf, m_piece);
            start();
        } else {
            decodeNext();
        }
        if (m_state == State::Reading && m_done == m_size)
            finish();
    } catch (const std::bad_alloc &) {
        refuse(Refusal::NoMemory);
    }
    return m_state;
}

bool MemoFileReading::readPiece(qint64 size) {
    const qint64 got = readAt(m_fd, m_decoding->bytes.get(), size, m_done);
    if (got < 0) {
        refuse(Refusal::Unreadable);
        return false;
    }
    if (got != size) {
        refuse(Refusal::Changed);
        return false;
    }
    m_done += got;
    m_read += got;
    return true;
}

namespace {

// The bytes of a piece the decoding is to take, the byte order mark left out.
QByteArrayView pieceOf(const char *bytes, qint64 size, qint64 skipped) {
    return QByteArrayView(bytes + skipped, size - skipped);
}

} // namespace

void MemoFileReading::start() {
    Decoding &d = *m_decoding;
    const qint64 first = std::min(m_size, m_piece);
    if (!readPiece(first))
        return;
    const QByteArrayView bytes(d.bytes.get(), first);
    const StartEncoding encoding = MemoFileEncoding::startEncoding(bytes);
    switch (encoding) {
    case StartEncoding::Utf8Marked:
        // The mark is the text's own to drop: a second one is text.
        d.kind = Decoding::Kind::Utf8;
        d.utf8.emplace(m_maxLeaf);
        break;
    case StartEncoding::Utf16LE:
    case StartEncoding::Utf16BE:
        // A last odd byte would be half a unit.
        if (m_size % 2 != 0)
            return refuseAsNoText();
        d.readUtf16(encoding == StartEncoding::Utf16LE ? text::ByteOrder::LittleEndian
                                                       : text::ByteOrder::BigEndian);
        break;
    case StartEncoding::Utf8Guess:
        d.kind = Decoding::Kind::Utf8Guess;
        d.utf8.emplace(m_maxLeaf);
        break;
    case StartEncoding::SingleByte:
        readAgainAsSingleByte();
        return;
    }
    // Utf8Text leaves a UTF-8 mark out itself; a UTF-16 one is left out here.
    const qint64 skipped = d.kind == Decoding::Kind::Utf16 ? 2 : 0;
    decodeBytes(pieceOf(d.bytes.get(), first, skipped));
}

void MemoFileReading::decodeNext() {
    const qint64 size = std::min(m_size - m_done, m_piece);
    if (!readPiece(size))
        return;
    decodeBytes(QByteArrayView(m_decoding->bytes.get(), size));
}

void MemoFileReading::decodeBytes(QByteArrayView bytes) {
    Decoding &d = *m_decoding;
    // A NUL byte is the mark of a binary file; text files have none. In UTF-16 it is half a unit.
    if (d.kind != Decoding::Kind::Utf16 && hasNul(bytes))
        return refuseAsNoText();
    switch (d.kind) {
    case Decoding::Kind::Utf8:
    case Decoding::Kind::Utf8Guess:
        d.utf8->append(std::string_view(bytes.data(), std::size_t(bytes.size())));
        if (d.utf8->malformed())
            notUtf8();
        return;
    case Decoding::Kind::Utf16: {
        const auto *from = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *end = from + bytes.size();
        char16_t *out = d.decoded.get();
        if (d.halfUnit && from < end) {
            const unsigned char unit[] = {*d.halfUnit, *from++};
            out = text::decodeUtf16(d.order, unit, 1, out);
            d.halfUnit.reset();
        }
        const std::size_t whole = std::size_t(end - from) / 2;
        out = text::decodeUtf16(d.order, from, whole, out);
        if (from + 2 * whole < end)
            d.halfUnit = end[-1];
        const std::u16string_view units(d.decoded.get(), std::size_t(out - d.decoded.get()));
        if (units.find(u'\0') != units.npos)
            return refuseAsNoText();
        d.units->append(units);
        return;
    }
    case Decoding::Kind::CodePage:
        d.codePage->append(std::string_view(bytes.data(), std::size_t(bytes.size())));
        return;
    case Decoding::Kind::NulSearch:
        return;
    }
}

void MemoFileReading::notUtf8() {
    if (m_decoding->kind == Decoding::Kind::Utf8)
        return refuseAsNoText();
    readAgainAsSingleByte();
}

// No byte order mark and not UTF-8: one of the single-byte encodings, if the detector is sure
// which from the file's start.
void MemoFileReading::readAgainAsSingleByte() {
    Decoding &d = *m_decoding;
    d.utf8.reset();
    m_done = 0;
    const qint64 first = std::min(m_size, m_piece);
    if (!readPiece(first))
        return;
    const QByteArrayView bytes(d.bytes.get(), first);
    if (hasNul(bytes))
        return refuseAsNoText();
    if (const MemoFileEncoding::SingleByte *encoding =
            MemoFileEncoding::singleByteEncoding(bytes)) {
        d.codePage.emplace(encoding->page, m_maxLeaf);
        d.kind = Decoding::Kind::CodePage;
        return decodeBytes(bytes);
    }
    // Whether it is a text in an encoding we cannot tell, or no text at all, a NUL byte in the
    // rest of the file decides.
    d.kind = Decoding::Kind::NulSearch;
}

void MemoFileReading::finish() {
    Decoding &d = *m_decoding;
    char more = 0;
    const qint64 after = readAt(m_fd, &more, 1, m_size);
    if (after != 0)
        return refuse(Refusal::Changed);
    switch (d.kind) {
    case Decoding::Kind::Utf8:
    case Decoding::Kind::Utf8Guess:
        m_text = d.utf8->finish();
        // The last bytes began a sequence and never finished it.
        if (d.utf8->malformed()) {
            m_text = {};
            return notUtf8();
        }
        break;
    case Decoding::Kind::Utf16:
        m_text = d.units->finish();
        break;
    case Decoding::Kind::CodePage:
        m_text = d.codePage->finish();
        break;
    case Decoding::Kind::NulSearch:
        return refuse(Refusal::EncodingUnknown);
    }
    m_decoding.reset();
    m_state = State::Read;
}

void MemoFileReading::refuse(Refusal why, PathKind kind) {
    m_why = {why, m_name, kind};
    m_state = State::Refused;
    m_decoding.reset();
    m_text = {};
}

void MemoFileReading::refuseAsNoText() {
    refuse(Refusal::NoText);
}

MemoFilesReading::MemoFilesReading(QStringList paths, std::size_t maxLeafUnits)
    : m_paths(std::move(paths)), m_maxLeaf(maxLeafUnits), m_joined(maxLeafUnits) {
    for (const QString &path : std::as_const(m_paths))
        m_sizes += QFileInfo(path).size();
}

MemoFilesReading::~MemoFilesReading() = default;

MemoFilesReading::State MemoFilesReading::step() {
    if (m_state != State::Reading)
        return m_state;
    try {
        if (!m_file) {
            if (m_paths.isEmpty()) {
                m_state = State::Read;
                return m_state;
            }
            m_file = std::make_unique<MemoFileReading>(m_paths.takeFirst(), m_maxLeaf);
        }
        const State state = m_file->step();
        if (state != State::Reading)
            m_readBefore += m_file->bytesRead();
        switch (state) {
        case State::Reading:
            break;
        case State::Refused:
            m_why = m_file->why();
            m_state = State::Refused;
            m_file.reset();
            break;
        case State::Read:
            // The texts join as their leaves, with no copy of them.
            m_joined.replace(m_joined.size(), m_joined.size(), m_file->text(),
                             text::EditKind::Other, {}, {});
            m_joined.clearHistory();
            m_sizesBefore += m_file->size();
            m_file.reset();
            if (m_paths.isEmpty())
                m_state = State::Read;
            break;
        }
    } catch (const std::bad_alloc &) {
        m_why = {MemoFileReading::Refusal::NoMemory, {}, {}};
        m_state = State::Refused;
        m_file.reset();
    }
    return m_state;
}

text::TextSnapshot MemoFilesReading::text() const {
    return m_joined.snapshot();
}

qint64 MemoFilesReading::bytesRead() const {
    return m_readBefore + (m_file ? m_file->bytesRead() : 0);
}

double MemoFilesReading::shareDone() const {
    const qint64 done = m_sizesBefore + (m_file ? m_file->bytesDone() : 0);
    // A file that grew since its size was taken is refused, but may be under way meanwhile.
    return m_sizes > 0 ? std::min(1.0, double(done) / double(m_sizes)) : 0.0;
}
