// CodePageText against Qt: arbitrary bytes in each of the Cyrillic code pages, cut into arbitrary
// pieces, read as Qt's decoder of that code page reads them and normalised, and the leaves keep
// the tree's shape; decoded on other threads too, in pieces of a few bytes.
//
// The input: one byte that picks the code page and seeds the cuts, then the bytes of the text.

#include "CodePageText.h"
#include "StoredAsQt.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <random>

namespace {

struct Page {
    text::CodePage page;
    const char *qtName;
};
constexpr Page kPages[] = {{text::CodePage::Windows1251, "WINDOWS-1251"},
                           {text::CodePage::Koi8R, "KOI8-R"},
                           {text::CodePage::Cp866, "IBM866"}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const Page &page = kPages[data[0] % 3];
    std::minstd_rand cuts(data[0]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Half the seeds decode past their first few bytes on other threads.
    const std::size_t pieceBytes =
        data[0] & 0x80 ? std::size_t(1) + data[0] % 32 : text::CodePageText::kPieceBytes;
    const std::size_t maxLeaf = 4 + data[0] % 64;
    text::CodePageText stored(page.page, maxLeaf, pieceBytes);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype piece = std::min<qsizetype>(bytes.size() - at, cuts() % 9);
        stored.append(std::string_view(bytes.constData() + at, std::size_t(piece)));
        at += piece;
    }
    const text::TextSnapshot text = stored.finish();

    QStringDecoder decoder(page.qtName);
    const QString qt = decoder.decode(bytes);
    if (decoder.hasError())
        std::abort();
    if (!storedAsQt(text, qt, maxLeaf))
        std::abort();
    return 0;
}
