// How the text box looks and scrolls: colours from the palette, a blinking caret, its hint, and
// scrolling by lines.

#include "MemoFixture.h"

#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>
#include <QToolTip>

#include <cstring>

class MemoLookTest : public MemoTest {
    Q_OBJECT

private slots:

    void coloursComeFromThePalette();
    void caretBlinks();
    void aKeyBringsBackAHiddenCaret();
    void repaintedRowsMatchAWholePaint_data();
    void repaintedRowsMatchAWholePaint();
    void editsAwayFromTheCaretAreRepainted();
    void typedIntoALongParagraphShowsAsAFreshBox();
    void hintShowsAsATooltip();
    void lineScrollScrollsByLines();
    void selectionCoversTheSelectedCharacters();
    void viewEndsWithTheText_data();
    void viewEndsWithTheText();
    void textKeepsClearOfTheFrame();
    void frameIsWhole();
};

// The viewport's pixels within the rectangle given in the box's own coordinates.
static QImage shown(const MemoBox &memo, const QRect &inMemo) {
    const QRect inViewport = inMemo.translated(memo.viewport()->mapFrom(&memo, QPoint(0, 0)));
    const QImage whole = memo.viewport()->grab().toImage();
    // In device pixels: at a scale of 150 % a rectangle of 10 by 10 holds 15 by 15.
    const qreal scale = whole.devicePixelRatio();
    const QRect inDevice(
        QPoint(qRound(inViewport.left() * scale), qRound(inViewport.top() * scale)),
        QPoint(qRound((inViewport.right() + 1) * scale) - 1,
               qRound((inViewport.bottom() + 1) * scale) - 1));
    return whole.copy(inDevice).convertToFormat(QImage::Format_RGB32);
}

// What the screen shows of the viewport: what the box painted into its window, an edit's rows
// repainted alone included. A grab() paints the whole box afresh instead.
static QImage onScreen(const MemoBox &memo, QRect inViewport = {}) {
    if (inViewport.isNull())
        inViewport = memo.viewport()->rect();
    QWidget *window = memo.window();
    const QPoint at = memo.viewport()->mapTo(window, inViewport.topLeft());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), inViewport.width(), inViewport.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The viewport's rectangle around a caret drawn at a position.
static QRect aroundCaret(const MemoBox &memo, std::size_t position) {
    return memo.characterRect(position)
        .adjusted(-3, 0, 3, 0)
        .translated(memo.viewport()->mapFrom(&memo, QPoint(0, 0)));
}

static int pixelsOf(const QImage &image, QColor colour) {
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found += image.pixelColor(x, y) == colour;
    return found;
}

// The rows (or columns) of an image that hold a pixel of the given colour.
static std::pair<int, int> spanOf(const QImage &image, QColor colour, Qt::Orientation along) {
    int first = -1;
    int last = -1;
    const int outer = along == Qt::Vertical ? image.height() : image.width();
    const int inner = along == Qt::Vertical ? image.width() : image.height();
    for (int i = 0; i < outer; ++i)
        for (int j = 0; j < inner; ++j)
            if ((along == Qt::Vertical ? image.pixelColor(j, i) : image.pixelColor(i, j)) ==
                colour) {
                first = first < 0 ? i : first;
                last = i;
                break;
            }
    return {first, last};
}

void MemoLookTest::aKeyBringsBackAHiddenCaret() {
    const int flash = QApplication::cursorFlashTime();
    if (flash <= 0)
        QSKIP("the desktop asks for a caret that does not blink");
    MemoBox &memo = *box->memo;
    setMarked(memo, QStringLiteral("|abcd"));
    const QRect caret = aroundCaret(memo, 0);
    QApplication::processEvents();
    const QImage shownCaret = onScreen(memo, caret);
    // Keys that change nothing: the caret is already at the start, and nothing is selected.
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Left), QKeyCombination(Qt::ControlModifier, Qt::Key_C)}) {
        QVERIFY2(QTest::qWaitFor([&] { return onScreen(memo, caret) != shownCaret; }, flash),
                 "the caret blinks off");
        QTest::keyClick(&memo, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
        QCOMPARE(onScreen(memo, caret), shownCaret);
    }
}

