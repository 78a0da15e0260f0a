// The application object: failures that escape a handler are shown and the program goes on; a
// window that cannot be built ends start-up with exit code 1.

#include "TestMain.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers the next message box as a user would, and remembers what it said.
void answerNextBox(ShownBox &shown) {
    QTimer::singleShot(0, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(shown);
            return;
        }
        shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(QMessageBox::Ok)->click();
    });
}

class FailingCreation : public TForm {
public:
    FailingCreation() {
        connect(this, &TForm::Create, this, [] { throw std::runtime_error("нет справки"); });
    }
};

class FailingConstruction : public TForm {
public:
    FailingConstruction() { throw std::runtime_error("no window"); }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void messageGetsAFullStop_data();
    void messageGetsAFullStop();
    void handlerFailureIsShownAndTheProgramGoesOn();
    void creationHandlerFailureLetsStartUpGoOn();
    void windowThatCannotBeBuiltEndsWithOne();

private:
    TApplication *application() { return static_cast<TApplication *>(qApp); }
};

void ApplicationTest::messageGetsAFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Out of memory"
                            << "Out of memory.";
    QTest::newRow("Cyrillic letter") << "Ошибка"
                                     << "Ошибка.";
    QTest::newRow("question mark sorts after it") << "Why?"
                                                  << "Why?.";
    QTest::newRow("full stop already") << "Done."
                                       << "Done.";
    QTest::newRow("exclamation mark sorts before it") << "Stop!"
                                                      << "Stop!";
    QTest::newRow("closing parenthesis sorts before it") << "(x)"
                                                         << "(x)";
    QTest::newRow("empty") << ""
                           << "";
}

void ApplicationTest::messageGetsAFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ShownBox box;
    answerNextBox(box);
    application()->ShowException(message);
    QCOMPARE(box.text, shown);
    QCOMPARE(box.title, QStringLiteral("Количество символов"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void ApplicationTest::handlerFailureIsShownAndTheProgramGoesOn() {
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Memo1->setFocus();
    const auto failing = connect(form.Memo1, &QPlainTextEdit::textChanged, this,
                                 [] { throw std::runtime_error("handler failed"); });
    ShownBox box;
    answerNextBox(box);
    QTest::keyClick(form.Memo1, Qt::Key_A);
    QCOMPARE(box.text, QStringLiteral("handler failed."));
    QCOMPARE(box.title, QStringLiteral("Количество символов"));

    disconnect(failing);
    QTest::keyClick(form.Memo1, Qt::Key_B);
    QCOMPARE(form.Memo1->Text(), QStringLiteral("ab"));
    QCOMPARE(form.Label2->text(), QStringLiteral("2"));
}

void ApplicationTest::creationHandlerFailureLetsStartUpGoOn() {
    TForm1 *main = nullptr;
    FailingCreation *failing = nullptr;
    ShownBox box;
    answerNextBox(box);
    const int code = application()->Start([&] {
        application()->CreateForm(main);
        application()->CreateForm(failing);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    QCOMPARE(code, 0);
    QCOMPARE(box.text, QStringLiteral("нет справки."));
    QVERIFY(main != nullptr);
    QVERIFY(failing != nullptr);
}

void ApplicationTest::windowThatCannotBeBuiltEndsWithOne() {
    FailingConstruction *form = reinterpret_cast<FailingConstruction *>(this);
    ShownBox box;
    answerNextBox(box);
    const int code = application()->Start([&] { application()->CreateForm(form); });
    QCOMPARE(code, 1);
    QCOMPARE(box.text, QStringLiteral("no window."));
    QVERIFY(form == nullptr);
}

CHARCOUNT_TEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
