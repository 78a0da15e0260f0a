// The rules of scrolling, without a widget: a text of numbered lines in a view five lines high.

#include "view/MemoScrolling.h"
#include "TestMain.h"

#include <QFont>

namespace {

constexpr int kLines = 40;
constexpr int kRows = 5;

} // namespace

class MemoScrollingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void neverShowsRoomBelowTheEnd();
    void ensureVisibleScrollsAsLittleAsItCan();
    void editsKeepThePlace();
    void scrollBarStandsForTheView();

private:
    // The start of line n (from 0) of the text.
    std::size_t line(int n) const { return buffer.paragraphStart(std::size_t(n)); }

    text::TextBuffer buffer;
    std::unique_ptr<MemoLayout> layout;
    std::unique_ptr<MemoScrolling> view;
};

void MemoScrollingTest::init() {
    std::u16string text;
    for (int i = 0; i < kLines; ++i) {
        if (i > 0)
            text += u'\n';
        text += QString::number(i).toStdU16String();
    }
    buffer.reset(text);
    layout = std::make_unique<MemoLayout>(buffer);
    layout->setFont(QFont());
    layout->setWidth(300);
    view = std::make_unique<MemoScrolling>(*layout, buffer);
    view->setHeight(kRows * layout->lineHeight() + 2 * MemoLayout::kMargin);
    QCOMPARE(view->fullyVisibleLines(), kRows);
}

void MemoScrollingTest::neverShowsRoomBelowTheEnd() {
    view->scrollLines(1000);
    QCOMPARE(view->top(), line(kLines - kRows));
    view->setTop(buffer.size());
    QCOMPARE(view->top(), line(kLines - kRows));
    view->scrollLines(-2);
    QCOMPARE(view->top(), line(kLines - kRows - 2));
    view->scrollLines(-1000);
    QCOMPARE(view->top(), std::size_t{0});
}

void MemoScrollingTest::ensureVisibleScrollsAsLittleAsItCan() {
    view->ensureVisible(line(3));
    QCOMPARE(view->top(), std::size_t{0});
    view->ensureVisible(line(20) + 1);
    QCOMPARE(view->top(), line(20 - kRows + 1));
    view->ensureVisible(line(10));
    QCOMPARE(view->top(), line(10));
}

void MemoScrollingTest::editsKeepThePlace() {
    view->setTop(line(10));
    // Before the view: the same line stays on top.
    text::Change change = buffer.replace(0, line(2), u"", text::EditKind::Other, {}, {});
    layout->textChanged(change);
    view->textChanged(change);
    QCOMPARE(buffer.at(view->top()), u'1');
    QCOMPARE(view->top(), line(8));
    // Across the top line: the view starts where the edit did.
    change = buffer.replace(line(7), line(9), u"", text::EditKind::Other, {}, {});
    layout->textChanged(change);
    view->textChanged(change);
    QCOMPARE(view->top(), line(7));
}

void MemoScrollingTest::scrollBarStandsForTheView() {
    MemoScrollBar bar = view->scrollBar();
    QCOMPARE(bar.value, 0);
    QCOMPARE(bar.page, kRows);
    // Far from the end the range is estimated; at the end it is exact.
    QVERIFY(bar.maximum > kRows);
    view->followScrollBar(3, bar.maximum, false);
    QCOMPARE(view->top(), line(3));
    view->followScrollBar(bar.maximum, bar.maximum, false);
    QCOMPARE(view->top(), line(kLines - kRows));
    bar = view->scrollBar();
    QCOMPARE(bar.value, bar.maximum);
    view->followScrollBar(0, bar.maximum, true);
    QCOMPARE(view->top(), std::size_t{0});
    // A few pages before the end, the lines below the view are counted.
    view->setTop(line(kLines - 3 * kRows));
    bar = view->scrollBar();
    QCOMPARE(bar.maximum - bar.value, 2 * kRows);
}

CHARCOUNT_TEST_MAIN(MemoScrollingTest)
#include "MemoScrollingTest.moc"
