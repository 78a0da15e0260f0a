// The text box's layout of long paragraphs: the pieces it shapes tile every paragraph, stay
// bounded, are cut where a line may wrap when there is such a place, and never split a character;
// walking the visual lines down and back up again meets the same lines; keys typed into a long
// paragraph shape only a few lines, which wrap as they would in the text shaped afresh; and on a
// run of letters too long to shape whole, no keystroke, jump or paint takes long.

#include "layout/MemoLayout.h"
#include "LayoutOracle.h"
#include "MemoBox.h"
#include "TestMain.h"
#include "layout/MemoWrap.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <functional>
#include <random>
#include <vector>

class MemoLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void piecesTileEachParagraph_data();
    void piecesTileEachParagraph();
    void linesWalkBothWays();
    void typingShapesFewLinesAndKeepsTheWrap_data();
    void typingShapesFewLinesAndKeepsTheWrap();
    void wrapsAsTheWholeParagraph_data();
    void wrapsAsTheWholeParagraph();
    void typingPushesEveryLineOn();
    void eachPieceTakesItsOwnDirection();
    void plainWordsWrapAsTheRulesSay();
    void farInAHugeParagraph();
    void longRunKeepsWorking();
};

void MemoLayoutTest::piecesTileEachParagraph_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cutsAtSpaces");
    const auto add = [](const char *name, const std::u16string &text, bool cutsAtSpaces) {
        QTest::newRow(name) << QString::fromStdU16String(text) << cutsAtSpaces;
    };
    add("words in one paragraph", repeated(u"lorem ipsum dolor ", 2000), true);
    add("a run of letters with no space", repeated(u"abcdefghij", 3000), false);
    add("emoji with no space", std::u16string(u"x") + repeated(u"😀", 9000), false);
    add("accented letters with no space", std::u16string(u"x") + repeated(u"e\u0301", 9000), false);
    add("paragraphs short and long",
        std::u16string(u"short\n") + repeated(u"word ", 3000) + u"\n\n" + repeated(u"x", 7000) +
            u"\nend",
        false);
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
        QVERIFY(piece.end - piece.start <= layout.sizes().wholeParagraph());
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
    buffer.reset(std::u16string(u"first\n") + repeated(u"word ", 1500) + repeated(u"z", 5000) +
                 u"\n\nlast");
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
        layout.pieceLayout(layout.pieceAt(caret));
        const text::Change change =
            buffer.replace(caret, caret, std::u16string(1, key), text::EditKind::Typing,
                           {caret, caret}, {caret + 1, caret + 1});
        layout.textChanged(change);
        ++caret;
    }
    const MemoPiece piece = layout.pieceAt(caret);
    QVERIFY2(piece.end - piece.start <= 2 * layout.sizes().editUnits,
             qPrintable(QString::number(piece.end - piece.start)));
    MemoLayout afresh(buffer);
    afresh.setFont(QFont());
    afresh.setWidth(300);
    const std::vector<std::size_t> starts = lineStarts(layout);
    const std::vector<std::size_t> expected = lineStarts(afresh);
    // Every line wraps where it would in the text laid out afresh, around the caret too.
    QCOMPARE(starts, expected);
}

void MemoLayoutTest::wrapsAsTheWholeParagraph_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("spaces");
    QTest::addColumn<int>("width");
    // The box itself draws at whole pixels (full hinting); its advances differ from the default's.
    QTest::addColumn<QFont::HintingPreference>("hinting");
    const auto byDefault = QFont::PreferDefaultHinting;
    QTest::newRow("words, 60 K") << 1u << 60'000 << true << 300 << byDefault;
    QTest::newRow("words, 200 K, wide") << 2u << 200'000 << true << 900 << byDefault;
    QTest::newRow("runs without spaces, 40 K") << 3u << 40'000 << false << 250 << byDefault;
    QTest::newRow("words, 20 K, narrow") << 4u << 20'000 << true << 90 << byDefault;
    QTest::newRow("words, 60 K, whole pixels")
        << 5u << 60'000 << true << 300 << QFont::PreferFullHinting;
    // Runs of one script longer than the items Qt shapes in, with a character of several code
    // points where Qt cuts them.
    QTest::newRow("runs without spaces, 30 K, cut characters")
        << 113u << 30'000 << false << 210 << byDefault;
}

