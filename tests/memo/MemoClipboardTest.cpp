// The text box and the clipboard: what goes out is the text's own characters with LF line
// breaks, what comes in is plain text, and the characters nothing else treats kindly stay as
// they are.

#include "MemoFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

// Puts the box and the clipboard in a known state, presses keys, then compares the text, the caret
// and what the clipboard holds. Text with a caret is written as one string: "|" is the caret and
// "[" the other end of the selection, so "a[bc|d" is "abcd" with "bc" selected. The two _data
// methods fill tables, and the method of the same name without the suffix runs once for each row.
// The clipboard is shared by the whole application, so each test fills it before looking at it.
class MemoClipboardTest : public MemoTest {
    Q_OBJECT

private slots:

    void keys_data();
    void keys();
    void pasteTakesPlainText_data();
    void pasteTakesPlainText();
    void controlCharactersAreOrdinary();
    void copyOffersUtf8();
    void textThatNeverArrivesIsReported();
};

// Gives a null string when the clipboard offers no text. QCOMPARE takes null and empty strings as
// equal, so this can't tell a clipboard without text from one with empty text. The mime data
// belongs to the clipboard and must not be deleted here.
static QString clipboardText() {
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

// "before" and "after" are marked text, so a row checks the caret and selection along with the
// characters. "clipboard" is set before the keys of "script" are played, and "clipboardAfter" is
// what must be there when they are done.
void MemoClipboardTest::keys_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboardAfter");

    // Stands on the clipboard before a copy or cut: it must be gone if something was selected, and
    // still there if nothing was.
    const QString old = QStringLiteral("old");
    const QString nbsp = QStringLiteral("a\u00A0b");
    const QString controls = QStringLiteral("a\uFDD0b\uFDD1c") + QChar(u'\0') +
                             QStringLiteral("d\u0001e\u001Ff\u007Fg\u0085h");

    QTest::newRow("Ctrl+C copies the selection") << "a[bc|d" << old << "{Ctrl+C}"
                                                 << "a[bc|d"
                                                 << "bc";
    // The caret stands before the other end of the selection here; the copied text must still run
    // forwards, and the caret must not change ends.
    QTest::newRow("Ctrl+Insert copies") << "a|bc[d" << old << "{Ctrl+Ins}"
                                        << "a|bc[d"
                                        << "bc";
    // The x replaces "bc", then everything is deleted, and the clipboard must still give "bc": a
    // copy may not depend on what the box holds later.
    QTest::newRow("a copy keeps its text whatever is typed after")
        << "a[bc|d" << old << "{Ctrl+C}x{Ctrl+A}{Delete}"
        << "|"
        << "bc";
    QTest::newRow("copying nothing keeps the clipboard") << "ab|" << old << "{Ctrl+C}"
                                                         << "ab|" << old;
    QTest::newRow("Ctrl+X cuts") << "a[bc|d" << old << "{Ctrl+X}"
                                 << "a|d"
                                 << "bc";
    QTest::newRow("Shift+Delete cuts") << "a[bc|d" << old << "{Shift+Del}"
                                       << "a|d"
                                       << "bc";
    QTest::newRow("cutting nothing keeps text and clipboard") << "ab|" << old << "{Ctrl+X}"
                                                              << "ab|" << old;
    QTest::newRow("Ctrl+V pastes at the caret") << "a|d"
                                                << "bc"
                                                << "{Ctrl+V}"
                                                << "abc|d"
                                                << "bc";
    QTest::newRow("Shift+Insert pastes") << "a|d"
                                         << "bc"
                                         << "{Shift+Ins}"
                                         << "abc|d"
                                         << "bc";
    QTest::newRow("a paste replaces the selection") << "a[xx|d"
                                                    << "bc"
                                                    << "{Ctrl+V}"
                                                    << "abc|d"
                                                    << "bc";
    QTest::newRow("copy gives LF line breaks") << "[a\nb|" << old << "{Ctrl+C}"
                                               << "[a\nb|"
                                               << "a\nb";
    QTest::newRow("copy keeps no-break spaces") << "[" + nbsp + "|" << old << "{Ctrl+C}"
                                                << "[" + nbsp + "|" << nbsp;
    QTest::newRow("copy keeps control characters") << "[" + controls + "|" << old << "{Ctrl+C}"
                                                   << "[" + controls + "|" << controls;
    QTest::newRow("paste keeps no-break spaces") << "|" << nbsp << "{Ctrl+V}" << nbsp + "|" << nbsp;
    QTest::newRow("paste keeps tabs and double spaces") << "|"
                                                        << "a\tb  c"
                                                        << "{Ctrl+V}"
                                                        << "a\tb  c|"
                                                        << "a\tb  c";
    // The box turns the pair into one LF, so four characters come in as three. The clipboard
    // itself keeps its CR LF, as a paste must not rewrite what another program may still want.
    QTest::newRow("pasted CR LF is one line break") << "|"
                                                    << "a\r\nb"
                                                    << "{Ctrl+V}"
                                                    << "a\nb|"
                                                    << "a\r\nb";
    QTest::newRow("pasted lone CR is one line break") << "|"
                                                      << "a\rb"
                                                      << "{Ctrl+V}"
                                                      << "a\nb|"
                                                      << "a\rb";
    QTest::newRow("pasted U+2028 is one line break") << "|"
                                                     << "a\u2028b"
                                                     << "{Ctrl+V}"
                                                     << "a\nb|"
                                                     << "a\u2028b";
    QTest::newRow("pasted U+2029 is one line break") << "|"
                                                     << "a\u2029b"
                                                     << "{Ctrl+V}"
                                                     << "a\nb|"
                                                     << "a\u2029b";
    QTest::newRow("pasted control characters stay")
        << "|" << controls << "{Ctrl+V}" << controls + "|" << controls;
    QTest::newRow("a paste is one undo step") << "ab|"
                                              << "xyz"
                                              << "{Ctrl+V}{Ctrl+Z}"
                                              << "ab|"
                                              << "xyz";
    // The undo must stop at "ab|". If the paste joined the typing before it, one Ctrl+Z would also
    // take the b and leave "a|".
    QTest::newRow("a paste is a step apart from typing") << "a|"
                                                         << "xyz"
                                                         << "b{Ctrl+V}{Ctrl+Z}"
                                                         << "ab|"
                                                         << "xyz";
    QTest::newRow("a paste is redone whole") << "a|"
                                             << "xyz"
                                             << "{Ctrl+V}{Ctrl+Z}{Ctrl+Y}"
                                             << "axyz|"
                                             << "xyz";
    QTest::newRow("a copy of ours pastes as it was copied")
        << "a[bc|d" << old << "{Ctrl+C}{End}{Ctrl+V}"
        << "abcdbc|"
        << "bc";
    // After the copy the text goes from "abcd" to "ad" to "axd", so the copied range no longer
    // holds "bc". The paste must give the characters as they were when copied.
    QTest::newRow("a copy of ours pastes as copied after edits")
        << "a[bc|d" << old << "{Ctrl+C}{Delete}x{Ctrl+V}"
        << "axbc|d"
        << "bc";
    // Many leaves of the storage, which the paste takes as they are.
    const QString lines = QStringLiteral("слово word\n").repeated(1500);
    // One line is 11 characters, so the copy is 16500 long and the text 33000 after the paste.
    // Ctrl+End comes first to drop the selection; without it the paste would replace the text with
    // itself and prove nothing.
    QTest::newRow("a long copy of ours pastes whole")
        << "[" + lines + "|" << old << "{Ctrl+C}{Ctrl+End}{Ctrl+V}" << lines + lines + "|" << lines;
    QTest::newRow("a cut is one undo step") << "a[bc|d" << old << "{Ctrl+X}{Ctrl+Z}"
                                            << "a[bc|d"
                                            << "bc";
}

