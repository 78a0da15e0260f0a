// The text box's layout of long paragraphs: the pieces it shapes tile every paragraph, stay
// bounded, are cut where a line may wrap when there is such a place, and never split a character;
// walking the visual lines down and back up again meets the same lines; keys typed into a long
// paragraph shape only a few lines, which wrap as they would in the text shaped afresh; and on a
// run of letters too long to shape whole, no keystroke, jump or paint takes long.

#include "MemoLayout.h"
#include "TMemo.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <functional>

#include <vector>

namespace {

std::u16string repeated(std::u16string_view unit, qsizetype times) {
    return QString::fromStdU16String(std::u16string(unit)).repeated(times).toStdU16String();
}

std::vector<std::size_t> lineStarts(MemoLayout &layout) {
    std::vector<std::size_t> starts;
    std::optional<MemoLine> line = layout.lineAt(0);
    for (; line; line = layout.next(*line))
        starts.push_back(layout.lineStart(*line));
    return starts;
}

} // namespace

class MemoLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void piecesTileEachParagraph_data();
    void piecesTileEachParagraph();
    void linesWalkBothWays();
    void typingShapesFewLinesAndKeepsTheWrap_data();
    void typingShapesFewLinesAndKeepsTheWrap();
    void longRunStaysInstant();
};

void MemoLayoutTest::piecesTileEachParagraph_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cutsAtSpaces");
    const auto add = [](const char *name, const std::u16string &text, bool cutsAtSpaces) {
        QTest::newRow(name) << QString::fromStdU16String(text) << cutsAtSpaces;
    };
    add("words in one paragraph", repeated(u"lorem ipsum dolor ", 2000), true);
    add("a run of letters with no space", repeated(u"abcdefghij", 3000), false);
    add("emoji with no space", u"x" + repeated(u"😀", 9000), false);
    add("accented letters with no space", u"x" + repeated(u"e\u0301", 9000), false);
    add("paragraphs short and long",
        u"short\n" + repeated(u"word ", 3000) + u"\n\n" + repeated(u"x", 7000) + u"\nend", false);
    add("a short paragraph stays whole", u"just a line", true);
}

void MemoLayoutTest::piecesTileEachParagraph() {
    QFETCH(QString, text);
    QFETCH(bool, cutsAtSpaces);
    text::TextBuffer buffer;
    buffer.reset(text.toStdU16String());
    MemoLayout layout(buffer);
    layout.setFont(QFont());
    layout.setWidth(300);

    std::size_t position = 0;
    while (position <= buffer.size()) {
        const MemoPiece piece = layout.pieceAt(position);
        QCOMPARE(piece.start, position);
        QVERIFY(piece.end - piece.start <= MemoLayout::kPieceUnits + MemoLayout::kCutWindow);
        // The same piece is found from anywhere inside it.
        QCOMPARE(layout.pieceAt(piece.end == piece.start ? piece.start : piece.end - 1), piece);
        QCOMPARE(layout.pieceAt((piece.start + piece.end) / 2), piece);
        if (piece.end == buffer.size())
            break;
        if (buffer.at(piece.end) == text::kLineBreak) {
            position = piece.end + 1;
            continue;
        }
        // A cut inside a paragraph.
        const QChar before = buffer.at(piece.end - 1);
        const QChar after = buffer.at(piece.end);
        QVERIFY2(!(before.isHighSurrogate() && after.isLowSurrogate()), "a pair is split");
        QVERIFY2(after.category() != QChar::Mark_NonSpacing, "a mark is cut from its letter");
        if (cutsAtSpaces)
            QCOMPARE(before, QLatin1Char(' '));
        position = piece.end;
    }
}

void MemoLayoutTest::linesWalkBothWays() {
    text::TextBuffer buffer;
    buffer.reset(u"first\n" + repeated(u"word ", 1500) + repeated(u"z", 5000) + u"\n\nlast");
    MemoLayout layout(buffer);
    layout.setFont(QFont());
    layout.setWidth(200);

    std::vector<MemoLine> down{layout.lineAt(0)};
    while (const auto next = layout.next(down.back())) {
        QVERIFY(layout.lineStart(*next) >= layout.lineEnd(down.back()));
        down.push_back(*next);
    }
    QCOMPARE(layout.lineEnd(down.back()), buffer.size());
    std::vector<MemoLine> up{down.back()};
    while (const auto previous = layout.previous(up.back()))
        up.push_back(*previous);
    QCOMPARE(up.size(), down.size());
    QVERIFY(std::equal(down.begin(), down.end(), up.rbegin()));
    // Every line is found again from the positions it holds.
    for (const MemoLine &line : down)
        QCOMPARE(layout.lineAt(layout.lineStart(line)), line);
    // The estimate is of the same order as the real count.
    const double estimated = layout.estimatedLines();
    QVERIFY2(
        estimated > down.size() / 2.0 && estimated < down.size() * 2.0,
        qPrintable(QStringLiteral("%1 lines estimated, %2 real").arg(estimated).arg(down.size())));
}

