// Huge pastes and drops: 100 MB goes in and is counted exactly, so does a file of more characters
// than an int holds, and a text or a dropped file that cannot fit in memory is refused with a
// message while the text box keeps what it held.

#include "CounterFixture.h"
#include "FailureBox.h"

#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

// About 100 MB as UTF-8: lines of 80 characters, half of them Cyrillic.
QString hugeText(qsizetype utf8Bytes) {
    const QString line = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю! "
                                        "The quick brown fox.\n");
    const qsizetype lineBytes = line.toUtf8().size();
    return line.repeated(utf8Bytes / lineBytes);
}

qsizetype addressSpaceInUse() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

class HugeInputTest : public CounterTest {
    Q_OBJECT

private slots:
    // First, while no earlier huge text has left freed memory behind that a paste could reuse
    // past the limit it sets.
    void pasteThatCannotFitIsRefused();
    void droppedFileThatCannotFitIsRefused();
    void hundredMegabytesPasteAndCount();
    void fileOfMoreUnitsThanAnIntHoldsIsCounted();

private:
    void paste() { QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier); }
    // A file dragged from another program and dropped on the text box.
    void dropFile(const QString &path);
    // Runs the action with the process given room for about 40 MB more than it uses.
    void withLittleRoom(const std::function<void()> &action);
};

void HugeInputTest::dropFile(const QString &path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget *viewport = form->Memo1->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
}

void HugeInputTest::withLittleRoom(const std::function<void()> &action) {
    const qsizetype inUse = addressSpaceInUse();
    QVERIFY(inUse > 0);
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_AS, &original), 0);
    rlimit tight = original;
    tight.rlim_cur = rlim_t(inUse) + 40'000'000;
    QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
    action();
    QCOMPARE(setrlimit(RLIMIT_AS, &original), 0);
}

void HugeInputTest::hundredMegabytesPasteAndCount() {
    QString text = hugeText(100'000'000);
    const qsizetype breaks = text.count(QLatin1Char('\n'));
    const qsizetype characters = text.size() - breaks;
    QApplication::clipboard()->setText(text);
    text.clear();
    paste();
    QCOMPARE(form->Label2->text(), QString::number(characters));

    // Still a working window: typing counts at once, and the option recounts the whole text.
    QTest::keyClick(form->Memo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(form->Memo1, Qt::Key_X);
    QCOMPARE(form->Label2->text(), QString::number(characters + 1));
    QTest::keyClick(form->Memo1, Qt::Key_F5);
    QCOMPARE(form->Label2->text(), QString::number(characters + 1 + breaks));
}

void HugeInputTest::pasteThatCannotFitIsRefused() {
    QTest::keyClicks(form->Memo1, QStringLiteral("kept"));
    QApplication::clipboard()->setText(hugeText(100'000'000));

    // The process gets too little room for the text box to take the text: less than one byte for
    // each of its UTF-16 units (about 64 million), which the text box needs at the least.
    ShownBox box;
    answerNextBox(box);
    withLittleRoom([this] { paste(); });

    QCOMPARE(box.title, QStringLiteral("Количество символов"));
    QCOMPARE(box.text,
             QStringLiteral("Недостаточно памяти, чтобы вставить этот текст; текст в поле "
                            "не изменён."));
    QCOMPARE(form->Memo1->Text(), QStringLiteral("kept"));
    QTest::keyClick(form->Memo1, Qt::Key_S);
    QCOMPARE(form->Label2->text(), QStringLiteral("5"));
}

void HugeInputTest::droppedFileThatCannotFitIsRefused() {
    QTest::keyClicks(form->Memo1, QStringLiteral("kept"));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("большой.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(hugeText(100'000'000).toUtf8()) > 0);
    file.close();
    ShownBox box;
    answerNextBox(box);
    withLittleRoom([this, &file] { dropFile(file.fileName()); });
    QTRY_COMPARE(box.text, QStringLiteral("Недостаточно памяти, чтобы вставить текст файла "
                                          "«большой.txt»; текст в поле не изменён."));
    QCOMPARE(form->Memo1->Text(), QStringLiteral("kept"));
}

// Past 2^31 units: the count is whole, and screen readers, which name positions by an int, read
// the text up to the last position an int holds.
void HugeInputTest::fileOfMoreUnitsThanAnIntHoldsIsCounted() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("длинный.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block =
        QByteArray("plain words, and then some more words\n").repeated(1 << 15);
    const qint64 blockCharacters = block.size() - block.count('\n');
    const qint64 blocks = (qint64(1) << 31) / blockCharacters + 8;
    for (qint64 i = 0; i < blocks; ++i)
        QCOMPARE(file.write(block), block.size());
    file.close();
    const qint64 characters = blocks * blockCharacters;
    const qint64 breaks = blocks * block.count('\n');
    QVERIFY(characters > std::numeric_limits<int>::max());

    // A refusal would show a message box: its text is kept, and the box closed.
    QString refusal;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&refusal] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            refusal = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(50);
    dropFile(file.fileName());
    QTRY_VERIFY_WITH_TIMEOUT(form->Label2->text() != QStringLiteral("0") || !refusal.isEmpty(),
                             240'000);
    QCOMPARE(refusal, QString());
    QCOMPARE(form->Label2->text(), QString::number(characters));
    QTest::keyClick(form->Memo1, Qt::Key_F5);
    QCOMPARE(form->Label2->text(), QString::number(characters + breaks));

    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(form->Memo1);
    QVERIFY(box && box->textInterface());
    QCOMPARE(box->textInterface()->characterCount(), std::numeric_limits<int>::max());
    QTest::keyClick(form->Memo1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(box->textInterface()->cursorPosition(), std::numeric_limits<int>::max());
}

CHARCOUNT_TEST_MAIN(HugeInputTest)
#include "HugeInputTest.moc"
