// The About window: how the main window's About command shows it, what it says, and its link.

#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"
#include "UrlRecorder.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#include <memory>

// QtTest runs init() and cleanup() around every test function and every data row, so each starts
// with a fresh pair of windows and no position or state left by another.
class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hiddenAtStartAndOwnWindow();
    void f1ShowsItCentredThenWhereItWasLeft();
    void aboutCommandBringsItToTheFront();
    void helpTextIsReadOnlyAndExact();
    void linkOpensExactlyItsCaption();
    void f1BringsItBackFromAnyState_data();
    void f1BringsItBackFromAnyState();
    void escapeHidesItLikeItsCloseBox();
    void tabReachesTheLink();
    void keysOpenTheLinkAsAClickDoes_data();
    void keysOpenTheLinkAsAClickDoes();
    void linkTakesThePalettesLinkColour();

private:
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> about;
};

void AboutTest::init() {
    main = std::make_unique<TForm1>();
    about = std::make_unique<TForm2>();
    // The forms are built directly here, not through the application's CreateForm(), so DoCreate()
    // is called by hand.
    about->DoCreate();
    Form1 = main.get();
    Form2 = about.get();
    // A failed check in init() makes QtTest skip the test function itself.
    QVERIFY(showActive(main.get()));
    main->Memo1->setFocus();
}

void AboutTest::cleanup() {
    // The globals do not own the windows; they are cleared before the windows are deleted, so they
    // never point at a dead one.
    Form1 = nullptr;
    Form2 = nullptr;
    about.reset();
    main.reset();
}

void AboutTest::hiddenAtStartAndOwnWindow() {
    QVERIFY(!about->isVisible());
    // Qt::Tool is made of several bits and testFlag() wants all of them, so a plain window or
    // dialog would not pass.
    QVERIFY(about->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(about->windowTitle(), QStringLiteral("Справка к программе"));
    QCOMPARE(about->size(), QSize(385, 194));
    QCOMPARE(about->Label1->text(), QStringLiteral("Программа для подсчёта"));
    QCOMPARE(about->Label2->text(), QStringLiteral("символов в тексте"));
    QCOMPARE(about->Label3->text(), QStringLiteral("Автор: Брамцель"));
    QCOMPARE(about->Label4->text(), QStringLiteral("Сайт: "));
    QCOMPARE(about->Label5->text(), TForm2::SiteAddress);

    // Whatever font stands in for the designed one, no caption runs into another or off the window.
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    // QRect::bottom() and right() give the last pixel inside: a label at y 10 with height 20 has
    // bottom 29, so a box at 30 passes and one at 29 fails.
    QVERIFY(about->Label1->geometry().bottom() < about->Memo1->y());
    QVERIFY(about->Label2->geometry().bottom() < about->Memo1->y());
    QVERIFY(about->Label1->geometry().right() < about->Label3->x());
    QVERIFY(about->Label4->geometry().right() < about->Label5->x());
    QVERIFY(about->Label5->geometry().right() < about->width());
    QVERIFY(about->Label3->geometry().right() < about->width());
}

void AboutTest::f1ShowsItCentredThenWhereItWasLeft() {
    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    const QPoint centre = about->screen()->availableGeometry().center();
    // The tolerance is for x and y together and covers the rounding of centres: off by (1, 0)
    // passes, off by (1, 1) makes 2 and fails.
    QVERIFY((about->frameGeometry().center() - centre).manhattanLength() <= 1);
    QVERIFY(main->isVisible());

    // Far more than the tolerance above, so a window centred a second time could not pass for one
    // left where it was.
    const QPoint moved = about->pos() + QPoint(-100, 40);
    about->move(moved);
    about->close();
    QVERIFY(!about->isVisible());
    QVERIFY(showActive(main.get()));
    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    QCOMPARE(about->pos(), moved);
}

// The second command comes while About is still open behind the main window. Waiting for it to be
// active is what proves it came forward, as a window merely exposed may stay behind.
void AboutTest::aboutCommandBringsItToTheFront() {
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    QVERIFY(showActive(main.get()));
    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    QVERIFY(about->isVisible());
}

void AboutTest::helpTextIsReadOnlyAndExact() {
    // Each entry is one line of the box, compared to the character, trailing spaces included.
    const QStringList lines = {
        QStringLiteral("Эта программа выполняет простую, но иногда нужную функцию - "),
        QStringLiteral("считает "),
        QStringLiteral("количество символов в строке."),
        QStringLiteral("В контекстном меню Вы уже, наверно, заметили параметр "),
        QStringLiteral("\"Обрабатывать "),
        QStringLiteral("переводы строк?\", при наличии которого, перевод строки будет "),
        QStringLiteral("считаться "),
        QStringLiteral("за один символ и в поле можно начинать новые строки, а при "),
        QStringLiteral("отсутствии "),
        QStringLiteral("нельзя начинать новые строки, корме как копированием из "),
        QStringLiteral("буфера "),
        QStringLiteral("обмена, но они также считаться не будут!"),
        QStringLiteral("О всех ошибках пишите мне на сайте в комментариях."),
    };
    // The join puts CR LF between lines only: 13 lines give 12 breaks and none at the end.
    QCOMPARE(about->Memo1->Text(), lines.join(QStringLiteral("\r\n")));
    QCOMPARE(about->Memo1->verticalScrollBar()->value(), 0);

    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    about->Memo1->setFocus();
    // Letters, Delete and Return would each change an editable box, so the same text afterwards
    // shows that all three are refused.
    QTest::keyClicks(about->Memo1, QStringLiteral("xyz"));
    QTest::keyClick(about->Memo1, Qt::Key_Delete);
    QTest::keyClick(about->Memo1, Qt::Key_Return);
    QCOMPARE(about->Memo1->Text(), lines.join(QStringLiteral("\r\n")));
    QVERIFY(about->Memo1->isReadOnly());
}

void AboutTest::linkOpensExactlyItsCaption() {
    // Declared before the recorder, which writes into it, so that the list is destroyed after it.
    QList<QUrl> opened;
    UrlRecorder recorder(opened);
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    QTest::mouseClick(about->Label5, Qt::LeftButton, {}, QPoint(3, 3));
    // Comparing whole lists checks the number as well: no opening, or a second one, fails just as
    // a wrong address does.
    QCOMPARE(opened, QList<QUrl>({QUrl(about->Label5->text())}));
    QVERIFY(about->isVisible() && main->isVisible());
    QCOMPARE(about->Label5->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(about->Label5->font().underline());
}

// The steps are applied in column order; a row with all three false only leaves About open for the
// main window to cover.
void AboutTest::f1BringsItBackFromAnyState_data() {
    QTest::addColumn<bool>("minimise");
    QTest::addColumn<bool>("maximise");
    QTest::addColumn<bool>("close");
    QTest::newRow("minimised") << true << false << false;
    QTest::newRow("minimised, then closed") << true << false << true;
    QTest::newRow("maximised") << false << true << false;
    QTest::newRow("behind the main window") << false << false << false;
}

void AboutTest::f1BringsItBackFromAnyState() {
    QFETCH(bool, minimise);
    QFETCH(bool, maximise);
    QFETCH(bool, close);
    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    // Taken while the window is in its normal state, so the last check tells whether this position
    // survives being minimised, maximised or closed.
    const QPoint place = about->pos() + QPoint(-60, 30);
    about->move(place);
    if (minimise)
        about->showMinimized();
    if (maximise)
        about->showMaximized();
    if (close)
        about->close();
    // Activating the main window puts About in the background for every row, including the one
    // that does nothing else to it.
    QVERIFY(showActive(main.get()));

    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowState(), Qt::WindowNoState);
    QCOMPARE(about->pos(), place);
}

// Escape is tried from both the text box and the link, since the key goes first to whichever has
// the focus and either could swallow it.
void AboutTest::escapeHidesItLikeItsCloseBox() {
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    const QPoint place = about->pos();
    // The casts give the list a single element type, which could not be deduced from two different
    // pointer types.
    for (QWidget *focus :
         {static_cast<QWidget *>(about->Memo1), static_cast<QWidget *>(about->Label5)}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!about->isVisible());
        QVERIFY(main->isVisible());
        // Showing it again checks that the position was kept and gives the next round an open
        // window.
        main->N2->trigger();
        QVERIFY(QTest::qWaitForWindowActive(about.get()));
        QCOMPARE(about->pos(), place);
    }
}

