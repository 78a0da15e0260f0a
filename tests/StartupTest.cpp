// The windows as the program's own start-up makes them: both exist, the About window is hidden and
// a window of its own, and the main window's shortcuts sleep while the About window is active.
// The files the command line names open in the main window as files dropped on it do.

#include "FailureBox.h"
#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void bothWindowsExistAboutHidden();
    void mainWindowShortcutsSleepWhileAboutIsActive();
    void commandLineOpensFiles_data();
    void commandLineOpensFiles();
};

namespace {

const QString kMorning = QStringLiteral("Доброе утро,\r\nмир!");
const QString kLetter = QStringLiteral(
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Эта программа считает "
    "количество символов в тексте: вставьте его из Word или из браузера.");

bool write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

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

void StartupTest::commandLineOpensFiles_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("told"); // empty when nothing is

    const QString morning = QString(kMorning).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTest::newRow("none") << QStringList{} << ""
                          << "";
    QTest::newRow("an option alone") << QStringList{"--frobnicate"} << ""
                                     << "";
    QTest::newRow("a file") << QStringList{"утро.txt"} << morning << "";
    QTest::newRow("a file after an option")
        << QStringList{"--frobnicate", "утро.txt"} << morning << "";
    QTest::newRow("files in order, each in its encoding")
        << QStringList{"письмо-1251.txt", "утро.txt"} << kLetter + morning << "";
    QTest::newRow("after --, a name that looks like an option")
        << QStringList{"--", "-утро.txt"} << morning << "";
    QTest::newRow("a missing file keeps all out")
        << QStringList{"утро.txt", "нет.txt"} << ""
        << "Файл «нет.txt» не найден; текст в поле не изменён.";
    QTest::newRow("a folder") << QStringList{"."} << ""
                              << "«.» — это папка, а не файл с текстом; текст в поле не изменён.";
}

// Relative names, as a shell gives them, read from the current folder.
void StartupTest::commandLineOpensFiles() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    QFETCH(QString, told);
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath(QStringLiteral("утро.txt")), kMorning.toUtf8()));
    QVERIFY(write(dir.filePath(QStringLiteral("-утро.txt")), kMorning.toUtf8()));
    QVERIFY(write(dir.filePath(QStringLiteral("письмо-1251.txt")),
                  QStringEncoder("windows-1251").encode(kLetter)));
    const struct InFolder {
        QString before = QDir::currentPath();
        explicit InFolder(const QString &path) { QDir::setCurrent(path); }
        ~InFolder() { QDir::setCurrent(before); }
    } inFolder(dir.path());
    Form1->Memo1->clear();

    MessageBoxAnswerer answerer;
    openFiles(filesNamedIn(arguments));
    QTRY_COMPARE(Form1->Memo1->toPlainText(), text);
    if (!told.isEmpty())
        QTRY_COMPARE(answerer.texts, QStringList{told});
    QTest::qWait(20);
    QCOMPARE(answerer.texts, told.isEmpty() ? QStringList{} : QStringList{told});
    const qsizetype breaks = Form1->N1->isChecked() ? 0 : text.count(QLatin1Char('\n'));
    QCOMPARE(Form1->Label2->text(), QString::number(text.size() - breaks));
}

CHARCOUNT_TEST_MAIN(StartupTest)
#include "StartupTest.moc"
