// Drops on the text box from other programs: text is always copied so its source keeps it, a
// dropped text file gives its text in any encoding told apart for sure, and anything else (a
// pipe or a device included) is refused with nothing changed, whether it comes alone or after a
// file long enough to be read from the event loop. Such a file is read with the window live, the
// input held meanwhile, and Escape gives it up, as does the button of the strip that shows how far
// the reading is.

#include "MemoFixture.h"
#include "files/MemoFileReading.h"
#include "progress/MemoProgress.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

// Most tests send a drop through dropAt() and then look at the text, the pointer and the messages
// shown. What is read at once is in the text when dropAt() returns; what is read from the event
// loop needs the test to wait.
class MemoDropTest : public MemoTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void drop_data();
    void drop();
    void dropIsOneUndoStep();
    void readOnlyBoxRefusesDrops();
    void longReadHoldsInputUnderTheBusyPointer();
    void escapeGivesUpALongRead();
    void progressStripShowsTheReadAndGivesItUp();
    void filesTellTheShareOfThemRead();
    void longFileFoundToBeNoTextKeepsTheText();
    void manySmallFilesAreReadFromTheEventLoop();

private:
    // The defaults are what a drop refused on entry gives. Acceptance and action are kept apart
    // because tests look at both: an accepted drop with a move would tell the source to delete its
    // text.
    struct Outcome {
        bool entered = false;
        bool dropped = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    // A drag from another program offering both actions, as editors do, ending over the text
    // at the position.
    Outcome dropAt(std::size_t position, QMimeData &data, Qt::KeyboardModifiers modifiers = {});
    // Gives an empty address if the file can't be written in full.
    QUrl file(const QString &name, const QByteArray &contents);
    // Drops a Windows-1251 file far longer than is read at once, after "hello" in "hello| world";
    // the tail comes at the file's very end. Gives the length of the file's text.
    qsizetype dropLongFile(const QByteArray &tail = {});
    // Qt gives null when no override pointer is set, so that is asked first. The tests take this
    // pointer as the sign that a read is still under way.
    bool busyPointerShown() const {
        return QGuiApplication::overrideCursor() &&
               QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
    }

    // A new directory for every test and every data row, so files of the same name never meet.
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test calls init() before every test and row, and finds this one; the fixture's has to be
// called from here, or there would be no box.
void MemoDropTest::init() {
    MemoTest::init();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Undoes init() in reverse of what a test builds on: the fixture's part first, the files last.
void MemoDropTest::cleanup() {
    MemoTest::cleanup();
    dir.reset();
}

// Sends enter, move and drop in the order in which Qt delivers them. Each call returns once the
// box has handled the event, so the outcome is read straight from the event.
MemoDropTest::Outcome MemoDropTest::dropAt(std::size_t position, QMimeData &data,
                                           Qt::KeyboardModifiers modifiers) {
    // In a scroll area it is the viewport that receives drag events.
    QWidget *viewport = box->memo->viewport();
    const QPoint at = box->pointAt(position);
    // With a move on offer as well, a result of Copy is the box's own choice and not the only one
    // it had.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    Outcome outcome;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &enter);
    outcome.entered = enter.isAccepted();
    // Qt sends neither a move nor a drop to a widget that refused the entry, so none is played
    // here.
    if (!outcome.entered)
        return outcome;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &drop);
    outcome.dropped = drop.isAccepted();
    outcome.action = drop.dropAction();
    return outcome;
}

QUrl MemoDropTest::file(const QString &name, const QByteArray &contents) {
    QFile out(dir->filePath(name));
    // No text mode: the bytes must land as given. A short write counts as a failure too, since a
    // row would otherwise test a different file.
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
        return {};
    // The file is closed, and what it buffered written out, as "out" goes away on return, before
    // the caller can use the address.
    return QUrl::fromLocalFile(out.fileName());
}

void MemoDropTest::drop_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("inserted");   // null: refused
    QTest::addColumn<QString>("says");       // a refusal's message holds this
    QTest::addColumn<bool>("afterLongFile"); // dropped after a file read from the event loop

    const int none = Qt::NoModifier;
    // For drops that are over when dropAt() returns. A null "inserted" makes the row a refusal,
    // and then "says" is looked for in the message.
    const auto row = [](const char *name, const char *kind, const QByteArray &payload,
                        const QString &inserted, const QString &says = {}, int modifiers = 0) {
        QTest::newRow(name) << kind << payload << modifiers << inserted << says << false;
    };
    // A file refused when it is its turn: alone, read at once, and after a long file, so that the
    // refusal comes from the event loop, the drop long since taken.
    const auto refused = [](const char *name, const char *kind, const QByteArray &payload,
                            const QString &says) {
        // Every refusal becomes two rows, since the file is met on two paths: within the drop
        // itself, and from the event loop after the long file.
        for (const bool afterLongFile : {false, true})
            QTest::addRow("%s%s", name, afterLongFile ? ", after a long file" : "")
                << kind << payload << 0 << QString() << says << afterLongFile;
    };
    row("text is copied", "text", "XY", "XY");
    row("text is copied with Ctrl held", "text", "XY", "XY", {}, Qt::ControlModifier);
    // Shift usually asks for a move. The answer must still be a copy.
    row("text is copied with Shift held", "text", "XY", "XY", {}, Qt::ShiftModifier);
    row("dropped CR LF is one line break", "text", "a\r\nb", "a\nb");
    row("HTML only gives its text", "html", "<p>Hi <b>you</b></p>", "Hi you");
    row("a UTF-8 file gives its text", "file", "Привет,\r\n\tмир\u00A0!", "Привет,\n\tмир\u00A0!");
    row("an ASCII file gives its text", "file", "plain words", "plain words");
    // An empty string is not a null one, so this row expects the drop to be taken, with nothing
    // put in.
    row("an empty file gives nothing", "file", "", "");
    // The length is given because the bytes hold NULs, at which a plain literal would end. The
    // literal is split after \x7f because the "E" that follows would be read as another hex digit.
    refused("a binary file is refused", "file",
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\x00\x00\xff\xfe",
                       11),
            "не является текстом");
    // 0xE9 before a space is not UTF-8, yet in Windows-1251 the same byte is the letter "й". The
    // bytes alone can't settle it, so the file is refused for its encoding.
    refused("a Latin-1 file is refused, not garbled", "file", "caf\xe9 cr\xe8me", "кодировку");
    refused("a missing file is refused", "missing", {}, "не найден");
    refused("a folder is refused", "path", {}, "папка");
    // Opening a pipe to read normally blocks until someone opens it to write. No one does here, so
    // the box has to see what it is before it opens it.
    refused("a named pipe with no writer is refused at once", "fifo", {}, "именованный канал");
    // Reading /dev/zero never comes to an end, so waiting for the end of the file would hang.
    refused("a device without end is refused at once", "path", "/dev/zero", "устройство");
    // Files under /proc give their size as 0 and still have contents. Going by the size alone
    // would take this for an empty file and quietly insert nothing.
    refused("a file whose size is not what it holds is refused", "path", "/proc/self/status",
            "изменился");
    row("a web address is refused", "url", "https://example.org/notes.txt", {}, "не указывает");

    // Files in the encodings Russian texts are kept in; a byte order mark is never text.
    const QString oneLine = QStringLiteral("Привет, мир! Hello world.");
    const QString paragraphs = QStringLiteral(
        "Эта программа считает количество символов в тексте: вставьте его из Word или "
        "из браузера, и счётчик покажет число.\n"
        "Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox jumps "
        "over the lazy dog; версия 2.0 от 12 марта.\n"
        "О всех ошибках пишите мне на сайте в комментариях. Спасибо!\n");
    // The mark is kept apart from the encoding's name because the encoder writes none unless told
    // to; it is put before the bytes by hand.
    const struct {
        const char *name;
        const char *encoding;
        QByteArray mark;
    } encodings[] = {
        {"UTF-8", "UTF-8", {}},
        {"UTF-8 with a byte order mark", "UTF-8", "\xEF\xBB\xBF"},
        {"UTF-16 LE with a byte order mark", "UTF-16LE", "\xFF\xFE"},
        {"UTF-16 BE with a byte order mark", "UTF-16BE", "\xFE\xFF"},
        {"Windows-1251", "windows-1251", {}},
        {"KOI8-R", "KOI8-R", {}},
        {"CP866", "IBM866", {}},
    };
    // Seven encodings with two samples each make 14 rows. The one-line sample is the harder one to
    // place, having the fewer letters to go by.
    for (const auto &[name, encoding, mark] : encodings)
        for (const QString &sample : {oneLine, paragraphs}) {
            // A new encoder for each sample, since an encoder carries its state from one call to
            // the next.
            QStringEncoder encoder(encoding);
            const QByteArray bytes = mark + QByteArray(encoder.encode(sample));
            // A character that the encoding lacks would be replaced, and the row would then expect
            // text that its file does not hold.
            QVERIFY(!encoder.hasError());
            const QString what = sample == oneLine ? "one line" : "paragraphs";
            QTest::addRow("a file in %s, %s", name, qPrintable(what))
                << "file" << bytes << none << sample << QString() << false;
        }
    // Two bytes, 0xE4 and 0xC1: "Да" in KOI8-R, but "дБ" in Windows-1251, and nothing more to
    // choose by.
    refused("a word too short to tell its encoding is refused", "file",
            QStringEncoder("KOI8-R").encode(QStringLiteral("Да")), "кодировку");
    // Two bytes of mark, two for "a" and a lone "b" make 5, so the last unit is half there. The
    // mark stands in a literal of its own because "a" would be read as a hex digit.
    refused("UTF-16 cut in the middle of a unit is refused", "file",
            QByteArray("\xFF\xFE"
                       "a\0b",
                       5),
            "не является текстом");
    // After the mark come "a", U+0000 and "b", whole units this time: the NUL itself is what makes
    // it no text.
    refused("UTF-16 holding a NUL is refused", "file",
            QByteArray("\xFF\xFE"
                       "a\0\0\0b\0",
                       8),
            "не является текстом");
}

