// The windows as the program's own start-up makes them: both exist, the About window is hidden and
// a window of its own, and the main window's shortcuts sleep while the About window is active.

#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void bothWindowsExistAboutHidden();
    void mainWindowShortcutsSleepWhileAboutIsActive();
};

void StartupTest::bothWindowsExistAboutHidden() {
    QVERIFY(Form1 != nullptr);
    QVERIFY(Form2 != nullptr);
    QVERIFY(!Form2->isVisible());
    // A child of the main window would keep the main window's shortcuts alive while it is active.
    QVERIFY(Form1->parentWidget() == nullptr);
    QVERIFY(Form2->parentWidget() == nullptr);
}

void StartupTest::mainWindowShortcutsSleepWhileAboutIsActive() {
    QVERIFY(showActive(Form1));
    Form1->Memo1->setFocus();
    Form1->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    // One press at a time: a second one would undo what a first one did.
    QTest::keyClick(Form2->Memo1, Qt::Key_F5);
    QVERIFY(!Form1->N1->isChecked());
    QTest::keyClick(Form2, Qt::Key_F5);
    QVERIFY(!Form1->N1->isChecked());

    // Back in the main window the same key works.
    Form2->close();
    QVERIFY(showActive(Form1));
    QTest::keyClick(Form1->Memo1, Qt::Key_F5);
    QVERIFY(Form1->N1->isChecked());
}

CHARCOUNT_TEST_MAIN(StartupTest)
#include "StartupTest.moc"
