// A failure that escapes a handler of either window, reached through real input, is shown in the
// failure box, and the program goes on working.

#include "FailureBox.h"
#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QDesktopServices>

#include <functional>
#include <memory>
#include <stdexcept>

// Makes a slot throw inside a signal from one of the windows and checks what the user then sees.
// Each data row pairs a function that connects the throwing slot with one that sends the input to
// fire it, and a single test body runs the pair. init() builds both windows anew for each row, and
// the sink takes the http addresses opened meanwhile, so that no browser starts.
class LinkSink : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl &) {}
};

class HandlerFailureTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failureIsShownAndTheProgramGoesOn_data();
    void failureIsShownAndTheProgramGoesOn();

private:
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> about;
    LinkSink links;
};

using Setup = std::function<QMetaObject::Connection(TForm1 &, TForm2 &, std::function<void()>)>;
using Input = std::function<void(TForm1 &, TForm2 &)>;
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Input)

void HandlerFailureTest::init() {
    main = std::make_unique<TForm1>();
    about = std::make_unique<TForm2>();
    // The link row triggers N2 on the main window and waits for this same About window, so the
    // global has to point at it.
    Form2 = about.get();
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &links, "open");
    QVERIFY(showActive(main.get()));
    main->Memo1->setFocus();
}

void HandlerFailureTest::cleanup() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // Cleared before the window is destroyed, so that the global never dangles.
    Form2 = nullptr;
    about.reset();
    main.reset();
}

void HandlerFailureTest::failureIsShownAndTheProgramGoesOn_data() {
    QTest::addColumn<Setup>("attach");
    QTest::addColumn<Input>("input");
    QTest::newRow("typing into the text box") << Setup([](TForm1 &f, TForm2 &, auto fail) {
        return QObject::connect(f.Memo1, &TMemo::textChanged, fail);
    }) << Input([](TForm1 &f, TForm2 &) { QTest::keyClick(f.Memo1, Qt::Key_A); });
    QTest::newRow("F5 on the line-break option") << Setup([](TForm1 &f, TForm2 &, auto fail) {
        return QObject::connect(f.N1, &QAction::triggered, fail);
    }) << Input([](TForm1 &f, TForm2 &) { QTest::keyClick(f.Memo1, Qt::Key_F5); });
    QTest::newRow("F1 on the About command") << Setup([](TForm1 &f, TForm2 &, auto fail) {
        return QObject::connect(f.N2, &QAction::triggered, fail);
    }) << Input([](TForm1 &f, TForm2 &) { QTest::keyClick(f.Memo1, Qt::Key_F1); });
    QTest::newRow("clicking the link") << Setup([](TForm1 &, TForm2 &a, auto fail) {
        return QObject::connect(a.Label5, &TLabel::Click, fail);
    }) << Input([](TForm1 &f, TForm2 &a) {
        f.N2->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QTest::mouseClick(a.Label5, Qt::LeftButton, {}, QPoint(2, 2));
    });
}

void HandlerFailureTest::failureIsShownAndTheProgramGoesOn() {
    QFETCH(Setup, attach);
    QFETCH(Input, input);
    // The connection is kept so that the failure can be detached later.
    const QMetaObject::Connection failing =
        attach(*main, *about, [] { throw std::runtime_error("Обработчик сломался"); });
    ShownBox box;
    // Has to be armed before the input: the box runs its own event loop, so input() cannot return
    // until the box is answered.
    answerNextBox(box);
    input(*main, *about);
    // The box shows the exception's message with a full stop added.
    QCOMPARE(box.text, QStringLiteral("Обработчик сломался."));
    QCOMPARE(box.title, QStringLiteral("Количество символов"));
    QCOMPARE(box.icon, QMessageBox::Critical);

    // Without this the typing below would throw again in the first row.
    QObject::disconnect(failing);
    QVERIFY(showActive(main.get()));
    const QString before = main->Memo1->Text();
    QTest::keyClicks(main->Memo1, QStringLiteral("xy"));
    QCOMPARE(main->Memo1->Text(), before + QStringLiteral("xy"));
    // There are no line breaks or surrogate pairs here, so size() equals the count: an empty box
    // gives 2.
    QCOMPARE(main->Label2->text(), QString::number(before.size() + 2));
}

CHARCOUNT_TEST_MAIN(HandlerFailureTest)
#include "HandlerFailureTest.moc"