void MemoDropTest::drop() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    QFETCH(int, modifiers);
    QFETCH(QString, inserted);
    QFETCH(QString, says);
    QFETCH(bool, afterLongFile);
    setMarked(*box->memo, QStringLiteral("hello| world"));

    QMimeData data;
    QList<QUrl> urls;
    // 12 bytes × 1,048,576 = 12 MiB, enough to be read from the event loop. It comes first in the
    // list, so the row's own file has its turn only after the drop was taken.
    if (afterLongFile)
        urls << file(QStringLiteral("long.txt"), QByteArray("plain words\n").repeated(1 << 20));
    if (kind == QLatin1String("text")) {
        data.setText(QString::fromUtf8(payload));
    } else if (kind == QLatin1String("html")) {
        data.setHtml(QString::fromUtf8(payload));
    } else if (kind == QLatin1String("file")) {
        urls << file(QStringLiteral("dropped.txt"), payload);
    } else if (kind == QLatin1String("missing")) {
        urls << QUrl::fromLocalFile(dir->filePath(QStringLiteral("missing.txt")));
    } else if (kind == QLatin1String("fifo")) {
        const QString fifo = dir->filePath(QStringLiteral("pipe"));
        // Made but never opened for writing, so the pipe stays without a writer for the whole
        // test.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        urls << QUrl::fromLocalFile(fifo);
    } else if (kind == QLatin1String("path")) {
        // An empty payload stands for the test's own directory, which serves as the folder to
        // refuse.
        urls << QUrl::fromLocalFile(payload.isEmpty() ? dir->path() : QString::fromUtf8(payload));
    } else {
        urls << QUrl(QString::fromUtf8(payload));
    }
    if (!urls.isEmpty())
        data.setUrls(urls);

    // In place before the drop, because a refusal can put up its message while dropAt() is still
    // running.
    MessageBoxAnswerer answerer;
    const Outcome outcome = dropAt(5, data, Qt::KeyboardModifiers(modifiers));
    // Makes sure the row tests what it says: were the long file read at once, the refusal would
    // come from the same path as in the row without it.
    if (afterLongFile)
        QVERIFY2(busyPointerShown(), "the long file is read from the event loop");
    if (inserted.isNull()) {
        // The source is never told the text moved, so it keeps it.
        QVERIFY(!outcome.dropped || outcome.action != Qt::MoveAction);
        // Waits with the event loop running, so it serves a message that is already there and one
        // that comes when the long file has been read.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, 30000);
        QVERIFY(!busyPointerShown());
        // Nothing of the long file before it goes in either: one refused file refuses the whole
        // drop.
        QCOMPARE(storedText(*box->memo), QStringLiteral("hello world"));
        QVERIFY2(answerer.texts[0].contains(says), qPrintable(answerer.texts[0]));
        QVERIFY2(!answerer.texts[0].contains(QLatin1String("file:")),
                 "the message names the problem, not the address");
    } else {
        QVERIFY(outcome.entered);
        QVERIFY(outcome.dropped);
        QCOMPARE(outcome.action, Qt::CopyAction);
        // Compared with no waiting, so a short file must be in the text by the time the drop
        // returns.
        QCOMPARE(storedText(*box->memo), "hello" + inserted + " world");
    }
    // Gives the event loop a moment for what should not come: a second message, or a change to the
    // text after the fact. Both are then checked again.
    QTest::qWait(20);
    QCOMPARE(answerer.texts.size(), inserted.isNull() ? 1 : 0);
    QCOMPARE(storedText(*box->memo),
             inserted.isNull() ? QStringLiteral("hello world") : "hello" + inserted + " world");
}

