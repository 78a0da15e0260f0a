#include "CodePageText.h"
#include "CodePages.h"
#include "FlatModel.h"
#include "Utf16Decode.h"
#include "Utf8Decode.h"
#include "Utf8Encode.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringDecoder>
#include <QTest>

#include <string>

// The decoders of the single-byte Cyrillic encodings and of UTF-16 read every byte as Qt's own
// decoders read it, so a file reads the same as it did through them; UTF-8's vector decodings
// give what its decoding a sequence at a time gives. The encoding to UTF-8 that serves our copies
// gives the bytes Qt's gives, either way.
class DecodersTest : public QObject {
    Q_OBJECT

private slots:
    void codePageReadsEveryByteAsQtDoes_data();
    void codePageReadsEveryByteAsQtDoes();
    void codePageTextReadsAsQtDoesWhereverCut();
    void utf8DecodingsAgreeWhereverCut();
    void utf16ReadsAsQtDoes_data();
    void utf16ReadsAsQtDoes();
    void utf8EncodingsGiveQtsBytes();
};

Q_DECLARE_METATYPE(text::CodePage)
Q_DECLARE_METATYPE(text::ByteOrder)

namespace {

std::u16string unitsOf(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

} // namespace

void DecodersTest::codePageReadsEveryByteAsQtDoes_data() {
    QTest::addColumn<text::CodePage>("page");
    QTest::addColumn<QByteArray>("qtName");
    QTest::newRow("Windows-1251") << text::CodePage::Windows1251 << QByteArray("WINDOWS-1251");
    QTest::newRow("KOI8-R") << text::CodePage::Koi8R << QByteArray("KOI8-R");
    QTest::newRow("CP866") << text::CodePage::Cp866 << QByteArray("IBM866");
}

void DecodersTest::codePageReadsEveryByteAsQtDoes() {
    QFETCH(text::CodePage, page);
    QFETCH(QByteArray, qtName);
    // Every byte, then each again in another order, and three more: read eight at a time, and
    // the bytes left after the last eight.
    QByteArray bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    for (int byte = 0; byte < 256; ++byte)
        bytes += char((byte * 37 + 11) % 256);
    bytes += "\x98\xC0\xFF";

    QStringDecoder qt(qtName.constData());
    QVERIFY(qt.isValid());
    const QString expected = qt.decode(bytes);
    QVERIFY(!qt.hasError());

    std::u16string units(std::size_t(bytes.size()), u'\0');
    const auto *from = reinterpret_cast<const unsigned char *>(bytes.constData());
    const char16_t *end = text::decodeCodePage(page, from, from + bytes.size(), units.data());
    QCOMPARE(end - units.data(), bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (units[std::size_t(i)] != expected[i].unicode())
            QFAIL(qPrintable(QStringLiteral("byte %1 gives U+%2, Qt's U+%3")
                                 .arg(uchar(bytes[i]), 2, 16, QLatin1Char('0'))
                                 .arg(int(units[std::size_t(i)]), 4, 16, QLatin1Char('0'))
                                 .arg(expected[i].unicode(), 4, 16, QLatin1Char('0'))));
    }
}

// Line breaks in every form, cut in two between appends, between pieces and at the end of what is
// decoded at once: the same stored text as Qt's decoding of the whole, its line breaks then
// normalised.
void DecodersTest::codePageTextReadsAsQtDoesWhereverCut() {
    const QByteArray breaks = "\xC0\r\nb\rc\r\r\n\n\xFF\r";
    // A CR as the last byte decoded at once, and its LF the first of the next bytes.
    const QByteArray chunkSeam = QByteArray(16 * 1024 - 1, '\xE0') + "\r\n\xE1\r";
    for (const QByteArray &bytes : {breaks, chunkSeam}) {
        const QString qt = QStringDecoder("WINDOWS-1251").decode(bytes);
        const std::u16string expected = model::normalized(unitsOf(qt));
        const std::size_t size = std::size_t(bytes.size());
        const std::size_t step = bytes.size() > 100 ? 4099 : 1;
        // Whole on the caller's thread, and in pieces of a few bytes on other threads.
        for (const std::size_t pieceBytes : {text::CodePageText::kPieceBytes, std::size_t(1),
                                             std::size_t(2), std::size_t(5), std::size_t(4096)})
            for (std::size_t cut = 0; cut <= size; cut += step)
                for (std::size_t second = cut; second <= size; second += step) {
                    text::CodePageText stored(text::CodePage::Windows1251, 4, pieceBytes);
                    const std::string_view all(bytes.constData(), size);
                    stored.append(all.substr(0, cut));
                    stored.append(all.substr(cut, second - cut));
                    stored.append(all.substr(second));
                    const text::TextSnapshot snapshot = stored.finish();
                    QVERIFY2(snapshot.text(0, snapshot.size()) == expected,
                             qPrintable(QStringLiteral("pieces of %1, cut at %2 and %3")
                                            .arg(pieceBytes)
                                            .arg(cut)
                                            .arg(second)));
                }
    }
}

namespace {

struct Utf8Decoded {
    std::u16string units;
    bool afterCr = false;
    bool malformed = false;
    std::size_t stopped = 0; // where the first decoding stopped, before a sequence still open
};

// The bytes decoded in two calls, cut at cut: the second goes on from where the first stopped.
Utf8Decoded decodeCutAt(text::Utf8Blocks blocks, const QByteArray &bytes, std::size_t cut) {
    const auto *from = reinterpret_cast<const unsigned char *>(bytes.constData());
    std::u16string units(std::size_t(bytes.size()) + 16, u'\0');
    char16_t *out = units.data();
    Utf8Decoded decoded;
    const unsigned char *stopped =
        text::decodeUtf8With(blocks, from, from + cut, out, decoded.afterCr, decoded.malformed);
    decoded.stopped = std::size_t(stopped - from);
    text::decodeUtf8With(blocks, stopped, from + bytes.size(), out, decoded.afterCr,
                         decoded.malformed);
    units.resize(std::size_t(out - units.data()));
    decoded.units = std::move(units);
    return decoded;
}

} // namespace

// Every way the processor has to decode UTF-8 gives what a sequence at a time gives, on texts of
// every kind of sequence, broken ones and line breaks among them, cut at every byte.
void DecodersTest::utf8DecodingsAgreeWhereverCut() {
    const QByteArray fragments[] = {"word ",
                                    "\xD0\xB6\xD0\xB8\xD0\xB2",
                                    "\r\n",
                                    "\r",
                                    "\n",
                                    "\xE2\x82\xAC",
                                    "\xE2\x80\xA8",
                                    "\xF0\x9F\x98\x80",
                                    "\x80",
                                    "\xC0\x80",
                                    "\xED\xA0\x80",
                                    "\xF4\x90\x80\x80",
                                    "\xE2\x82",
                                    "\xD0",
                                    QByteArray(40, 'a'),
                                    QStringLiteral("жжжжжжжжжжжжжжжжжжжж").toUtf8()};
    const auto widest = text::widestUtf8Blocks();
    std::vector<text::Utf8Blocks> ways = {text::Utf8Blocks::None};
    if (widest != text::Utf8Blocks::None)
        ways.push_back(text::Utf8Blocks::Sixteen);
    if (widest == text::Utf8Blocks::ThirtyTwo)
        ways.push_back(text::Utf8Blocks::ThirtyTwo);
    QRandomGenerator random(11);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        for (int piece = int(random.bounded(12)); piece > 0; --piece)
            bytes += fragments[random.bounded(int(std::size(fragments)))];
        const std::size_t size = std::size_t(bytes.size());
        const std::size_t step = size > 120 ? 7 : 1;
        for (std::size_t cut = 0; cut <= size; cut += step) {
            const Utf8Decoded reference = decodeCutAt(text::Utf8Blocks::None, bytes, cut);
            for (const text::Utf8Blocks way : ways) {
                const Utf8Decoded decoded = decodeCutAt(way, bytes, cut);
                const QString where =
                    QStringLiteral("round %1, way %2, cut at %3").arg(round).arg(int(way)).arg(cut);
                QVERIFY2(decoded.units == reference.units, qPrintable(where));
                QVERIFY2(decoded.stopped == reference.stopped, qPrintable(where));
                QVERIFY2(decoded.afterCr == reference.afterCr, qPrintable(where));
                QVERIFY2(decoded.malformed == reference.malformed, qPrintable(where));
            }
        }
    }
}

