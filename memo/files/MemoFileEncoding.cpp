#include "MemoFileEncoding.h"

#include <QByteArray>
#include <QStringDecoder>

#include <uchardet.h>

#include <memory>
#include <type_traits>

namespace MemoFileEncoding {

namespace {

// Whether the start of the bytes may be UTF-8, so that a file that is not UTF-8 is seldom read
// through as UTF-8 for nothing. Cut after a byte below 0x80, which never lies inside a sequence.
bool startMayBeUtf8(QByteArrayView bytes) {
    constexpr qsizetype kLook = 64 * 1024;
    if (bytes.size() <= kLook)
        return true;
    qsizetype cut = kLook;
    while (cut > 0 && static_cast<unsigned char>(bytes[cut - 1]) >= 0x80)
        --cut;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding is done when its result is taken.
    const QString start = decoder.decode(bytes.first(cut));
    return !decoder.hasError();
}

// The single-byte Cyrillic encodings we read, by the names the detector gives them, which are
// Qt's too.
constexpr SingleByte kCyrillicEncodings[] = {{text::CodePage::Windows1251, "WINDOWS-1251"},
                                             {text::CodePage::Koi8R, "KOI8-R"},
                                             {text::CodePage::Cp866, "IBM866"}};

// The detector reads about 4 MB a second, so it is given the start of the file until that holds
// 32 KB of bytes beyond ASCII, far more than it needs to be sure, or the whole first piece for a
// file whose letters beyond ASCII are few.
QByteArrayView detectorSample(QByteArrayView start) {
    constexpr qsizetype kEnough = 32 * 1024;
    qsizetype beyondAscii = 0;
    for (qsizetype i = 0; i < start.size(); ++i) {
        beyondAscii += static_cast<unsigned char>(start[i]) >> 7;
        if (beyondAscii == kEnough)
            return start.first(i + 1);
    }
    return start;
}

} // namespace

StartEncoding startEncoding(QByteArrayView start) {
    if (start.startsWith("\xEF\xBB\xBF"))
        return StartEncoding::Utf8Marked;
    if (start.startsWith("\xFF\xFE"))
        return StartEncoding::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return StartEncoding::Utf16BE;
    return startMayBeUtf8(start) ? StartEncoding::Utf8Guess : StartEncoding::SingleByte;
}

const SingleByte *singleByteEncoding(QByteArrayView start) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    const QByteArrayView sample = detectorSample(start);
    if (uchardet_handle_data(detector.get(), sample.data(), std::size_t(sample.size())) != 0)
        return nullptr;
    uchardet_data_end(detector.get());
    const QByteArrayView named(uchardet_get_charset(detector.get()));
    for (const SingleByte &known : kCyrillicEncodings)
        if (named == known.name)
            return &known;
    return nullptr;
}

} // namespace MemoFileEncoding