void MemoLookTest::coloursComeFromThePalette() {
    MemoBox &memo = *box->memo;
    const QColor base(16, 16, 24);
    const QColor text(250, 250, 250);
    const QColor highlight(200, 0, 0);
    QPalette dark = memo.palette();
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Highlight, highlight);
    dark.setColor(QPalette::HighlightedText, QColor(0, 255, 0));
    memo.setPalette(dark);
    memo.setPlainText(QStringLiteral("WWWW WWWW"));
    memo.setSelection({0, 4});

    const QRect selected = memo.characterRect(1);
    const QRect unselected = memo.characterRect(6);
    const QRect empty(memo.viewport()->mapTo(&memo, QPoint(0, 0)) +
                          QPoint(memo.viewport()->width() - 20, memo.viewport()->height() - 20),
                      QSize(10, 10));
    const QImage emptyShown = shown(memo, empty);
    QCOMPARE(pixelsOf(emptyShown, base), emptyShown.width() * emptyShown.height());
    QVERIFY2(pixelsOf(shown(memo, selected), highlight) > 0, "the selection is the highlight");
    QCOMPARE(pixelsOf(shown(memo, selected), base), 0);
    QVERIFY2(pixelsOf(shown(memo, unselected), text) > 0, "the text is the text colour");
    QCOMPARE(pixelsOf(shown(memo, unselected), highlight), 0);
}

void MemoLookTest::caretBlinks() {
    const int flash = QApplication::cursorFlashTime();
    if (flash <= 0)
        QSKIP("the desktop asks for a caret that does not blink");
    MemoBox &memo = *box->memo;
    setMarked(memo, QStringLiteral("ab|cd"));
    const QRect caret = aroundCaret(memo, 2);
    QSet<QByteArray> looks;
    for (int i = 0; i < 12; ++i) {
        const QImage image = onScreen(memo, caret);
        looks.insert(
            QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        QTest::qWait(flash / 8);
    }
    QVERIFY2(looks.size() >= 2, "the caret shows and hides in turn");
}

void MemoLookTest::repaintedRowsMatchAWholePaint_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("letters typed") << QStringLiteral("abc");
    QTest::newRow("a word pushed down a line") << QStringLiteral("{End}") + QString(30, u'w');
    QTest::newRow("Backspace pulls a word up") << QStringLiteral("{Down}{Home}{Backspace}");
    QTest::newRow("caret moved") << QStringLiteral("{Down}{Right}{Down}{Up}{Up}{Up}");
    QTest::newRow("selection grown and shrunk")
        << QStringLiteral("{Shift+Right}{Shift+Down}{Shift+Down}{Shift+Up}{Shift+Left}"
                          "{Shift+Ctrl+Home}");
    QTest::newRow("selection typed over")
        << QStringLiteral("{Shift+Right}x{Shift+Down}{Shift+Down}x");
    QTest::newRow("line break typed") << QStringLiteral("{Return}{Return}");
    QTest::newRow("undone") << QStringLiteral("abc {Return}{Ctrl+Z}{Ctrl+Z}");
    QTest::newRow("scrolled by the caret") << QStringLiteral("{PgDown}{Down}{Down}x{PgUp}");
    QTest::newRow("right to left from the paragraph's start")
        << QStringLiteral("{Home}") + QString::fromUtf16(u"\u05D0\u05D1 ");
    QTest::newRow("the end taken away")
        << QStringLiteral("{Ctrl+End}{Shift+Up}{Shift+Up}{Shift+Up}{Delete}");
}

// The text of the repainting tests: six short paragraphs, the last of them long enough to wrap
// over several rows, then more than a screen of short ones.
static QString repaintedText() {
    QString text = numberedLines(6);
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral(" word%1").arg(i);
    return text + QLatin1Char('\n') + numberedLines(12);
}

// The first pixel row of the viewport that the screen shows otherwise than a whole paint of the
// box would, or -1.
static int rowUnlikeAWholePaint(MemoBox &memo) {
    QApplication::processEvents();
    const QImage repainted = onScreen(memo);
    memo.viewport()->update();
    QApplication::processEvents();
    const QImage whole = onScreen(memo);
    for (int y = 0; y < whole.height(); ++y)
        if (std::memcmp(repainted.constScanLine(y), whole.constScanLine(y),
                        std::size_t(whole.bytesPerLine())) != 0)
            return y;
    return -1;
}

