// How a file's encoding is told from its start: a byte order mark says it outright; a start that
// reads as UTF-8 is read as UTF-8 (the first 64 KB looked at, so a short file always is); and the
// rest is one of the Cyrillic code pages the detector is sure of, or none.

#include "files/MemoFileEncoding.h"

#include <QStringEncoder>
#include <QTest>

using MemoFileEncoding::StartEncoding;

Q_DECLARE_METATYPE(StartEncoding)

class MemoFileEncodingTest : public QObject {
    Q_OBJECT

private slots:
    void startEncoding_data();
    void startEncoding();
    void singleByteEncoding_data();
    void singleByteEncoding();
};

namespace {

const QString kParagraph = QStringLiteral(
    "Эта программа считает количество символов в тексте: вставьте его из Word или из браузера, "
    "и счётчик покажет число. Съешь же ещё этих мягких французских булок, да выпей чаю.\n");

QByteArray encoded(const char *encoding, const QString &text) {
    return QStringEncoder(encoding).encode(text);
}

} // namespace

void MemoFileEncodingTest::startEncoding_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<StartEncoding>("expected");

    const QByteArray cyrillic1251 = encoded("windows-1251", kParagraph.repeated(600));
    QVERIFY(cyrillic1251.size() > 64 * 1024);
    // 64 KB of ASCII, then a letter of two bytes cut by the 64 KB mark: the look stops before it.
    const QByteArray cutLetter = QByteArray(64 * 1024 - 1, 'a') + "\xD0\x96" + "b";

    QTest::newRow("a UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                                "abc")
                                  << StartEncoding::Utf8Marked;
    QTest::newRow("a UTF-16 LE mark") << QByteArray("\xFF\xFE"
                                                    "a\0",
                                                    4)
                                      << StartEncoding::Utf16LE;
    QTest::newRow("a UTF-16 BE mark") << QByteArray("\xFE\xFF\0a", 4) << StartEncoding::Utf16BE;
    QTest::newRow("nothing") << QByteArray() << StartEncoding::Utf8Guess;
    QTest::newRow("UTF-8 Cyrillic") << kParagraph.toUtf8() << StartEncoding::Utf8Guess;
    QTest::newRow("a short file is read as UTF-8 first, whatever it holds")
        << encoded("windows-1251", kParagraph) << StartEncoding::Utf8Guess;
    QTest::newRow("more than 64 KB of Windows-1251") << cyrillic1251 << StartEncoding::SingleByte;
    QTest::newRow("a letter cut by the end of the look") << cutLetter << StartEncoding::Utf8Guess;
    QTest::newRow("a broken sequence at the far end of the look")
        << QByteArray(64 * 1024 - 8, 'a') + "\xD0" + QByteArray(64 * 1024, 'b')
        << StartEncoding::SingleByte;
    QTest::newRow("a broken sequence within the look")
        << QByteArray(100, 'a') + "\xD0" + QByteArray(64 * 1024, 'b') << StartEncoding::SingleByte;
}

void MemoFileEncodingTest::startEncoding() {
    QFETCH(QByteArray, start);
    QFETCH(StartEncoding, expected);
    QCOMPARE(MemoFileEncoding::startEncoding(start), expected);
}

void MemoFileEncodingTest::singleByteEncoding_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("expected"); // empty: none, or unsure

    QTest::newRow("Windows-1251") << encoded("windows-1251", kParagraph)
                                  << QByteArray("WINDOWS-1251");
    QTest::newRow("KOI8-R") << encoded("KOI8-R", kParagraph) << QByteArray("KOI8-R");
    QTest::newRow("CP866") << encoded("IBM866", kParagraph) << QByteArray("IBM866");
    QTest::newRow("Windows-1251 far longer than the detector is given")
        << encoded("windows-1251", kParagraph.repeated(5000)) << QByteArray("WINDOWS-1251");
    QTest::newRow("Latin-1 is none of them")
        << QByteArray("caf\xe9 cr\xe8me br\xfbl\xe9") << QByteArray();
    QTest::newRow("a word too short to tell")
        << encoded("KOI8-R", QStringLiteral("Да")) << QByteArray();
}

void MemoFileEncodingTest::singleByteEncoding() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, expected);
    const MemoFileEncoding::SingleByte *encoding = MemoFileEncoding::singleByteEncoding(start);
    QCOMPARE(QByteArray(encoding ? encoding->name : nullptr), expected);
}

QTEST_APPLESS_MAIN(MemoFileEncodingTest)
#include "MemoFileEncodingTest.moc"