void DecodersTest::utf16ReadsAsQtDoes_data() {
    QTest::addColumn<text::ByteOrder>("order");
    QTest::addColumn<QByteArray>("qtName");
    QTest::newRow("little end first") << text::ByteOrder::LittleEndian << QByteArray("UTF-16LE");
    QTest::newRow("big end first") << text::ByteOrder::BigEndian << QByteArray("UTF-16BE");
}

void DecodersTest::utf16ReadsAsQtDoes() {
    QFETCH(text::ByteOrder, order);
    QFETCH(QByteArray, qtName);
    // Random units, surrogates alone and in pairs, byte order marks and NULs among them.
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes;
        const int units = int(random.bounded(40));
        for (int i = 0; i < units; ++i) {
            const char16_t kinds[] = {u'a', u'\u0416', 0xD83D, 0xDE00, u'\uFEFF', u'\0'};
            const std::size_t kind = random.bounded(quint32(std::size(kinds) + 1));
            const char16_t unit =
                kind < std::size(kinds) ? kinds[kind] : char16_t(random.bounded(0x10000));
            const char high = char(unit >> 8);
            const char low = char(unit & 0xFF);
            bytes.append(order == text::ByteOrder::LittleEndian ? low : high);
            bytes.append(order == text::ByteOrder::LittleEndian ? high : low);
        }
        QStringDecoder qt(qtName.constData(), QStringConverter::Flag::ConvertInitialBom);
        const QString expected = qt.decode(bytes);
        QVERIFY(!qt.hasError());
        std::u16string decoded(std::size_t(units), u'\0');
        const char16_t *end =
            text::decodeUtf16(order, reinterpret_cast<const unsigned char *>(bytes.constData()),
                              std::size_t(units), decoded.data());
        QCOMPARE(end - decoded.data(), units);
        QCOMPARE(decoded, unitsOf(expected));
    }
}