void MemoLookTest::repaintedRowsMatchAWholePaint() {
    // The caret stays still between the two looks at the screen.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int flash = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flash); });
    QFETCH(QString, script);
    MemoBox &memo = *box->memo;
    memo.setPlainText(repaintedText());
    // In the long paragraph, on its first row.
    memo.setSelection({40, 40});
    QApplication::processEvents();
    const QStringList steps = script.split(QLatin1Char('}'));
    for (qsizetype step = 0; step < steps.size(); ++step) {
        if (steps[step].isEmpty())
            continue;
        play(&memo, steps[step] + (step + 1 < steps.size() ? QStringLiteral("}") : QString()));
        const int differs = rowUnlikeAWholePaint(memo);
        QVERIFY2(differs < 0, qPrintable(QStringLiteral("after %1}: the viewport's pixel row %2 "
                                                        "differs from a whole paint")
                                             .arg(steps.mid(0, step + 1).join(u'}'))
                                             .arg(differs)));
    }
}

void MemoLookTest::editsAwayFromTheCaretAreRepainted() {
    // As a screen reader or a drop from another program edits while the box has no focus: no
    // caret is drawn, and letters replaced by as many others leave every line where it was.
    MemoBox &memo = *box->memo;
    memo.setPlainText(repaintedText());
    memo.clearFocus();
    QApplication::processEvents();
    memo.replaceRange(36, 39, QStringLiteral("INE"));
    QCOMPARE(rowUnlikeAWholePaint(memo), -1);
}

void MemoLookTest::typedIntoALongParagraphShowsAsAFreshBox() {
    // Letters put inside a long paragraph push words from line to line; each line is shown from
    // whatever was shaped to find where it ends. After every key, the lines below the caret must
    // show as a box that laid the same text out afresh shows them.
    MemoBox &memo = *box->memo;
    QString text;
    for (int i = 0; i < 700; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    setMarked(memo, text.left(1000) + QLatin1Char('|') + text.mid(1000));
    memo.clearFocus();
    MemoWindow fresh;
    fresh.memo->setFocusPolicy(Qt::NoFocus);
    for (int key = 0; key < 24; ++key) {
        memo.replaceRange(memo.selection().position, memo.selection().position,
                          QStringLiteral("ab"));
        const std::size_t caret = memo.selection().position;
        // The caret's row near the top, the lines the words were pushed into below it.
        const int rowHeight = memo.characterRect(caret).height();
        memo.LineScroll(0,
                        (memo.characterRect(caret).top() - memo.viewport()->y()) / rowHeight - 1);
        setMarked(*fresh.memo, marked(memo));
        fresh.window->show();
        // The scroll bar shows up and narrows the text.
        QApplication::processEvents();
        fresh.memo->LineScroll(
            0,
            (fresh.memo->characterRect(caret).top() - memo.characterRect(caret).top()) / rowHeight);
        QCOMPARE(fresh.memo->characterRect(caret).top(), memo.characterRect(caret).top());
        QCOMPARE(shown(memo, memo.rect()), shown(*fresh.memo, fresh.memo->rect()));
    }
}

void MemoLookTest::hintShowsAsATooltip() {
    MemoBox &memo = *box->memo;
    memo.setToolTip(QStringLiteral("Введите сюда текст"));
    const QPoint at = memo.viewport()->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, memo.viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Введите сюда текст"));
    QToolTip::hideText();
}

void MemoLookTest::lineScrollScrollsByLines() {
    MemoBox &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(100));
    const text::TextBuffer &buffer = memo.buffer();
    const int top = memo.characterRect(0).top();

    memo.LineScroll(0, 5);
    QCOMPARE(memo.characterRect(buffer.paragraphStart(5)).top(), top);
    QVERIFY(memo.characterRect(0).isEmpty());
    memo.LineScroll(0, -2);
    QCOMPARE(memo.characterRect(buffer.paragraphStart(3)).top(), top);
    memo.LineScroll(0, -10);
    QCOMPARE(memo.characterRect(0).top(), top);
    QCOMPARE(memo.verticalScrollBar()->value(), 0);
    QCOMPARE(memo.selection(), text::Selection({0, 0}));
}

