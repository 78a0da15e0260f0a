// The reader of dropped files on arbitrary bytes, read in pieces of an arbitrary size: never a
// crash, and the same text or the same reason for a refusal as the whole file decoded at once by
// Qt's decoder, in the encoding that the encoding functions name for the same first piece.
//
// The input: one byte for the piece size, then the file's bytes.

#include "FlatModel.h"
#include "files/MemoFileEncoding.h"
#include "files/MemoFileReading.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using MemoFileEncoding::StartEncoding;

struct Expected {
    QString text; // null when refused
    MemoFileReading::Refusal refusal = MemoFileReading::Refusal::None;
};

Expected refused(MemoFileReading::Refusal why) {
    return {QString(), why};
}

// All of the bytes in the encoding, or a refusal when any is not of it or the text holds a NUL.
Expected decodedWhole(QByteArrayView bytes, const char *encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom |
                                         QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return refused(MemoFileReading::Refusal::NoText);
    if (text.isNull())
        text = QLatin1String("");
    return {text};
}

Expected expectedOf(const QByteArray &bytes, qsizetype piece) {
    const QByteArrayView whole(bytes);
    const QByteArrayView first = whole.first(std::min(bytes.size(), piece));
    switch (MemoFileEncoding::startEncoding(first)) {
    case StartEncoding::Utf8Marked:
        return decodedWhole(whole.sliced(3), "UTF-8");
    case StartEncoding::Utf16LE:
    case StartEncoding::Utf16BE:
        if (bytes.size() % 2 != 0)
            return refused(MemoFileReading::Refusal::NoText);
        return decodedWhole(whole.sliced(2),
                            bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE");
    case StartEncoding::Utf8Guess:
        if (const Expected utf8 = decodedWhole(whole, "UTF-8"); !utf8.text.isNull())
            return utf8;
        break;
    case StartEncoding::SingleByte:
        break;
    }
    // Not UTF-8 after all: no text, or a single-byte encoding told from the first piece.
    if (bytes.contains('\0'))
        return refused(MemoFileReading::Refusal::NoText);
    const MemoFileEncoding::SingleByte *encoding = MemoFileEncoding::singleByteEncoding(first);
    if (!encoding)
        return refused(MemoFileReading::Refusal::EncodingUnknown);
    return decodedWhole(whole, encoding->name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    // Pieces of odd sizes too, so that one may cut a UTF-16 unit.
    const qsizetype piece = 4 + data[0] * 3;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // A file in memory, read through its path as a dropped one is.
    const int fd = memfd_create("dropped", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
        std::abort();
    MemoFileReading reading(QStringLiteral("/proc/self/fd/%1").arg(fd), 4 + data[0] % 16,
                            std::size_t(piece));
    while (reading.step() == MemoFileReading::State::Reading) {
    }
    close(fd);

    const Expected expected = expectedOf(bytes, piece);
    if (expected.text.isNull()) {
        if (reading.state() != MemoFileReading::State::Refused ||
            reading.why().reason != expected.refusal)
            std::abort();
        return 0;
    }
    if (reading.state() != MemoFileReading::State::Read)
        std::abort();
    const text::TextSnapshot text = reading.text();
    if (text.text(0, text.size()) !=
        model::normalized({reinterpret_cast<const char16_t *>(expected.text.utf16()),
                           std::size_t(expected.text.size())}))
        std::abort();
    return 0;
}