QTEST_APPLESS_MAIN(DecodersTest)
#include "DecodersTest.moc"

void DecodersTest::utf8EncodingsGiveQtsBytes() {
    // Runs of each kind, so that blocks of eight and sixteen units meet every mix and every seam:
    // ASCII, two-byte letters, three-byte ones, pairs, and surrogates alone, one last among them.
    const char16_t kinds[][3] = {{u'a', 0, 0},      {u'\u0416', 0, 0}, {u'\u07FF', 0, 0},
                                 {u'\u0080', 0, 0}, {u'\u20AC', 0, 0}, {0xD83D, 0xDE00, 0},
                                 {0xD83D, 0, 0},    {0xDE00, 0, 0},    {u'\n', 0, 0}};
    std::vector<text::Utf16Blocks> ways = {text::Utf16Blocks::None};
    if (text::widestUtf16Blocks() == text::Utf16Blocks::Eight)
        ways.push_back(text::Utf16Blocks::Eight);
    QRandomGenerator random(13);
    for (int round = 0; round < 400; ++round) {
        std::u16string units;
        for (int run = int(random.bounded(8)); run > 0; --run) {
            const auto &kind = kinds[random.bounded(int(std::size(kinds)))];
            for (int times = int(random.bounded(20)); times > 0; --times)
                for (const char16_t unit : kind)
                    if (unit)
                        units += unit;
        }
        // Every start, so that each unit comes at every place in a block.
        for (std::size_t from = 0; from <= units.size(); ++from) {
            const QStringView view(units.data() + from, qsizetype(units.size() - from));
            const QByteArray expected = view.toUtf8();
            for (const text::Utf16Blocks way : ways) {
                QByteArray bytes(view.size() * 3 + 16, '\0');
                bytes.truncate(qsizetype(text::encodeUtf8With(
                    way, units.data() + from, units.data() + units.size(), bytes.data())));
                QVERIFY2(bytes == expected, qPrintable(QStringLiteral("round %1, way %2, from %3")
                                                           .arg(round)
                                                           .arg(int(way))
                                                           .arg(from)));
            }
        }
    }
}