void MemoDropTest::dropIsOneUndoStep() {
    setMarked(*box->memo, QStringLiteral("ab|"));
    type(box->memo, QStringLiteral("c"));
    QMimeData data;
    data.setText(QStringLiteral("XYZ"));
    // "c" is typed just before so that the undo can tell the steps apart: one Ctrl+Z must give
    // "abc" and not "ab".
    QVERIFY(dropAt(1, data).dropped);
    QCOMPARE(storedText(*box->memo), QStringLiteral("aXYZbc"));
    QTest::keyClick(box->memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(storedText(*box->memo), QStringLiteral("abc"));
    QTest::keyClick(box->memo, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(storedText(*box->memo), QStringLiteral("aXYZbc"));
}

void MemoDropTest::readOnlyBoxRefusesDrops() {
    setMarked(*box->memo, QStringLiteral("ab|"));
    box->memo->setReadOnly(true);
    QMimeData data;
    data.setText(QStringLiteral("XYZ"));
    const Outcome outcome = dropAt(1, data);
    // Either answer will do, a drop not accepted or one with no action, as long as the text stays.
    QVERIFY(!outcome.dropped || outcome.action == Qt::IgnoreAction);
    QCOMPARE(storedText(*box->memo), QStringLiteral("ab"));
}

qsizetype MemoDropTest::dropLongFile(const QByteArray &tail) {
    const QString paragraph = QStringLiteral(
        "Съешь же ещё этих мягких французских булок, да выпей чаю. Эта программа считает "
        "количество символов в тексте.\n");
    const QByteArray bytes = QStringEncoder("windows-1251").encode(paragraph);
    // Windows-1251 has one byte for each of these characters, so the bytes and the text's units
    // are equal in number. The copies come to 64 MiB at most, whole paragraphs only.
    const qsizetype copies = 64 * 1024 * 1024 / bytes.size();
    setMarked(*box->memo, QStringLiteral("hello| world"));
    QMimeData data;
    data.setUrls({file(QStringLiteral("long.txt"), bytes.repeated(copies) + tail)});
    const Outcome outcome = dropAt(5, data);
    // Callers check for a result above 0, so a drop that was not taken as a copy stops the test
    // there.
    if (!outcome.dropped || outcome.action != Qt::CopyAction)
        return -1;
    // The tail is left out of the count.
    return copies * paragraph.size();
}

void MemoDropTest::longReadHoldsInputUnderTheBusyPointer() {
    MessageBoxAnswerer answerer;
    const qsizetype units = dropLongFile();
    QVERIFY(units > 0);
    QVERIFY2(busyPointerShown(), "the read is under way, and says so");
    QCOMPARE(storedText(*box->memo), QStringLiteral("hello world"));

    // Typed while the file is read: acts on the text once it is in.
    QTest::keyClick(box->memo, Qt::Key_End, Qt::ControlModifier);
    // Held like the key before it: the text is still the old one on the next line, though both
    // keys have been sent.
    QTest::keyClicks(box->memo, QStringLiteral("!"));
    QCOMPARE(storedText(*box->memo), QStringLiteral("hello world"));
    QTRY_VERIFY_WITH_TIMEOUT(!busyPointerShown(), 30000);
    const text::TextBuffer &buffer = box->memo->buffer();
    // The 11 units of "hello world", the file's text and the "!".
    QCOMPARE(qsizetype(buffer.size()), 11 + units + 1);
    QCOMPARE(QString::fromStdU16String(buffer.text(0, 12)), QStringLiteral("helloСъешь ж"));
    // The last eight units are the file's last break, " world" and "!". Had the keys not waited
    // for the text, the "!" would still stand here, but the check before the wait would have
    // failed.
    QCOMPARE(QString::fromStdU16String(buffer.text(buffer.size() - 8, buffer.size())),
             QStringLiteral("\n world!"));
    QVERIFY(answerer.texts.isEmpty());
}

void MemoDropTest::escapeGivesUpALongRead() {
    MessageBoxAnswerer answerer;
    QVERIFY(dropLongFile() > 0);
    QVERIFY(busyPointerShown());
    QTest::keyClicks(box->memo, QStringLiteral(","));
    // Sent before the event loop turns: however fast the machine, the read is still under way,
    // with pieces in the workers' hands.
    QTest::keyClick(box->memo, Qt::Key_Escape);
    // The key held meanwhile goes in, where it was typed.
    QCOMPARE(marked(*box->memo), QStringLiteral("hello,| world"));
    QVERIFY(!busyPointerShown());
    // Time for pieces that were still being worked on to arrive: none may reach the text after the
    // read was given up.
    QTest::qWait(200);
    QCOMPARE(marked(*box->memo), QStringLiteral("hello,| world"));
    QVERIFY(answerer.texts.isEmpty());
    // One undo takes out only the comma and brings back the first text, so the read given up left
    // no step of its own.
    QTest::keyClick(box->memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(marked(*box->memo), QStringLiteral("hello| world"));
}

// The strip is asked for here at once: when the reading shows it is its own clock's to say, and no
// test leans on how fast a read is.
void MemoDropTest::progressStripShowsTheReadAndGivesItUp() {
    MessageBoxAnswerer answerer;
    QVERIFY(dropLongFile() > 0);
    QTest::keyClicks(box->memo, QStringLiteral(","));
    QWidget *text = box->memo->viewport();
    // The text's place before the strip appears; what the strip takes from it is measured against
    // this, and it must be given back at the end.
    const QRect whole = text->geometry();

    box->memo->showProgress(0.25, 0);
    auto *strip = box->memo->findChild<MemoProgress *>();
    QVERIFY(strip && !strip->isHidden());
    auto *bar = strip->findChild<QProgressBar *>();
    auto *amount = strip->findChild<QLabel *>();
    QCOMPARE(bar->text(), QStringLiteral("25 %"));
    QVERIFY(amount->isHidden());
    // Under the text, not over it, and as wide.
    QCOMPARE(text->geometry().height() + strip->height(), whole.height());
    // QRect::bottom() is the last row inside the rectangle, so the strip begins one further down,
    // with neither a gap nor an overlap.
    QCOMPARE(strip->geometry().top(), text->geometry().bottom() + 1);
    QCOMPARE(strip->width(), whole.width());

    // Where no one says how much is to come.
    box->memo->showProgress(std::nullopt, 1536 * 1024);
    QVERIFY(!amount->isHidden());
    // 1536 × 1024 bytes are one and a half mebibytes, written with the comma that Russian uses.
    QCOMPARE(amount->text(), QStringLiteral("1,5 МБ"));
    // A maximum of 0, with the minimum also 0, makes Qt's bar show that something goes on without
    // telling a share.
    QCOMPARE(bar->maximum(), 0);
    box->memo->showProgress(std::nullopt, 128 * 1024);
    QCOMPARE(amount->text(), QStringLiteral("128 КБ"));

    auto *cancel = strip->findChild<QPushButton *>();
    QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
    // The button must do all that Escape does: end the read, let the held comma in and give the
    // normal pointer back. It also hides the strip, and the text gets its room back.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(strip->isHidden());
    QCOMPARE(text->geometry(), whole);
    QVERIFY(!busyPointerShown());
    QCOMPARE(marked(*box->memo), QStringLiteral("hello,| world"));
    QTest::qWait(200);
    QCOMPARE(marked(*box->memo), QStringLiteral("hello,| world"));
    QVERIFY(answerer.texts.isEmpty());
}

void MemoDropTest::filesTellTheShareOfThemRead() {
    const QByteArray line("0123456789abcde\n");
    // 16 bytes × 196,608 = 3 MiB, and 1 MiB for the second file, so the first is exactly three
    // quarters of the whole.
    const QString first = file(QStringLiteral("first.txt"), line.repeated(3 << 16)).toLocalFile();
    const QString second = file(QStringLiteral("second.txt"), line.repeated(1 << 16)).toLocalFile();
    MemoFilesReading files({first, second}, box->memo->buffer().maxLeafUnits());
    QCOMPARE(files.shareDone(), 0.0);
    // Steps until the first file's 3 MiB are read; the share must stay under 0.75 till then. The
    // equality after the loop also needs that no step runs on from one file into the next.
    while (files.step() == MemoFilesReading::State::Reading && files.bytesRead() < (3 << 20))
        QVERIFY(files.shareDone() < 0.75);
    QCOMPARE(files.shareDone(), 0.75);
    // The share may reach 1.0 only with the step that ends the reading, so a full bar never stands
    // over a read still under way.
    while (files.step() == MemoFilesReading::State::Reading)
        QVERIFY(files.shareDone() < 1.0);
    QCOMPARE(files.state(), MemoFilesReading::State::Read);
    QCOMPARE(files.shareDone(), 1.0);
}

void MemoDropTest::longFileFoundToBeNoTextKeepsTheText() {
    MessageBoxAnswerer answerer;
    // The NUL is the file's very last byte, so the whole 64 MiB have been read as good text before
    // it turns up. Its length is given, as the literal alone would make an empty array.
    QVERIFY(dropLongFile(QByteArray("\0", 1)) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, 30000);
    QCOMPARE(answerer.texts[0],
             QStringLiteral("Файл «long.txt» не является текстом; текст в поле не изменён."));
    QCOMPARE(marked(*box->memo), QStringLiteral("hello| world"));
    QVERIFY(!busyPointerShown());
}

void MemoDropTest::manySmallFilesAreReadFromTheEventLoop() {
    MessageBoxAnswerer answerer;
    setMarked(*box->memo, QStringLiteral("hello| world"));
    QList<QUrl> urls;
    QString expected;
    for (int i = 0; i < 200; ++i) {
        // The space keeps the numbers apart, and each file's text differs, so a file that is lost
        // or out of order shows in the comparison.
        const QString text = QStringLiteral(" %1").arg(i);
        urls << file(QStringLiteral("small%1.txt").arg(i), text.toUtf8());
        expected += text;
    }
    QMimeData data;
    data.setUrls(urls);
    QCOMPARE(dropAt(5, data).action, Qt::CopyAction);
    // The files hold 2 to 4 bytes each, so it is their number and not their size that sends them
    // to the event loop.
    QVERIFY2(busyPointerShown(), "so many files are not opened with the window waiting");
    QTRY_VERIFY_WITH_TIMEOUT(!busyPointerShown(), 30000);
    QCOMPARE(storedText(*box->memo), "hello" + expected + " world");
    QVERIFY(answerer.texts.isEmpty());
}

CHARCOUNT_TEST_MAIN(MemoDropTest)
#include "MemoDropTest.moc"
