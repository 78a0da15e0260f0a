// The counter window driven with real key events and a real clipboard.

#include "CounterFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>

// Drives a live counter window through key events, clipboard pastes and resizes, then compares the
// text box's content, the count label and the control geometry with literal values. The inherited
// init() builds a new form before each test function and each data row, so no test depends on what
// another one left. Text goes in through type(), QTest key clicks, paste() or setPlainText(), and
// comes back through Text(), which gives line breaks as CR LF, and through count(), which reads
// the label. The expected counts take an emoji as one character and a line break as none.
class MainWindowTest : public CounterTest {
    Q_OBJECT

private slots:
    void startsEmptyWithZero();
    void descriptionTexts();
    void typingAndDeletingRecount();
    // Qt Test calls the function with the _data suffix first to fill the table, then runs the test
    // of the same name once per row.
    void enterIsIgnoredUntilAllowed_data();
    void enterIsIgnoredUntilAllowed();
    void pasteCounts_data();
    void pasteCounts();
    void pasteIsOneChange();
    void pasteTakesPlainTextOnly();
    void selectAllDeleteUndoRedo();
    void textReadsWithCrLf();
    void controlsFollowTheirAnchors();
    void narrowWindowScrollsHorizontally();

private:
};

// Types any text, one key event per character, as a keyboard layout would deliver it.
static void type(QWidget *widget, const QString &text) {
    // Going by code points keeps an emoji in one key event; going by QChar would send its two
    // surrogates as separate keys. The key code is Key_unknown because the event's text carries
    // the character.
    for (const uint codePoint : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown,
                            QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1),
                            Qt::NoModifier);
}

void MainWindowTest::startsEmptyWithZero() {
    QVERIFY(form->Memo1->toPlainText().isEmpty());
    QCOMPARE(count(), QStringLiteral("0"));
    // The resizing tests below do their arithmetic from this starting size, 276 by 154.
    QCOMPARE(form->size(), QSize(276, 154));
    const QPoint centre = form->screen()->availableGeometry().center();
    // QRect::center() works in whole pixels, so a frame that is centred as well as it can be may
    // still be a pixel off.
    QVERIFY((form->frameGeometry().center() - centre).manhattanLength() <= 1);
    QVERIFY(form->Memo1->hasFocus());
}

void MainWindowTest::descriptionTexts() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Сколько символов в тексте?"));
    QCOMPARE(form->Label1->text(), QStringLiteral("Количество символов в тексте:"));
    QCOMPARE(form->Memo1->toolTip(),
             QStringLiteral("Введите сюда текст, в котором нужно сосчитать количество символов."));
    QCOMPARE(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Lines wrap at the box's width: a paragraph wider than the box is shown on several lines.
    const QString paragraph = QStringLiteral("слово ").repeated(20);
    form->Memo1->setPlainText(paragraph);
    // The paragraph is 6 units repeated 20 times, 120 in all, so a range that starts at 0 and ends
    // before 120 proves that the text wrapped.
    QVERIFY(form->Memo1->lineRange(0).second < std::size_t(paragraph.size()));
    form->Memo1->clear();
    // Whatever font stands in for the designed one, the caption ends before the count begins.
    QVERIFY(form->Label1->geometry().right() < form->Label2->x());
    // The controls draw at whole pixels, in the window's own font.
    for (const QWidget *control :
         std::initializer_list<const QWidget *>{form->Memo1, form->Label1, form->Label2}) {
        QCOMPARE(control->font().family(), form->font().family());
        QCOMPARE(control->font().pointSizeF(), form->font().pointSizeF());
        QCOMPARE(control->font().hintingPreference(), QFont::PreferFullHinting);
    }
}

void MainWindowTest::typingAndDeletingRecount() {
    QStringList seen;
    // The slot reads the label while textChanged is being delivered, so the list also proves that
    // the label is already up to date when a slot connected this late runs.
    connect(form->Memo1, &TMemo::textChanged, this, [&] { seen << count(); });
    QTest::keyClicks(form->Memo1, QStringLiteral("abc"));
    QCOMPARE(seen, QStringList({"1", "2", "3"}));
    QTest::keyClick(form->Memo1, Qt::Key_Backspace);
    QCOMPARE(count(), QStringLiteral("2"));
    // The caret has to leave the end of "ab" first, as Delete there would have nothing to remove.
    // From the start it takes the "a" and leaves one character.
    QTest::keyClick(form->Memo1, Qt::Key_Home);
    QTest::keyClick(form->Memo1, Qt::Key_Delete);
    QCOMPARE(count(), QStringLiteral("1"));
    // Three more characters join the remaining "b", giving 4, although the emoji takes two UTF-16
    // units.
    type(form->Memo1, QStringLiteral("ёж😀"));
    QCOMPARE(count(), QStringLiteral("4"));
}

