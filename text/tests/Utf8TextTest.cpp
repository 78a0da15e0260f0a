#include "Utf8Text.h"
#include "FlatModel.h"
#include "TextBuffer.h"
#include "Utf16Text.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringDecoder>
#include <QTest>

// A text from another program reads the same however its transfer was cut, and as Qt reads it;
// so does one that another encoding's decoder hands on as UTF-16.
class Utf8TextTest : public QObject {
    Q_OBJECT

private slots:
    void readsAsQtDoesWhereverCut_data();
    void readsAsQtDoesWhereverCut();
    void crLfIsOneBreakWhereverBlocksFall();
    void longTextGoesInWhole();
    void piecesDecodedApartReadAsOne();
    void utf16BreaksReadTheSameWhereverCut();
};

namespace {

struct ReadText {
    std::u16string units;
    bool malformed = false;
    // Lets a test insert the decoded text into a buffer without going through a string; ReadByQt
    // leaves it empty.
    text::TextSnapshot snapshot;
};

// The cuts are ascending offsets into bytes. The same offset twice gives an empty append, and what
// follows the last cut goes in as a final one. Leaves get 8 units, so even a short row can span
// several.
ReadText Read(const QByteArray &bytes, const std::vector<qsizetype> &cuts,
              std::size_t pieceBytes = text::Utf8Text::kPieceBytes) {
    text::Utf8Text stored(8, pieceBytes);
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        stored.append(std::string_view(bytes.constData() + at, std::size_t(cut - at)));
        at = cut;
    }
    stored.append(std::string_view(bytes.constData() + at, std::size_t(bytes.size() - at)));
    const text::TextSnapshot snapshot = stored.finish();
    // malformed() is asked after finish(), because a sequence broken off at the end is known to be
    // unfinished only when nothing more can follow.
    return {snapshot.text(0, snapshot.size()), stored.malformed(), snapshot};
}

// The text as Qt reads it, its line breaks in their stored form, and whether Qt's decoder finds a
// byte that is not UTF-8, as a file's reader asks.
ReadText ReadByQt(const QByteArray &bytes) {
    const QString qt = QString::fromUtf8(bytes);
    // fromUtf8 replaces broken bytes without reporting them, so a second decoding supplies the
    // error flag. Stateless makes a sequence unfinished at the end count as an error instead of
    // being kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding is lazy: it runs when its QString is made.
    const QString decoded = decoder.decode(bytes);
    return {
        model::normalized({reinterpret_cast<const char16_t *>(qt.utf16()), std::size_t(qt.size())}),
        decoder.hasError(),
        {}};
}

QString Shown(std::u16string_view units) {
    QString out;
    for (const char16_t unit : units)
        out += unit >= 0x20 && unit < 0x7F
                   ? QString(QChar(unit))
                   : QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
    return out;
}

} // namespace

void Utf8TextTest::readsAsQtDoesWhereverCut_data() {
    // The rows hold bytes alone; the expected text and error flag come from Qt when the test runs.
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII and Cyrillic")
        << QByteArray("word \xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE");
    QTest::newRow("three and four bytes")
        << QByteArray("\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF");
    QTest::newRow("byte order mark at the start goes") << QByteArray("\xEF\xBB\xBFtext");
    QTest::newRow("byte order mark alone goes") << QByteArray("\xEF\xBB\xBF");
    // The literal is split because b is a hex digit and would become part of the escape before it.
    QTest::newRow("byte order mark later stays") << QByteArray("a\xEF\xBB\xBF"
                                                               "b");
    QTest::newRow("start of a byte order mark alone") << QByteArray("\xEF\xBB");
    QTest::newRow("overlong forms, a byte each")
        << QByteArray("\xC0\x80 \xC1\xBF \xE0\x80\x80 \xF0\x80\x80\x80");
    QTest::newRow("surrogates and beyond U+10FFFF")
        << QByteArray("\xED\xA0\x80 \xF4\x90\x80\x80 \xF5\x80");
    QTest::newRow("stray continuation bytes") << QByteArray("\x80\xBF"
                                                            "a\xBF");
    QTest::newRow("sequence broken by ASCII") << QByteArray("\xE2\x82"
                                                            "A\xF0\x9F"
                                                            "B");
    QTest::newRow("unfinished at the end") << QByteArray("ab\xF0\x9F\x98");
    QTest::newRow("noncharacters stay") << QByteArray("\xEF\xB7\x90\xEF\xBF\xBF");
    QTest::newRow("CR LF is one break, lone CR one") << QByteArray("a\r\nb\rc\r");
    QTest::newRow("CR CR LF LF") << QByteArray("\r\r\n\n");
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3);
    // Stored as 40 + 1 + 17 = 58 units, which need at least eight leaves of 8, with the two-byte
    // letter between the ASCII runs.
    QTest::newRow("long ASCII run") << QByteArray(40, 'x') + "\xD0\x96" + QByteArray(17, 'y');
}

