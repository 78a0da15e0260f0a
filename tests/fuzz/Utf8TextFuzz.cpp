// Utf8Text against Qt: arbitrary bytes, cut into arbitrary pieces, read as QString::fromUtf8 reads
// them and normalised, and malformed exactly where Qt's decoder finds an error; decoded on other
// threads too, in pieces of a few bytes, whose leaves keep the tree's shape.
//
// The input: one byte that seeds the cuts and the sizes, then the bytes of the text.

#include "StoredAsQt.h"
#include "Utf8Text.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    std::minstd_rand cuts(data[0]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Half the seeds decode past their first few bytes on other threads.
    const std::size_t pieceBytes =
        data[0] & 0x80 ? std::size_t(1) + data[0] % 32 : text::Utf8Text::kPieceBytes;
    const std::size_t maxLeaf = 4 + data[0] % 64;
    text::Utf8Text stored(maxLeaf, pieceBytes);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype piece = std::min<qsizetype>(bytes.size() - at, cuts() % 9);
        stored.append(std::string_view(bytes.constData() + at, std::size_t(piece)));
        at += piece;
    }
    const text::TextSnapshot text = stored.finish();

    const QString qt = QString::fromUtf8(bytes);
    if (!storedAsQt(text, qt, maxLeaf))
        std::abort();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (stored.malformed() != decoder.hasError())
        std::abort();
    return 0;
}