void MainWindowTest::enterIsIgnoredUntilAllowed_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("key");
    // Each value is cast to exactly the type of its column, since Qt Test rejects a row whose
    // types differ from those declared.
    QTest::newRow("Enter") << Qt::KeyboardModifiers() << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << int(Qt::Key_Enter);
    // Qt's own text widgets turn Shift+Enter into a line separator inside the paragraph; the test
    // expects a second paragraph from this row as from the others.
    QTest::newRow("Shift+Enter") << Qt::KeyboardModifiers(Qt::ShiftModifier) << int(Qt::Key_Return);
}

void MainWindowTest::enterIsIgnoredUntilAllowed() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, key);
    QTest::keyClicks(form->Memo1, QStringLiteral("ab"));
    // The spy starts after "ab" is typed, so a count of zero speaks for the Enter press alone.
    QSignalSpy changes(form->Memo1, &TMemo::textChanged);
    QTest::keyClick(form->Memo1, Qt::Key(key), modifiers);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(form->Memo1->Text(), QStringLiteral("ab"));
    QCOMPARE(count(), QStringLiteral("2"));

    // Once allowed, every Enter starts a real new line, read as CR LF like a pasted one.
    form->Memo1->setWantReturns(true);
    QTest::keyClick(form->Memo1, Qt::Key(key), modifiers);
    QTest::keyClick(form->Memo1, Qt::Key_C);
    QCOMPARE(form->Memo1->Text(), QStringLiteral("ab\r\nc"));
    // Text() would read the same for a line separator, so the buffer is asked as well: the break
    // must have made a second paragraph.
    QCOMPARE(form->Memo1->buffer().paragraphCount(), 2u);
    QCOMPARE(count(), QStringLiteral("3"));
}

// Each row gives what is on the clipboard, what Text() must return after the paste, and what the
// label must show.
void MainWindowTest::pasteCounts_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF between lines") << "ab\r\nc"
                                         << "ab\r\nc"
                                         << "3";
    // The final break is kept as well: it reads back as CR LF and still adds nothing to the 3
    // letters.
    QTest::newRow("LF alone is a line break") << "ab\nc\n"
                                              << "ab\r\nc\r\n"
                                              << "3";
    QTest::newRow("CR alone is a line break") << "ab\rc"
                                              << "ab\r\nc"
                                              << "3";
    // The separators are written as code points because they can't be seen in a string literal.
    QTest::newRow("paragraph separator") << QString("a") + QChar(0x2029) + "b"
                                         << "a\r\nb"
                                         << "2";
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                    << "a\r\nb"
                                    << "2";
    QTest::newRow("empty lines") << "\r\n\r\n"
                                 << "\r\n\r\n"
                                 << "0";
    QTest::newRow("markdown-looking text") << "# *a*"
                                           << "# *a*"
                                           << "5";
    // A tab counts like any other character, so the tab, the emoji and the "x" make 3.
    QTest::newRow("tab and emoji") << "\t😀x"
                                   << "\t😀x"
                                   << "3";
}

void MainWindowTest::pasteCounts() {
    QFETCH(QString, clipboard);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    paste(clipboard);
    QCOMPARE(form->Memo1->Text(), text);
    QCOMPARE(count(), shown);
}

void MainWindowTest::pasteIsOneChange() {
    QSignalSpy changes(form->Memo1, &TMemo::textChanged);
    paste(QStringLiteral("one\r\ntwo\r\nthree"));
    // Three pasted lines must give one textChanged, not one for each line; the count is 3 + 3 + 5
    // = 11.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(count(), QStringLiteral("11"));
}

void MainWindowTest::pasteTakesPlainTextOnly() {
    // Markdown offered first must not be rendered; an HTML-only clipboard still gives its text.
    auto *markdown = new QMimeData;
    markdown->setData(QStringLiteral("text/markdown"), QByteArray("**bold**\n\n- item"));
    markdown->setText(QStringLiteral("**bold**\n\n- item"));
    // The clipboard takes ownership of the mime data, so it is neither deleted here nor used
    // again, and each case below makes a new object.
    QApplication::clipboard()->setMimeData(markdown);
    QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form->Memo1->Text(), QStringLiteral("**bold**\r\n\r\n- item"));

    form->Memo1->clear();
    auto *html = new QMimeData;
    html->setHtml(QStringLiteral("<p>x<b>y</b></p>"));
    QApplication::clipboard()->setMimeData(html);
    QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier);
    // The tags are dropped and the bold letter joins its neighbour, with no line break added for
    // the paragraph element.
    QCOMPARE(form->Memo1->Text(), QStringLiteral("xy"));
    QCOMPARE(count(), QStringLiteral("2"));

    // What a browser copies: the text, and HTML in which tabs, double spaces and line breaks
    // would collapse. The text goes in exactly.
    form->Memo1->clear();
    auto *browser = new QMimeData;
    browser->setText(QStringLiteral("a\tb  c\nd"));
    browser->setHtml(QStringLiteral("<meta charset=\"utf-8\"><span>a\tb  c\nd</span>"));
    QApplication::clipboard()->setMimeData(browser);
    QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form->Memo1->Text(), QStringLiteral("a\tb  c\r\nd"));
    // The tab and both spaces count, so "a", tab, "b", two spaces and "c" make 6, and "d" makes 7.
    QCOMPARE(count(), QStringLiteral("7"));
}

