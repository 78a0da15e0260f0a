// The reader of dropped files on arbitrary bytes, read in pieces of an arbitrary size: never a
// crash, and the same text or the same refusal as the rules give when applied to the whole file
// at once, with Qt's decoders and the encoding detector on the same first piece.
//
// The input: one byte for the piece size, then the file's bytes.

#include "FlatModel.h"
#include "MemoFileText.h"

#include <QStringDecoder>

#include <uchardet.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Expected {
    QString text; // null when refused
    const char *refusal = nullptr;
};

const char kNoText[] = "не является текстом";
const char kUnsure[] = "кодировку";

Expected refused(const char *why) {
    return {QString(), why};
}

// All of the bytes in the encoding, or nothing when any is not of it or the text holds a NUL.
Expected decodedWhole(QByteArrayView bytes, const char *encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom |
                                         QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return refused(kNoText);
    if (text.isNull())
        text = QLatin1String("");
    return {text};
}

Expected expectedOf(const QByteArray &bytes, qsizetype piece) {
    const QByteArrayView first = QByteArrayView(bytes).first(std::min(bytes.size(), piece));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodedWhole(QByteArrayView(bytes).sliced(3), "UTF-8");
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        if (bytes.size() % 2 != 0)
            return refused(kNoText);
        return decodedWhole(QByteArrayView(bytes).sliced(2),
                            bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE");
    }
    // The start may be UTF-8 when it is short, or when its first 64 KB, cut before a byte of a
    // sequence, read as UTF-8.
    bool mayBeUtf8 = true;
    if (first.size() > 64 * 1024) {
        qsizetype cut = 64 * 1024;
        while (cut > 0 && static_cast<unsigned char>(first[cut - 1]) >= 0x80)
            --cut;
        QStringDecoder look(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString start = look.decode(first.first(cut));
        mayBeUtf8 = !look.hasError();
    }
    if (mayBeUtf8) {
        QStringDecoder whole(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = whole.decode(bytes);
        if (bytes.contains('\0'))
            return refused(kNoText);
        if (!whole.hasError())
            return {text.isNull() ? QLatin1String("") : text};
    }
    if (bytes.contains('\0'))
        return refused(kNoText);
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    uchardet_handle_data(detector.get(), first.data(), std::size_t(first.size()));
    uchardet_data_end(detector.get());
    const QByteArray encoding(uchardet_get_charset(detector.get()));
    for (const char *known : {"WINDOWS-1251", "KOI8-R", "IBM866"})
        if (encoding == known)
            return decodedWhole(bytes, known);
    return refused(kUnsure);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = 4 + data[0] * 4;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // A file in memory, read through its path as a dropped one is.
    const int fd = memfd_create("dropped", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
        std::abort();
    memo_file::FileReading reading(QStringLiteral("/proc/self/fd/%1").arg(fd), 4 + data[0] % 16,
                                   std::size_t(piece));
    while (reading.step() == memo_file::FileReading::State::Reading) {
    }
    close(fd);

    const Expected expected = expectedOf(bytes, piece);
    if (expected.text.isNull()) {
        if (reading.state() != memo_file::FileReading::State::Refused ||
            !reading.refusal().contains(QString::fromUtf8(expected.refusal)))
            std::abort();
        return 0;
    }
    if (reading.state() != memo_file::FileReading::State::Read)
        std::abort();
    const text::TextSnapshot text = reading.text();
    if (text.text(0, text.size()) !=
        model::normalized({reinterpret_cast<const char16_t *>(expected.text.utf16()),
                           std::size_t(expected.text.size())}))
        std::abort();
    return 0;
}
