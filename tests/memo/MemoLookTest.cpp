// How the text box looks and scrolls: colours from the palette, a blinking caret, its hint, and
// scrolling by lines.

#include "MemoFixture.h"

#include <QScrollBar>
#include <QSet>
#include <QToolTip>

class MemoLookTest : public MemoTest {
    Q_OBJECT

private slots:

    void coloursComeFromThePalette();
    void caretBlinks();
    void hintShowsAsATooltip();
    void lineScrollScrollsByLines();
};

// The viewport's pixels within the rectangle given in the box's own coordinates.
static QImage shown(const TMemo &memo, const QRect &inMemo) {
    const QRect inViewport = inMemo.translated(memo.viewport()->mapFrom(&memo, QPoint(0, 0)));
    return memo.viewport()->grab().toImage().copy(inViewport).convertToFormat(QImage::Format_RGB32);
}

static int pixelsOf(const QImage &image, QColor colour) {
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found += image.pixelColor(x, y) == colour;
    return found;
}

void MemoLookTest::coloursComeFromThePalette() {
    TMemo &memo = *box->memo;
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
    memo.SetSelection({0, 4});

    const QRect selected = memo.CharacterRect(1);
    const QRect unselected = memo.CharacterRect(6);
    const QRect empty(memo.viewport()->mapTo(&memo, QPoint(0, 0)) +
                          QPoint(memo.viewport()->width() - 20, memo.viewport()->height() - 20),
                      QSize(10, 10));
    QCOMPARE(pixelsOf(shown(memo, empty), base), 100);
    QVERIFY2(pixelsOf(shown(memo, selected), highlight) > 0, "the selection is the highlight");
    QCOMPARE(pixelsOf(shown(memo, selected), base), 0);
    QVERIFY2(pixelsOf(shown(memo, unselected), text) > 0, "the text is the text colour");
    QCOMPARE(pixelsOf(shown(memo, unselected), highlight), 0);
}

void MemoLookTest::caretBlinks() {
    const int flash = QApplication::cursorFlashTime();
    if (flash <= 0)
        QSKIP("the desktop asks for a caret that does not blink");
    TMemo &memo = *box->memo;
    setMarked(memo, QStringLiteral("ab|cd"));
    const QRect caret = memo.CharacterRect(2).adjusted(-3, 0, 3, 0);
    QSet<QByteArray> looks;
    for (int i = 0; i < 12; ++i) {
        const QImage image = shown(memo, caret);
        looks.insert(
            QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        QTest::qWait(flash / 8);
    }
    QVERIFY2(looks.size() >= 2, "the caret shows and hides in turn");
}

void MemoLookTest::hintShowsAsATooltip() {
    TMemo &memo = *box->memo;
    memo.setToolTip(QStringLiteral("Введите сюда текст"));
    const QPoint at = memo.viewport()->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, memo.viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Введите сюда текст"));
    QToolTip::hideText();
}

void MemoLookTest::lineScrollScrollsByLines() {
    TMemo &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(100));
    const text::TextBuffer &buffer = memo.Buffer();
    const int top = memo.CharacterRect(0).top();

    memo.LineScroll(0, 5);
    QCOMPARE(memo.CharacterRect(buffer.paragraphStart(5)).top(), top);
    QVERIFY(memo.CharacterRect(0).isEmpty());
    memo.LineScroll(0, -2);
    QCOMPARE(memo.CharacterRect(buffer.paragraphStart(3)).top(), top);
    memo.LineScroll(0, -10);
    QCOMPARE(memo.CharacterRect(0).top(), top);
    QCOMPARE(memo.verticalScrollBar()->value(), 0);
    QCOMPARE(memo.Selection(), text::Selection({0, 0}));
}

CHARCOUNT_TEST_MAIN(MemoLookTest)
#include "MemoLookTest.moc"