void MemoLayoutTest::wrapsAsTheWholeParagraph() {
    QFETCH(unsigned, seed);
    QFETCH(int, size);
    QFETCH(bool, spaces);
    QFETCH(int, width);
    QFETCH(QFont::HintingPreference, hinting);
    ParagraphSource source(seed);
    text::TextBuffer buffer;
    buffer.reset(source.text(std::size_t(size), spaces));
    MemoLayout layout(buffer);
    QFont font;
    font.setHintingPreference(hinting);
    layout.setFont(font);
    layout.setWidth(width);
    for (int step = 0; step < 12; ++step) {
        const std::vector<std::size_t> whole =
            wholeLineStarts(buffer, 0, buffer.size(), font, width);
        // A jump after the edits, before any walk passes the places they touched.
        const std::size_t jump = source.below(buffer.size());
        const std::size_t jumpStart = layout.lineStart(layout.lineAt(jump));
        QCOMPARE(jumpStart, *std::prev(std::upper_bound(whole.begin(), whole.end(), jump)));
        const QByteArray difference = firstDifference(lineStarts(layout), whole);
        QVERIFY2(difference.isEmpty(), difference + " at step " + QByteArray::number(step));
        // An edit where the view is: what it shows is shaped first, as the box does.
        std::size_t at = source.below(buffer.size());
        while (at > 0 && QChar::isLowSurrogate(buffer.at(at)))
            --at;
        layout.pieceLayout(layout.pieceAt(at));
        const std::size_t removed = std::min(source.below(40), buffer.size() - at);
        std::size_t to = at + removed;
        while (to < buffer.size() && QChar::isLowSurrogate(buffer.at(to)))
            ++to;
        const text::Change change = buffer.replace(at, to, source.text(source.below(30), spaces),
                                                   text::EditKind::Other, {}, {});
        layout.textChanged(change);
        std::size_t caret = change.position + change.added;
        // The first word of a piece cut to a letter, so that it may now fit the line before.
        const MemoPiece piece = layout.pieceAt(source.below(buffer.size()));
        if (piece.start > 0 && piece.end > piece.start + 2) {
            layout.pieceLayout(layout.pieceAt(piece.start - 1));
            std::size_t wordEnd = piece.start + 1;
            while (wordEnd + 1 < piece.end && buffer.at(wordEnd) != u' ')
                ++wordEnd;
            while (wordEnd > piece.start + 1 && QChar::isLowSurrogate(buffer.at(wordEnd)))
                --wordEnd;
            layout.textChanged(
                buffer.replace(piece.start + 1, wordEnd, u"", text::EditKind::Other, {}, {}));
            if (caret >= wordEnd)
                caret -= wordEnd - (piece.start + 1);
            else if (caret > piece.start + 1)
                caret = piece.start + 1;
        }
        // Keys typed one at a time at the same place.
        for (const char16_t key : std::u16string(u"typed on ")) {
            layout.pieceLayout(layout.pieceAt(caret));
            layout.textChanged(buffer.replace(caret, caret, std::u16string(1, key),
                                              text::EditKind::Typing, {}, {}));
            ++caret;
        }
    }
}

void MemoLayoutTest::typingPushesEveryLineOn() {
    // Words all alike: a line that takes a word from the one before has no room left for its own
    // last word, so every letter typed that pushes a word down moves every line after it.
    text::TextBuffer buffer;
    buffer.reset(repeated(u"word ", 2400));
    MemoLayout layout(buffer);
    const QFont font;
    const int width = 300;
    layout.setFont(font);
    layout.setWidth(width);
    std::size_t caret = 5002;
    for (int key = 0; key < 30; ++key) {
        layout.pieceLayout(layout.pieceAt(caret));
        layout.textChanged(buffer.replace(caret, caret, u"x", text::EditKind::Typing, {}, {}));
        ++caret;
        const QByteArray difference = firstDifference(
            lineStarts(layout), wholeLineStarts(buffer, 0, buffer.size(), font, width));
        QVERIFY2(difference.isEmpty(), difference + " after key " + QByteArray::number(key));
    }
}

void MemoLayoutTest::eachPieceTakesItsOwnDirection() {
    // Lines of numbers alone, some followed by a Hebrew word: a piece of numbers is set left to
    // right, as its own first strong character (none) gives it, whatever the word after it is.
    // Typing pushes words down through all of them.
    std::u16string units = repeated(u"word ", 600);
    for (int word = 0; word < 700; ++word)
        units += word % 11 == 10 ? u"\u05D0\u05D1\u05D2 " : u"1234 ";
    text::TextBuffer buffer;
    buffer.reset(units);
    MemoLayout layout(buffer);
    layout.setFont(QFont());
    layout.setWidth(300);
    std::size_t caret = 3002;
    for (int key = 0; key < 30; ++key) {
        layout.pieceLayout(layout.pieceAt(caret));
        layout.textChanged(buffer.replace(caret, caret, u"5", text::EditKind::Typing, {}, {}));
        ++caret;
        for (std::optional<MemoLine> line = layout.lineAt(0); line; line = layout.next(*line)) {
            const MemoPiece &piece = line->piece;
            const bool rightToLeft =
                QString::fromStdU16String(buffer.text(piece.start, piece.end)).isRightToLeft();
            QVERIFY2(layout.isRightToLeft(piece) == rightToLeft &&
                         (layout.pieceLayout(piece)->textOption().textDirection() ==
                          Qt::RightToLeft) == rightToLeft,
                     "piece at " + QByteArray::number(qulonglong(piece.start)) + " after key " +
                         QByteArray::number(key));
        }
    }
}