// The clipboard and the marked text are set before the script is played, since its keys act on
// both. The clipboard is compared last, so a row also catches a paste or an undo that disturbs it.
void MemoClipboardTest::keys() {
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, script);
    QFETCH(QString, after);
    QFETCH(QString, clipboardAfter);
    QApplication::clipboard()->setText(clipboard);
    setMarked(*box->memo, before);
    play(box->memo, script);
    QCOMPARE(marked(*box->memo), after);
    QCOMPARE(clipboardText(), clipboardAfter);
}

// Qt's wayland plugin makes the UTF-8 of a plain text the moment the clipboard is set, unless it
// is offered: a copy offers it, made only when a program asks.
void MemoClipboardTest::copyOffersUtf8() {
    // The CR LF must come out as a single LF in the bytes as well. The emoji is two UTF-16 units
    // but one four-byte UTF-8 sequence, so converting the units one by one would show.
    setMarked(*box->memo, QStringLiteral("[мир\r\nёж 😀|"));
    QTest::keyClick(box->memo, Qt::Key_C, Qt::ControlModifier);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied->hasFormat(QStringLiteral("text/plain;charset=utf-8")));
    QCOMPARE(copied->data(QStringLiteral("text/plain;charset=utf-8")),
             QStringLiteral("мир\nёж 😀").toUtf8());
}