void MemoLayoutTest::typingShapesFewLinesAndKeepsTheWrap_data() {
    QTest::addColumn<double>("where");
    // The paragraph stays short of the length that adds a piece to it.
    QTest::newRow("at the end") << 1.0;
    QTest::newRow("near the end, words after the caret") << 0.95;
}

void MemoLayoutTest::typingShapesFewLinesAndKeepsTheWrap() {
    QFETCH(double, where);
    text::TextBuffer buffer;
    buffer.reset(repeated(u"lorem ipsum dolor ", 300));
    MemoLayout layout(buffer);
    layout.setFont(QFont());
    layout.setWidth(300);
    std::size_t caret = std::size_t(double(buffer.size()) * where);
    const std::u16string typed = repeated(u"sit amet ", 60);
    for (const char16_t key : typed) {
        // As the box does: the caret's piece is shaped before each key.
        layout.layout(layout.pieceAt(caret));
        const text::Change change =
            buffer.replace(caret, caret, std::u16string(1, key), text::EditKind::Typing,
                           {caret, caret}, {caret + 1, caret + 1});
        layout.textChanged(change);
        ++caret;
    }
    const MemoPiece piece = layout.pieceAt(caret);
    QVERIFY2(piece.end - piece.start <= 2 * MemoLayout::kEditUnits,
             qPrintable(QString::number(piece.end - piece.start)));
    MemoLayout afresh(buffer);
    afresh.setFont(QFont());
    afresh.setWidth(300);
    const std::vector<std::size_t> starts = lineStarts(layout);
    const std::vector<std::size_t> expected = lineStarts(afresh);
    // Up to the caret's line the lines wrap where they would anyway.
    const auto upToCaret = [caret](const std::vector<std::size_t> &all) {
        return std::vector<std::size_t>(all.begin(),
                                        std::upper_bound(all.begin(), all.end(), caret) - 1);
    };
    QCOMPARE(upToCaret(starts), upToCaret(expected));
}

void MemoLayoutTest::longRunStaysInstant() {
    // Shaping these 4 M letters whole takes minutes; the pieces around the viewport take a
    // fraction of a millisecond each.
    TMemo memo;
    memo.resize(258, 106);
    memo.setPlainText(QString(4'000'000, QLatin1Char('q')));
    QVERIFY(showActive(&memo));
    QScrollBar *bar = memo.verticalScrollBar();
    const std::vector<std::pair<const char *, std::function<void()>>> actions = {
        {"Ctrl+End", [&] { QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier); }},
        {"typing", [&] { QTest::keyClick(&memo, Qt::Key_X); }},
        {"Backspace", [&] { QTest::keyClick(&memo, Qt::Key_Backspace); }},
        {"jump to the middle", [&] { bar->setValue(bar->maximum() / 2); }},
        {"wheel", [&] { bar->setValue(bar->value() + 3); }},
        {"Page Down", [&] { QTest::keyClick(&memo, Qt::Key_PageDown); }},
        {"Ctrl+Home", [&] { QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier); }},
    };
    for (const auto &[name, action] : actions) {
        QElapsedTimer timer;
        timer.start();
        action();
        memo.viewport()->repaint();
        QVERIFY2(timer.elapsed() < 1000, name);
    }
    // The jump to the middle showed the middle.
    bar->setValue(bar->maximum() / 2);
    const std::optional<std::size_t> shown = memo.PositionAt(memo.viewport()->geometry().center());
    QVERIFY(shown);
    QVERIFY(*shown > 1'500'000 && *shown < 2'500'000);
}

CHARCOUNT_TEST_MAIN(MemoLayoutTest)
#include "MemoLayoutTest.moc"