void AboutTest::tabReachesTheLink() {
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    about->Memo1->setFocus();
    // Tab has to leave the text box, not type a tab character into it.
    QTest::keyClick(about->Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), about->Label5);
    // The next Tab must come round to the text box, so nothing else in the window may be a tab
    // stop.
    QTest::keyClick(about->Label5, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), about->Memo1);
}

void AboutTest::keysOpenTheLinkAsAClickDoes_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Enter") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
    QTest::newRow("Space") << Qt::Key_Space;
}

void AboutTest::keysOpenTheLinkAsAClickDoes() {
    QFETCH(Qt::Key, key);
    QList<QUrl> opened;
    UrlRecorder recorder(opened);
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    about->Label5->setFocus();
    // A real keypad Enter arrives with KeypadModifier, so the test sends it too; the label has to
    // ignore that modifier.
    QTest::keyClick(about->Label5, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(opened, QList<QUrl>({QUrl(TForm2::SiteAddress)}));
    QVERIFY(about->isVisible() && main->isVisible());
}

void AboutTest::linkTakesThePalettesLinkColour() {
    // A dark theme: a fixed pure blue would all but vanish on its background.
    QPalette dark = about->palette();
    // The three colours differ, so a pixel of the link colour cannot come from the background or
    // from ordinary text.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    // Set on the window, the palette reaches the link by inheritance, as a change of theme would.
    about->setPalette(dark);
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    const QImage shot = about->Label5->grab().toImage();
    // The underline is drawn solid, so it shows the text's colour exactly.
    int linkPixels = 0;
    // Only exact matches count; the smoothed edges of letters are blended with the background and
    // drop out.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            linkPixels += shot.pixelColor(x, y) == dark.color(QPalette::Link);
    // An underline runs the length of the text, so half the label's width is a modest demand: a
    // label 100 pixels wide needs 50. The count is printed on failure.
    QVERIFY2(linkPixels >= shot.width() / 2, qPrintable(QString::number(linkPixels)));
}

CHARCOUNT_TEST_MAIN(AboutTest)
#include "AboutTest.moc"