void MemoLayoutTest::plainWordsWrapAsTheRulesSay() {
    // The quick look at where the next line may start agrees with the line breaking rules
    // wherever it answers: after every letter it takes a line may start, and so in random texts
    // of those letters, spaces, digits and other characters.
    QString alphabetic;
    for (char16_t unit = 0; unit < 0x0530; ++unit)
        if (MemoWrap::plainWordEnd(QStringLiteral("x ") + QChar(unit)) == 2)
            alphabetic += QChar(unit);
    QVERIFY(alphabetic.contains(u'ж'));
    const QString others = QString::fromUtf16(
        u"0123456789 -.,()\"'/:;!?%\u0301\u00A0\u00AD\u02C8\u05D0\u0627\u4E00\u200B\u2060");
    std::mt19937 random(5);
    int answered = 0;
    for (int sample = 0; sample < 200'000; ++sample) {
        QString text;
        for (std::size_t i = 0, size = 1 + random() % 10; i < size; ++i) {
            const auto kind = random() % 10;
            text += kind < 5   ? alphabetic[qsizetype(random() % std::size_t(alphabetic.size()))]
                    : kind < 8 ? QChar(u' ')
                               : others[qsizetype(random() % std::size_t(others.size()))];
        }
        const qsizetype quick = MemoWrap::plainWordEnd(text);
        if (quick < 0)
            continue;
        ++answered;
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        lines.setPosition(0);
        QVERIFY2(lines.toNextBoundary() == quick, qPrintable(text));
    }
    QVERIFY(answered > 10'000);
}

void MemoLayoutTest::farInAHugeParagraph() {
    // Past the reach laid out from the start, a jump lays out from a little before it; the lines
    // shown wrap exactly as those laid out from any of them, and walking stays on the same lines.
    ParagraphSource source(7);
    text::TextBuffer buffer;
    buffer.reset(source.text(3 * MemoLayout::Sizes{}.exactReach, true));
    MemoLayout layout(buffer);
    const QFont font;
    const int width = 300;
    layout.setFont(font);
    layout.setWidth(width);
    const std::size_t middle = buffer.size() / 2;
    MemoLine top = layout.lineAt(middle);
    std::vector<std::size_t> shown;
    for (std::optional<MemoLine> line = top; line && shown.size() < 40; line = layout.next(*line))
        shown.push_back(layout.lineStart(*line));
    // Up a long way, line by line, and down again: the lines first shown stay as they were.
    MemoLine walker = top;
    std::vector<std::size_t> above;
    for (int i = 0; i < 400 && layout.previous(walker); ++i) {
        walker = *layout.previous(walker);
        above.push_back(layout.lineStart(walker));
    }
    QVERIFY(above.size() == 400);
    std::vector<std::size_t> again;
    for (std::optional<MemoLine> line = layout.lineAt(shown.front());
         line && again.size() < shown.size(); line = layout.next(*line))
        again.push_back(layout.lineStart(*line));
    const QByteArray moved = firstDifference(again, shown);
    QVERIFY2(moved.isEmpty(), "shown again: " + moved);
    // No line ends early: laid out whole from the highest line reached, the text wraps the same.
    std::vector<std::size_t> walked(above.rbegin(), above.rend());
    walked.insert(walked.end(), shown.begin(), shown.end());
    std::vector<std::size_t> whole =
        wholeLineStarts(buffer, walked.front(), walked.back(), font, width);
    whole.push_back(walked.back());
    const QByteArray difference = firstDifference(walked, whole);
    QVERIFY2(difference.isEmpty(), difference);
}

void MemoLayoutTest::longRunKeepsWorking() {
    // Shaping these 4 M letters whole takes minutes; the pieces around the viewport take a
    // fraction of a millisecond each (the benchmark's rows for a run with no space hold the
    // times). Here every action completes and shows what it should.
    MemoBox memo;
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
        action();
        memo.viewport()->repaint();
        // The caret's line is a line of the box, not the run.
        const auto [start, end] = memo.lineRange(memo.selection().position);
        QVERIFY2(end - start < 200, name);
    }
    // The jump to the middle showed the middle.
    bar->setValue(bar->maximum() / 2);
    const std::optional<std::size_t> shown = memo.positionAt(memo.viewport()->geometry().center());
    QVERIFY(shown);
    QVERIFY(*shown > 1'500'000 && *shown < 2'500'000);
}

CHARCOUNT_TEST_MAIN(MemoLayoutTest)
#include "MemoLayoutTest.moc"