void Utf8TextTest::readsAsQtDoesWhereverCut() {
    QFETCH(QByteArray, bytes);
    const ReadText qt = ReadByQt(bytes);
    const std::u16string &expected = qt.units;
    const bool malformed = qt.malformed;
    const auto check = [&](const std::vector<qsizetype> &cuts, const QString &how,
                           std::size_t pieceBytes = text::Utf8Text::kPieceBytes) {
        const ReadText read = Read(bytes, cuts, pieceBytes);
        QVERIFY2(read.units == expected,
                 qPrintable(how + QStringLiteral(": ") + Shown(read.units) +
                            QStringLiteral(" instead of ") + Shown(expected)));
        QVERIFY2(read.malformed == malformed, qPrintable(how + QStringLiteral(": malformed")));
    };
    check({}, QStringLiteral("whole"));
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
        for (qsizetype second = cut; second <= bytes.size(); ++second)
            check({cut, second}, QStringLiteral("cut at %1 and %2").arg(cut).arg(second));
    std::vector<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        everyByte.push_back(cut);
    check(everyByte, QStringLiteral("a byte a piece"));
    // Decoded on other threads in pieces of a few bytes, cut wherever a unit may begin; and all
    // on this thread, as X transfers are.
    for (const std::size_t pieceBytes : {std::size_t(1), std::size_t(2), std::size_t(3),
                                         std::size_t(5), text::Utf8Text::kOnThisThread}) {
        const QString pieces = QStringLiteral(", pieces of %1 bytes").arg(pieceBytes);
        check({}, QStringLiteral("whole") + pieces, pieceBytes);
        check(everyByte, QStringLiteral("a byte an append") + pieces, pieceBytes);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            check({cut}, QStringLiteral("cut at %1").arg(cut) + pieces, pieceBytes);
    }
}

// The bytes are decoded many at once where they are letters, and one by one around a CR: a CR LF
// stays one line break whichever byte of such a block its CR or its LF falls on.
void Utf8TextTest::crLfIsOneBreakWhereverBlocksFall() {
    const QByteArray letters = QStringLiteral("жжжжжжжжжжжжжжж").toUtf8();
    for (int lead = 0; lead < 80; ++lead) {
        const QByteArray bytes =
            QByteArray(lead, 'a') + letters + "x\r\n" + letters + QByteArray(80, 'b');
        const ReadText read = Read(bytes, {});
        const ReadText qt = ReadByQt(bytes);
        QVERIFY2(read.units == qt.units,
                 qPrintable(QStringLiteral("%1 bytes before: ").arg(lead) + Shown(read.units)));
    }
}

// A text of many leaves goes into the middle of another as its leaves, and the tree keeps its
// shape, its sums and its undo.
void Utf8TextTest::longTextGoesInWhole() {
    text::TextBuffer buffer(8);
    const std::u16string before = u"first line\nsecond line\nthird";
    buffer.replace(0, 0, before, text::EditKind::Other, {}, {});
    QByteArray bytes;
    // A line is stored as 11 units: five Cyrillic letters, a space, four letters and one LF. 200
    // lines make 2200 units, at least 275 leaves of 8.
    for (int i = 0; i < 200; ++i)
        bytes += "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE word\r\n";
    text::Utf8Text stored(8);
    stored.append(bytes.toStdString());
    const text::TextSnapshot inserted = stored.finish();
    const text::Change change = buffer.replace(5, 16, inserted, text::EditKind::Other, {}, {});

    QVERIFY(!stored.malformed());
    const QString qt = QString::fromUtf8(bytes);
    const std::u16string middle =
        model::normalized({reinterpret_cast<const char16_t *>(qt.utf16()), std::size_t(qt.size())});
    // The offset, the units removed and the units added. From 5 to 16 go the rest of the first
    // line, its break and the start of "second"; the added units are counted after CR LF has
    // become LF.
    QCOMPARE(change, (text::Change{5, 11, middle.size()}));
    QVERIFY(buffer.text() == before.substr(0, 5) + middle + before.substr(16));
    QCOMPARE(buffer.structureFault(), std::string());
    // The sums the tree holds after the insertion are compared with a fresh count over the flat
    // text.
    QCOMPARE(buffer.summary(), model::Summarize(buffer.text()));
    buffer.undo();
    QVERIFY(buffer.text() == before);
}