void MainWindowTest::selectAllDeleteUndoRedo() {
    // Emoji are two UTF-16 units, and a line separator is a line break inside one paragraph.
    const QString lineSeparator(QChar(0x2028));
    paste(QStringLiteral("a😀") + lineSeparator + QStringLiteral("b\r\n😀😀") + lineSeparator);
    // The letters "a" and "b" and three emoji make 5; the two line separators and the CR LF add
    // nothing.
    QCOMPARE(count(), QStringLiteral("5"));
    QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->Memo1, Qt::Key_Delete);
    QCOMPARE(count(), QStringLiteral("0"));
    // A single undo must bring back the whole deleted text without also undoing the paste before
    // it.
    QTest::keyClick(form->Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(count(), QStringLiteral("5"));
    QTest::keyClick(form->Memo1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(count(), QStringLiteral("0"));

    type(form->Memo1, QStringLiteral("x😀z"));
    QCOMPARE(count(), QStringLiteral("3"));
    QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->Memo1, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(count(), QStringLiteral("0"));
    // The cut must hand over both halves of the emoji's surrogate pair, not only empty the box.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x😀z"));
}

void MainWindowTest::textReadsWithCrLf() {
    // This text is set directly, without the clipboard, so the CR LF on reading doesn't depend on
    // the paste path.
    form->Memo1->setPlainText(QStringLiteral("a\nb\n"));
    QCOMPARE(form->Memo1->Text(), QStringLiteral("a\r\nb\r\n"));
    QCOMPARE(count(), QStringLiteral("2"));
}

void MainWindowTest::controlsFollowTheirAnchors() {
    const QRect memo = form->Memo1->geometry();
    const QRect label1 = form->Label1->geometry();
    const QRect label2 = form->Label2->geometry();
    QCOMPARE(memo, QRect(8, 8, 258, 106));
    QCOMPARE(label1.topLeft(), QPoint(16, 129));
    QCOMPARE(label2.topLeft(), QPoint(184, 129));

    form->resize(276 + 100, 154 + 50);
    // The box grows by the full 100 and 50, from 258 by 106 to 358 by 156, while its corner stays
    // at 8, 8. The comparison retries because the new layout may arrive after resize() returns.
    QTRY_COMPARE(form->Memo1->geometry(), QRect(8, 8, 358, 156));
    // The labels keep their size and their distance from the left edge, and move down with the
    // bottom edge.
    QCOMPARE(form->Label1->geometry(), label1.translated(0, 50));
    QCOMPARE(form->Label2->geometry(), label2.translated(0, 50));

    form->resize(276, 154);
    QTRY_COMPARE(form->Memo1->geometry(), memo);
    QCOMPARE(form->Label1->geometry(), label1);
}

void MainWindowTest::narrowWindowScrollsHorizontally() {
    const auto bars = [this](Qt::Orientation orientation) {
        QList<QScrollBar *> shown;
        // Only direct children are searched, because the text box has scroll bars of its own, and
        // its vertical one is set to show at all times.
        for (QScrollBar *bar : form->findChildren<QScrollBar *>(Qt::FindDirectChildrenOnly))
            if (bar->orientation() == orientation && bar->isVisible())
                shown << bar;
        return shown;
    };
    // QRect::right() is the last pixel inside the rectangle, so one more gives the smallest width
    // that shows the whole count label.
    const int reach = form->Label2->geometry().right() + 1;
    form->resize(reach, 60);
    QTRY_VERIFY(bars(Qt::Horizontal).isEmpty());
    // A height of 60 is far below the designed 154, yet the window must not offer to scroll
    // vertically.
    QVERIFY(bars(Qt::Vertical).isEmpty());

    form->resize(reach - 20, 60);
    QTRY_COMPARE(bars(Qt::Horizontal).size(), 1);
    QVERIFY(bars(Qt::Vertical).isEmpty());
    QScrollBar *bar = bars(Qt::Horizontal).first();
    // The range equals the missing width: 20 pixels fewer than the label needs leave 20 to scroll.
    QCOMPARE(bar->maximum(), 20);
    // The labels stay above the bar, and scrolling moves them left.
    QCOMPARE(form->Label2->geometry().bottom(), bar->geometry().top() - 1 - (154 - 142));
    const int before = form->Label2->x();
    bar->setValue(20);
    QCOMPARE(form->Label2->x(), before - 20);

    // A longer count widens the label and with it the room the window needs.
    bar->setValue(0);
    form->resize(reach, 60);
    // The bar has to be gone before the paste, so that its return can only come from the label
    // growing from one digit to five at the same window width.
    QTRY_VERIFY(bars(Qt::Horizontal).isEmpty());
    paste(QString(12345, QLatin1Char('x')));
    QCOMPARE(count(), QStringLiteral("12345"));
    QTRY_COMPARE(bars(Qt::Horizontal).size(), 1);
}

CHARCOUNT_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
