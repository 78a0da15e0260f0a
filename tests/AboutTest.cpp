// The About window: how the main window's About command shows it, what it says, and its link.

#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#include <memory>

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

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

private:
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> about;
};

void AboutTest::init() {
    main = std::make_unique<TForm1>();
    about = std::make_unique<TForm2>();
    about->DoCreate();
    Form1 = main.get();
    Form2 = about.get();
    QVERIFY(showActive(main.get()));
    main->Memo1->setFocus();
}

void AboutTest::cleanup() {
    Form1 = nullptr;
    Form2 = nullptr;
    about.reset();
    main.reset();
}

void AboutTest::hiddenAtStartAndOwnWindow() {
    QVERIFY(!about->isVisible());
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
    QVERIFY((about->frameGeometry().center() - centre).manhattanLength() <= 1);
    QVERIFY(main->isVisible());

    const QPoint moved = about->pos() + QPoint(-100, 40);
    about->move(moved);
    about->close();
    QVERIFY(!about->isVisible());
    QVERIFY(showActive(main.get()));
    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    QCOMPARE(about->pos(), moved);
}

void AboutTest::aboutCommandBringsItToTheFront() {
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    QVERIFY(showActive(main.get()));
    QTest::keyClick(main->Memo1, Qt::Key_F1);
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    QVERIFY(about->isVisible());
}

void AboutTest::helpTextIsReadOnlyAndExact() {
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
    QCOMPARE(about->Memo1->Text(), lines.join(QStringLiteral("\r\n")));
    QCOMPARE(about->Memo1->verticalScrollBar()->value(), 0);

    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowActive(about.get()));
    about->Memo1->setFocus();
    QTest::keyClicks(about->Memo1, QStringLiteral("xyz"));
    QTest::keyClick(about->Memo1, Qt::Key_Delete);
    QTest::keyClick(about->Memo1, Qt::Key_Return);
    QCOMPARE(about->Memo1->Text(), lines.join(QStringLiteral("\r\n")));
    QVERIFY(about->Memo1->isReadOnly());
}

void AboutTest::linkOpensExactlyItsCaption() {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    QTest::mouseClick(about->Label5, Qt::LeftButton, {}, QPoint(3, 3));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(recorder.opened, QList<QUrl>({QUrl(about->Label5->text())}));
    QVERIFY(about->isVisible() && main->isVisible());
    QCOMPARE(about->Label5->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(about->Label5->font().underline());
}

CHARCOUNT_TEST_MAIN(AboutTest)
#include "AboutTest.moc"
