// The counter window's context menu: the line-break option, its F5 shortcut and the secret option.

#include "CounterFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <memory>

// Drives the counter window's popup menu by key presses, by triggering its actions and by mouse
// clicks, then checks the action states and the number the window shows. The base class supplies
// the window along with paste() and count(). The expected numbers follow one rule: a line break
// adds nothing while N1 is unchecked and one while it is checked, even when it is stored as CR LF.
class MenuTest : public CounterTest {
    Q_OBJECT

private slots:
    void itemsInMenuOrder();
    void f5RecountsAtOnce();
    void uncheckingKeepsEnterButDropsBreaks();
    void shortcutMatchIsExact_data();
    void shortcutMatchIsExact();
    void secretOptionSwapsCaptions();
    void rightClickOpensMenuOutsideTheTextBox();

private:
    // Through the window, as the window system delivers clicks: that is where context menus arise.
    void rightClick(QWidget *widget, QPoint position) {
        // The click goes to the window handle, so the position, given in the widget's own
        // coordinates, is first mapped to the form's.
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          widget->mapTo(form.get(), position));
    }
};

void MenuTest::itemsInMenuOrder() {
    const QList<QAction *> items = form->PopupMenu1->actions();
    // Comparing whole lists also catches an extra entry or a separator, which is an action too.
    QCOMPARE(items, QList<QAction *>({form->N1, form->N3, form->N2}));
    QCOMPARE(form->N1->text(), QStringLiteral("Обрабатывать переводы строк?"));
    QCOMPARE(form->N3->text(), QStringLiteral("Секретный параметр"));
    QCOMPARE(form->N2->text(), QStringLiteral("О программе..."));
    QCOMPARE(form->N1->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(form->N2->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(form->N3->shortcut().isEmpty());
    QVERIFY(form->N1->isCheckable() && !form->N1->isChecked());
    QVERIFY(form->N3->isCheckable() && !form->N3->isChecked());
    QVERIFY(!form->N2->isCheckable());
}

void MenuTest::f5RecountsAtOnce() {
    paste(QStringLiteral("ab\r\nc"));
    QCOMPARE(count(), QStringLiteral("3"));
    QTest::keyClick(form->Memo1, Qt::Key_F5);
    QVERIFY(form->N1->isChecked());
    // Nothing was edited since the last count, so toggling alone must refresh it: three letters
    // plus one for the CR LF pair.
    QCOMPARE(count(), QStringLiteral("4"));
    QTest::keyClick(form->Memo1, Qt::Key_D);
    QCOMPARE(count(), QStringLiteral("5"));
    QTest::keyClick(form->Memo1, Qt::Key_F5);
    QVERIFY(!form->N1->isChecked());
    QCOMPARE(count(), QStringLiteral("4"));
}

void MenuTest::uncheckingKeepsEnterButDropsBreaks() {
    QTest::keyClicks(form->Memo1, QStringLiteral("ab"));
    form->N1->trigger();
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    QCOMPARE(count(), QStringLiteral("3"));
    form->N1->trigger();
    QVERIFY(!form->N1->isChecked());
    QCOMPARE(count(), QStringLiteral("2"));
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    // Enter still starts a line after unchecking, so the text gains a second break while the count
    // stays at the two letters.
    QCOMPARE(form->Memo1->Text(), QStringLiteral("ab\r\n\r\n"));
    QCOMPARE(count(), QStringLiteral("2"));
}

void MenuTest::shortcutMatchIsExact_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Shift+F5") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+F5") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Alt+F5") << Qt::KeyboardModifiers(Qt::AltModifier);
}

void MenuTest::shortcutMatchIsExact() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    paste(QStringLiteral("ab\r\nc"));
    QTest::keyClick(form->Memo1, Qt::Key_F5, modifiers);
    // Had the modified key matched, N1 would be checked and the count would be 4.
    QVERIFY(!form->N1->isChecked());
    QCOMPARE(count(), QStringLiteral("3"));
}

void MenuTest::secretOptionSwapsCaptions() {
    // Both captions are read before the switch, so the second trigger is held to what the window
    // really showed.
    const QString title = form->windowTitle();
    const QString caption = form->Label1->text();
    QTest::keyClicks(form->Memo1, QStringLiteral("ab"));
    form->N3->trigger();
    QCOMPARE(form->windowTitle(), QStringLiteral("Вы любопытный человек!"));
    QCOMPARE(form->Label1->text(), QStringLiteral("Население марса составляет:"));
    QCOMPARE(count(), QStringLiteral("2"));
    QTest::keyClick(form->Memo1, Qt::Key_C);
    QCOMPARE(count(), QStringLiteral("3"));
    QVERIFY(!form->N1->isChecked());

    form->N3->trigger();
    QCOMPARE(form->windowTitle(), title);
    QCOMPARE(form->Label1->text(), caption);
    QCOMPARE(count(), QStringLiteral("3"));
}

void MenuTest::rightClickOpensMenuOutsideTheTextBox() {
    rightClick(form->Label1, QPoint(5, 5));
    QTRY_COMPARE(QApplication::activePopupWidget(), form->PopupMenu1);
    const QPoint expected = form->Label1->mapToGlobal(QPoint(5, 5));
    QCOMPARE(form->PopupMenu1->pos(), expected);
    // Closed here so that the next wait can't be met by this first popup.
    form->PopupMenu1->close();

    rightClick(form.get(), QPoint(4, 150));
    QTRY_COMPARE(QApplication::activePopupWidget(), form->PopupMenu1);
    // Choosing the item by mouse behaves as F5 does.
    paste(QStringLiteral("x\r\ny"));
    // actionGeometry() is in the menu's own coordinates, so the click is sent to the menu itself.
    QTest::mouseClick(form->PopupMenu1, Qt::LeftButton, {},
                      form->PopupMenu1->actionGeometry(form->N1).center());
    QTRY_VERIFY(!form->PopupMenu1->isVisible());
    QVERIFY(form->N1->isChecked());
    QCOMPARE(count(), QStringLiteral("3"));

    // Inside the text box the text box's own edit menu opens instead.
    rightClick(form->Memo1->viewport(), QPoint(10, 10));
    // Wait for some popup first: with none open the pointer is null, and the inequality below
    // would pass without testing anything.
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    QVERIFY(QApplication::activePopupWidget() != form->PopupMenu1);
}

CHARCOUNT_TEST_MAIN(MenuTest)
#include "MenuTest.moc"