// Random texts of every kind of sequence, broken ones and CR LF pairs among them, read in random
// appends and pieces, read as Qt reads them whole, and their leaves keep the tree's shape.
void Utf8TextTest::piecesDecodedApartReadAsOne() {
    // Fragments can change meaning with their neighbours: E2 82 followed by 80 or BF is a complete
    // sequence, and CR followed by LF is one break. A cut between two of them must not alter that.
    static const char *const kFragments[] = {
        "a",           " ",        "word ",    "\r\n",         "\r",
        "\n",          "\xD0\x96", "\xD1\x8F", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\x80",        "\xBF",     "\xE2\x82", "\xF0\x9F",     "\xC0\x80",
        "\xED\xA0\x80"};
    // The fixed seed makes the 300 rounds the same in each run, so the round number in a message
    // is enough to find a failure again.
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int fragments = int(random.bounded(1200));
        for (int i = 0; i < fragments; ++i)
            bytes += kFragments[random.bounded(int(std::size(kFragments)))];
        std::vector<qsizetype> cuts;
        // The first cut is at 0, so a text that is not empty starts with an empty append; the
        // later cuts are 1 to 400 bytes apart.
        for (qsizetype at = 0; at < bytes.size(); at += 1 + random.bounded(400))
            cuts.push_back(at);
        const std::size_t pieceBytes = 1 + random.bounded(200);

        const ReadText read = Read(bytes, cuts, pieceBytes);
        text::TextBuffer buffer(8);
        buffer.replace(0, 0, read.snapshot, text::EditKind::Other, {}, {});

        const ReadText qt = ReadByQt(bytes);
        const QString how = QStringLiteral("round %1, %2 bytes in pieces of %3")
                                .arg(round)
                                .arg(bytes.size())
                                .arg(pieceBytes);
        QVERIFY2(read.units == qt.units, qPrintable(how));
        QVERIFY2(read.malformed == qt.malformed, qPrintable(how));
        QVERIFY2(buffer.structureFault().empty(),
                 qPrintable(how + QStringLiteral(": ") +
                            QString::fromStdString(buffer.structureFault())));
    }
}

// Every line break form, CR LF pairs cut in two among them, comes out as one stored break.
void Utf8TextTest::utf16BreaksReadTheSameWhereverCut() {
    // 14 units become 12, as the two CR LF pairs lose one each. The CR at the very end has nothing
    // after it and must still come out as a break.
    const std::u16string units = u"a\r\nb\rc\r\r\n\n\u2028d\u2029\r";
    const std::u16string expected = model::normalized(units);
    for (std::size_t cut = 0; cut <= units.size(); ++cut)
        for (std::size_t second = cut; second <= units.size(); ++second) {
            // With both cuts at 2, the first append ends in CR, the second is empty and the third
            // begins with LF. The empty one must not make that LF a break of its own.
            text::Utf16Text stored(4);
            stored.append(std::u16string_view(units).substr(0, cut));
            stored.append(std::u16string_view(units).substr(cut, second - cut));
            stored.append(std::u16string_view(units).substr(second));
            const text::TextSnapshot snapshot = stored.finish();
            QVERIFY2(snapshot.text(0, snapshot.size()) == expected,
                     qPrintable(QStringLiteral("cut at %1 and %2: ").arg(cut).arg(second) +
                                Shown(snapshot.text(0, snapshot.size()))));
        }
}

QTEST_APPLESS_MAIN(Utf8TextTest)
#include "Utf8TextTest.moc"
