// Drops on the text box from other programs: text is always copied so its source keeps it, a
// dropped UTF-8 file gives its text, and anything else is refused with nothing changed.

#include "MemoFixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

class MemoDropTest : public MemoTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void drop_data();
    void drop();
    void dropIsOneUndoStep();
    void readOnlyBoxRefusesDrops();

private:
    struct Outcome {
        bool entered = false;
        bool dropped = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    // A drag from another program offering both actions, as editors do, ending over the text
    // at the position.
    Outcome dropAt(std::size_t position, QMimeData &data, Qt::KeyboardModifiers modifiers = {});
    QUrl file(const QString &name, const QByteArray &contents);

    std::unique_ptr<QTemporaryDir> dir;
};

void MemoDropTest::init() {
    MemoTest::init();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void MemoDropTest::cleanup() {
    MemoTest::cleanup();
    dir.reset();
}

MemoDropTest::Outcome MemoDropTest::dropAt(std::size_t position, QMimeData &data,
                                           Qt::KeyboardModifiers modifiers) {
    QWidget *viewport = box->memo->viewport();
    const QPoint at = box->pointAt(position);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    Outcome outcome;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &enter);
    outcome.entered = enter.isAccepted();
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
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
        return {};
    return QUrl::fromLocalFile(out.fileName());
}

void MemoDropTest::drop_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("inserted"); // null: refused

    const int none = Qt::NoModifier;
    QTest::newRow("text is copied") << "text" << QByteArray("XY") << none << "XY";
    QTest::newRow("text is copied with Ctrl held")
        << "text" << QByteArray("XY") << int(Qt::ControlModifier) << "XY";
    QTest::newRow("text is copied with Shift held")
        << "text" << QByteArray("XY") << int(Qt::ShiftModifier) << "XY";
    QTest::newRow("dropped CR LF is one line break")
        << "text" << QByteArray("a\r\nb") << none << "a\nb";
    QTest::newRow("HTML only gives its text")
        << "html" << QByteArray("<p>Hi <b>you</b></p>") << none << "Hi you";
    QTest::newRow("a UTF-8 file gives its text")
        << "file" << QByteArray("Привет,\r\n\tмир\u00A0!") << none << "Привет,\n\tмир\u00A0!";
    QTest::newRow("an ASCII file gives its text")
        << "file" << QByteArray("plain words") << none << "plain words";
    QTest::newRow("a binary file is refused") << "file"
                                              << QByteArray("\x7f"
                                                            "ELF\x02\x01\x01\x00\x00\xff\xfe",
                                                            11)
                                              << none << QString();
    QTest::newRow("a file that is not UTF-8 is refused")
        << "file" << QByteArray("caf\xe9 cr\xe8me") << none << QString();
    QTest::newRow("a missing file is refused") << "missing" << QByteArray() << none << QString();
    QTest::newRow("a folder is refused") << "folder" << QByteArray() << none << QString();
    QTest::newRow("a web address is refused")
        << "url" << QByteArray("https://example.org/notes.txt") << none << QString();
}

void MemoDropTest::drop() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    QFETCH(int, modifiers);
    QFETCH(QString, inserted);
    setMarked(*box->memo, QStringLiteral("hello| world"));

    QMimeData data;
    if (kind == QLatin1String("text"))
        data.setText(QString::fromUtf8(payload));
    else if (kind == QLatin1String("html"))
        data.setHtml(QString::fromUtf8(payload));
    else if (kind == QLatin1String("file"))
        data.setUrls({file(QStringLiteral("dropped"), payload)});
    else if (kind == QLatin1String("missing"))
        data.setUrls({QUrl::fromLocalFile(dir->filePath(QStringLiteral("missing.txt")))});
    else if (kind == QLatin1String("folder"))
        data.setUrls({QUrl::fromLocalFile(dir->path())});
    else
        data.setUrls({QUrl(QString::fromUtf8(payload))});

    MessageBoxAnswerer answerer;
    const Outcome outcome = dropAt(5, data, Qt::KeyboardModifiers(modifiers));
    if (inserted.isNull()) {
        QVERIFY(!outcome.dropped || outcome.action == Qt::IgnoreAction);
        QCOMPARE(storedText(*box->memo), QStringLiteral("hello world"));
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY2(!answerer.texts[0].contains(QLatin1String("file:")),
                 "the message names the problem, not the address");
    } else {
        QVERIFY(outcome.entered);
        QVERIFY(outcome.dropped);
        QCOMPARE(outcome.action, Qt::CopyAction);
        QCOMPARE(storedText(*box->memo), "hello" + inserted + " world");
        QTest::qWait(20);
        QVERIFY(answerer.texts.isEmpty());
    }
}

void MemoDropTest::dropIsOneUndoStep() {
    setMarked(*box->memo, QStringLiteral("ab|"));
    type(box->memo, QStringLiteral("c"));
    QMimeData data;
    data.setText(QStringLiteral("XYZ"));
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
    QVERIFY(!outcome.dropped || outcome.action == Qt::IgnoreAction);
    QCOMPARE(storedText(*box->memo), QStringLiteral("ab"));
}

CHARCOUNT_TEST_MAIN(MemoDropTest)
#include "MemoDropTest.moc"