void MemoLookTest::selectionCoversTheSelectedCharacters() {
    MemoBox &memo = *box->memo;
    const QColor highlight(200, 0, 0);
    QPalette marked = memo.palette();
    marked.setColor(QPalette::Highlight, highlight);
    memo.setPalette(marked);
    memo.setPlainText(QStringLiteral("WWWW WWWW WWWW"));
    memo.setSelection({3, 8});
    const QRect first = memo.characterRect(3);
    const QRect last = memo.characterRect(7);
    // The whole line's band, from the box's left edge to its right.
    const QRect band(memo.viewport()->pos().x(), first.top(), memo.viewport()->width(),
                     first.height());
    const QImage line = shown(memo, band);
    const qreal scale = line.devicePixelRatio();
    const auto [left, right] = spanOf(line, highlight, Qt::Horizontal);
    const int expectedLeft = qRound((first.left() - band.left()) * scale);
    const int expectedRight = qRound((last.right() + 1 - band.left()) * scale) - 1;
    QVERIFY2(std::abs(left - expectedLeft) <= 1,
             qPrintable(QString("starts at %1, not %2").arg(left).arg(expectedLeft)));
    QVERIFY2(std::abs(right - expectedRight) <= 1,
             qPrintable(QString("ends at %1, not %2").arg(right).arg(expectedRight)));
}

void MemoLookTest::viewEndsWithTheText_data() {
    QTest::addColumn<QString>("keys");
    // From a view of the text's end; each leaves the caret at the end.
    QTest::newRow("the last lines deleted") << "{Shift+Up}{Shift+Up}{Shift+Up}{Del}";
    QTest::newRow("the last line deleted by Backspace") << "{Shift+Home}{Backspace}{Backspace}";
    QTest::newRow("scrolled far past the end") << "";
}

void MemoLookTest::viewEndsWithTheText() {
    QFETCH(QString, keys);
    MemoBox &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(60));
    const QPoint topLeft = memo.viewport()->pos() + QPoint(6, 6);
    play(&memo, QStringLiteral("{Ctrl+End}") + keys);
    if (keys.isEmpty())
        memo.LineScroll(0, 1000);
    const std::optional<std::size_t> shown = memo.positionAt(topLeft);
    // The view the end of the same text gets when it is reached from the top.
    play(&memo, QStringLiteral("{Ctrl+Home}{Ctrl+End}"));
    QCOMPARE(shown, memo.positionAt(topLeft));
    QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
}

void MemoLookTest::textKeepsClearOfTheFrame() {
    MemoBox &memo = *box->memo;
    const QColor text(0, 0, 0);
    QPalette plain = memo.palette();
    plain.setColor(QPalette::Base, Qt::white);
    plain.setColor(QPalette::Text, text);
    memo.setPalette(plain);
    // Full lines of a wide letter, from the first line to the last.
    setMarked(memo, "|" + QString(5000, QLatin1Char('W')));
    const QRect all = memo.viewport()->rect().translated(memo.viewport()->pos());
    const QImage start = shown(memo, all);
    const int margin = qRound(3 * start.devicePixelRatio());
    QVERIFY2(spanOf(start, text, Qt::Vertical).first >= margin, "room above the first line");
    const auto [firstColumn, lastColumn] = spanOf(start, text, Qt::Horizontal);
    QVERIFY2(firstColumn >= margin, "room left of the lines");
    QVERIFY2(lastColumn < start.width() - margin, "room right of the lines");

    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
    const QImage end = shown(memo, all);
    QVERIFY2(spanOf(end, text, Qt::Vertical).second < end.height() - margin,
             "room below the last line");
    QVERIFY2(spanOf(end, text, Qt::Vertical).first >= margin,
             "room above the first line, with no part of the line before it");
}

void MemoLookTest::frameIsWhole() {
    // At a fractional scale the scroll bar and the viewport are rounded out over the frame: its
    // far lines must still show like its near ones.
    MemoBox &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(100));
    const QImage image = memo.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor frame = image.pixelColor(0, image.height() / 2);
    const auto drawn = [&](int x, int y, int dx, int dy) {
        return image.pixelColor(x, y) == frame || image.pixelColor(x + dx, y + dy) == frame;
    };
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (const int y : {image.height() / 3, image.height() / 2, image.height() * 2 / 3})
        QVERIFY2(drawn(right, y, -1, 0), qPrintable(QString("right line at %1").arg(y)));
    // Below the text, and below the scroll bar.
    for (const int x : {image.width() / 3, image.width() - 8})
        QVERIFY2(drawn(x, bottom, 0, -1), qPrintable(QString("bottom line at %1").arg(x)));
}

CHARCOUNT_TEST_MAIN(MemoLookTest)
#include "MemoLookTest.moc"
