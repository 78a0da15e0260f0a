// The wrap rules the layout takes from a few letters instead of shaping, on plain text with no
// font: how far a word reaches, where a line may wrap, and which typed letters leave the places
// to wrap as they were.

#include "layout/MemoWrap.h"

#include <QTest>

// Each test pairs a _data slot, which fills a table, with the slot of the same name, which Qt Test
// runs once for every row. The names must match, and the column names and types must agree with
// what QFETCH asks for.
class MemoWrapTest : public QObject {
    Q_OBJECT

private slots:
    void wordReach_data();
    void wordReach();
    void isWrapPlace_data();
    void isWrapPlace();
    void keepsWrapOpportunities_data();
    void keepsWrapOpportunities();
};

void MemoWrapTest::wordReach_data() {
    QTest::addColumn<QString>("text");
    // True says the text is all there is, so its end counts as an end; false says more may follow.
    // That alone turns the answer for "word" from 4 to -1.
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("reach"); // -1: the text is too short to tell

    const QString tail = QStringLiteral(" and more words after it");
    // The reach takes in the letter after the wrap place: four letters, the space and the n make
    // 6.
    QTest::newRow("a word, its space and the next letter") << "word next" << false << 6;
    QTest::newRow("a Cyrillic word") << QStringLiteral("слово другое") << false << 7;
    QTest::newRow("a word with nothing after it, all there is") << "word" << true << 4;
    QTest::newRow("a word with nothing after it yet") << "word" << false << -1;
    // Five units up to the hyphen and the k after it make 6. The tail matters: the next row has
    // the same word without it and expects -1.
    QTest::newRow("after a hyphen, with enough after it") << "well-known" + tail << false << 6;
    QTest::newRow("after a hyphen, too little after it")
        << QStringLiteral("well-known") << false << -1;
    // Lengths are in UTF-16 units: two for the emoji, two for the skin tone, then the space and
    // the n.
    QTest::newRow("an emoji and its skin tone stay whole")
        << QStringLiteral("👍🏽 next") + tail << false << 6;
    // The space between the numbers is no place to wrap, so the reach runs on through "12 34 " to
    // the a of the tail, 7 units.
    QTest::newRow("a number stays with the number after its space") << "12 34" + tail << false << 7;
    QTest::newRow("a run of Thai is taken to its end")
        << QStringLiteral("สวัสดีครับ") << true << int(QStringLiteral("สวัสดีครับ").size());
}

void MemoWrapTest::wordReach() {
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QFETCH(int, reach);
    // QCOMPARE wants both sides of one type, hence the cast of the table's int.
    QCOMPARE(MemoWrap::wordReach(text, whole), qsizetype(reach));
}

void MemoWrapTest::isWrapPlace_data() {
    QTest::addColumn<QString>("text");
    // The place lies before the unit at this index: 3 in "ab cd" is between the space and the c.
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("wraps");

    QTest::newRow("after a space") << "ab cd" << 3 << true;
    QTest::newRow("inside a word") << "abcd" << 2 << false;
    QTest::newRow("after a hyphen") << "ab-cd" << 3 << true;
    QTest::newRow("inside a run of Thai") << QStringLiteral("สวัสดี ครับ") << 2 << false;
}

void MemoWrapTest::isWrapPlace() {
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(bool, wraps);
    QCOMPARE(MemoWrap::isWrapPlace(text, at), wraps);
}

void MemoWrapTest::keepsWrapOpportunities_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("added");
    // The text right of the typed letters; before and after touched until added came between them.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("keeps");

    QTest::newRow("a letter inside a word") << "wor"
                                            << "d"
                                            << " next" << true;
    QTest::newRow("Cyrillic letters after a space")
        << QStringLiteral("слово ") << QStringLiteral("дру") << QString() << true;
    // The accent is a combining mark: once the e is typed, it belongs to the e and no longer
    // follows the space.
    QTest::newRow("a letter that joins the accent after it")
        << "x "
        << "e" << QStringLiteral("\u0301y") << false;
    QTest::newRow("a letter between an emoji and its skin tone")
        << QStringLiteral("👍") << "a" << QStringLiteral("🏽") << false;
}

void MemoWrapTest::keepsWrapOpportunities() {
    QFETCH(QString, before);
    QFETCH(QString, added);
    QFETCH(QString, after);
    QFETCH(bool, keeps);
    QCOMPARE(MemoWrap::keepsWrapOpportunities(before, added, after), keeps);
}

// No application object is made, as these rules need neither a font nor an event loop.
QTEST_APPLESS_MAIN(MemoWrapTest)
#include "MemoWrapTest.moc"
