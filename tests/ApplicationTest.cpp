// The application object: how a failure is shown, a failing creation handler lets start-up go on,
// and a window that cannot be built, whatever it throws, ends start-up with exit code 1.

#include "FailureBox.h"
#include "TestMain.h"
#include "Unit1.h"

#include <QTimer>

#include <stdexcept>

namespace {

// Whether the windows below fail with a std::exception or with something else.
bool standardFailure = true;
const QString kUnknownFailure = QStringLiteral("Неизвестная ошибка.");

// The int does not derive from std::exception, so only a catch-all handler stops it, and it brings
// no message to show.
void fail(const char *what) {
    if (standardFailure)
        throw std::runtime_error(what);
    throw 42;
}

void addFailureTypes() {
    QTest::addColumn<bool>("standard");
    QTest::newRow("std::exception") << true;
    QTest::newRow("any other type") << false;
}

// The constructor succeeds and only connects the handler, so the failure comes when Create is
// emitted, with the window already built.
class FailingCreation : public TForm {
public:
    FailingCreation() {
        connect(this, &TForm::Create, this, [] { fail("нет справки"); });
    }
};

// Throws from the constructor, so no window ever exists.
class FailingConstruction : public TForm {
public:
    FailingConstruction() { fail("no window"); }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void messageGetsAFullStop_data();
    void messageGetsAFullStop();
    void creationHandlerFailureLetsStartUpGoOn_data() { addFailureTypes(); }
    void creationHandlerFailureLetsStartUpGoOn();
    void windowThatCannotBeBuiltEndsWithOne_data() { addFailureTypes(); }
    void windowThatCannotBeBuiltEndsWithOne();

private:
    TApplication *application() { return static_cast<TApplication *>(qApp); }
};

// The rows pin down a rule by character order: a full stop is added when the last character sorts
// after "." (U+002E). "?" is U+003F and gets one; "!" (U+0021) and ")" (U+0029) do not, nor does
// "." itself, and an empty message stays empty.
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
    // Arranged before the call, because the box opens during ShowException() and is compared as
    // soon as that returns.
    answerNextBox(box);
    application()->ShowException(message);
    QCOMPARE(box.text, shown);
    QCOMPARE(box.title, QStringLiteral("Количество символов"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void ApplicationTest::creationHandlerFailureLetsStartUpGoOn() {
    QFETCH(bool, standard);
    standardFailure = standard;
    TForm1 *main = nullptr;
    FailingCreation *failing = nullptr;
    ShownBox box;
    answerNextBox(box);
    const int code = application()->Start([&] {
        application()->CreateForm(main);
        application()->CreateForm(failing);
        // The timer fires once the event loop runs, so reaching it shows that start-up went on
        // past the failure; quit() then gives the exit code 0.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    QCOMPARE(code, 0);
    QCOMPARE(box.text, standard ? QStringLiteral("нет справки.") : kUnknownFailure);
    QVERIFY(main != nullptr);
    // The failed handler does not cost the window: its pointer is still set.
    QVERIFY(failing != nullptr);
}

void ApplicationTest::windowThatCannotBeBuiltEndsWithOne() {
    QFETCH(bool, standard);
    standardFailure = standard;
    // Any non-null value will do, as it is never dereferenced: the null check at the end then
    // proves that CreateForm() cleared the pointer.
    FailingConstruction *form = reinterpret_cast<FailingConstruction *>(this);
    ShownBox box;
    answerNextBox(box);
    // No quit is scheduled here, so Start() has to return by itself when the window fails.
    const int code = application()->Start([&] { application()->CreateForm(form); });
    QCOMPARE(code, 1);
    QCOMPARE(box.text, standard ? QStringLiteral("no window.") : kUnknownFailure);
    QCOMPARE(box.title, QStringLiteral("Количество символов"));
    QVERIFY(form == nullptr);
}

CHARCOUNT_TEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