// A null "plain" or "html" means that the format is not offered at all, which differs from
// offering it empty.
void MemoClipboardTest::pasteTakesPlainText_data() {
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("pasted");

    // The HTML would give single spaces and no tab, so the row fails if the box picks it over the
    // text.
    QTest::newRow("text and HTML: the text exactly") << "a\tb  c\u00A0d"
                                                     << "<p>a <b>b</b> c</p>"
                                                     << "a\tb  c\u00A0d";
    QTest::newRow("text and HTML: markup in the text stays text") << "<b>x</b> *y*"
                                                                  << "<b>x</b>"
                                                                  << "<b>x</b> *y*";
    QTest::newRow("HTML only: its text") << QString() << "<p>Hello <b>world</b></p>"
                                         << "Hello world";
    // The break stands between the paragraphs only: no LF may follow the last one.
    QTest::newRow("HTML only: its paragraphs are lines") << QString() << "<p>one</p><p>two</p>"
                                                         << "one\ntwo";
    QTest::newRow("neither: nothing") << QString() << QString() << QString();
}

void MemoClipboardTest::pasteTakesPlainText() {
    QFETCH(QString, plain);
    QFETCH(QString, html);
    QFETCH(QString, pasted);
    // Not deleted here, because setMimeData hands it over to the clipboard.
    auto *data = new QMimeData;
    if (!plain.isNull())
        data->setText(plain);
    if (!html.isNull())
        data->setHtml(html);
    // Keeps the clipboard from being empty: it holds data, but in a format the box has no text
    // from. The paste must then leave the box as it was.
    if (plain.isNull() && html.isNull())
        data->setData(QStringLiteral("application/octet-stream"), "\x01\x02");
    QApplication::clipboard()->setMimeData(data);
    setMarked(*box->memo, QStringLiteral("[|"));
    QTest::keyClick(box->memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(marked(*box->memo), pasted + QLatin1Char('|'));
}

void MemoClipboardTest::controlCharactersAreOrdinary() {
    MemoBox &memo = *box->memo;
    // Eleven characters of one UTF-16 unit each, so sizes and caret positions can be compared
    // directly. U+000B, U+000C and U+0085 are line breaks to Unicode, yet the count of breaks
    // below must be 0. U+200B has no width, yet the caret must still stop on both sides of it.
    const QString controls = QStringLiteral("\uFDD0\uFDD1") + QChar(u'\0') +
                             QStringLiteral("\u0001\u0008\u000B\u000C\u001B\u007F\u0085\u200B");
    QApplication::clipboard()->setText(controls);
    setMarked(memo, QStringLiteral("|"));
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(storedText(memo), controls);
    QCOMPARE(memo.Text(), controls);
    QCOMPARE(memo.textLength(), controls.size());
    QCOMPARE(memo.lineBreakCount(), 0);

    // Each is one step of the caret and one Backspace.
    QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
    // The caret starts at 0, so after press number i it must be at i. A character skipped or
    // joined to its neighbour fails at its own index.
    for (qsizetype i = 1; i <= controls.size(); ++i) {
        QTest::keyClick(&memo, Qt::Key_Right);
        QCOMPARE(memo.selection().position, std::size_t(i));
    }
    // The loop left the caret at 11, so this takes the U+200B and leaves the ten before it.
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QCOMPARE(storedText(memo), controls.chopped(1));
}

// What a program's clipboard looks like when the program closes or stops answering while its text
// is on the way: text offered, none delivered.
class OfferWithoutText : public QMimeData {
public:
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    // An invalid value makes text() empty while hasText() stays true. That pair is how the box can
    // tell text that failed to arrive from a clipboard without text.
    QVariant retrieveData(const QString &, QMetaType) const override { return {}; }
};

void MemoClipboardTest::textThatNeverArrivesIsReported() {
    QApplication::clipboard()->setMimeData(new OfferWithoutText);
    setMarked(*box->memo, QStringLiteral("a[bc|d"));
    // Made before the key press so that it is ready whenever the message opens, during the key
    // press or later from the event loop.
    MessageBoxAnswerer answerer;
    QTest::keyClick(box->memo, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(answerer.texts.size(), 1);
    QVERIFY2(answerer.texts[0].contains(QStringLiteral("не ответила или закрылась")),
             qPrintable(answerer.texts[0]));
    // The selection must survive too: a paste may not remove the selected text before it has
    // something to put there.
    QCOMPARE(marked(*box->memo), QStringLiteral("a[bc|d"));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
CHARCOUNT_TEST_MAIN(MemoClipboardTest)
#include "MemoClipboardTest.moc"
