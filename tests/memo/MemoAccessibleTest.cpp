// The text box as a screen reader sees it: role, states, names, text, caret and selection,
// editing, and the events that tell of changes. This platform has no accessibility bridge, so the
// test switches Qt's accessibility on itself and records the events the box sends.

#include "accessibility/MemoAccessible.h"
#include "MemoFixture.h"
#include "Unit1.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// What a screen reader would be told, one line an event: "+ab@3", "-b@1", "caret 2", "sel 0-2".
QStringList &told() {
    // A function-local static is built on first use and outlives every test, so record() and the
    // tests share one list. The reference lets a test empty it before the part it watches.
    static QStringList events;
    return events;
}

// Qt takes a plain function as the update handler, one that can carry no state, which is why the
// lines go to told(). Kinds of event not named here are dropped, so they can't upset a comparison
// of the whole list.
void record(QAccessibleEvent *event) {
    switch (event->type()) {
    case QAccessible::TextUpdated: {
        // The cast rests on the event's type alone, as do those below: a new case must name the
        // class that Qt sends with that type.
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        // An update carries both what went and what came, at one position. It is logged as two
        // lines with the removal first, and an empty half leaves none: "x" typed over "bc" in
        // "abcd" gives "-bc@1", then "+x@1".
        if (!update->textRemoved().isEmpty())
            told() << QStringLiteral("-%1@%2")
                          .arg(update->textRemoved())
                          .arg(update->changePosition());
        if (!update->textInserted().isEmpty())
            told() << QStringLiteral("+%1@%2")
                          .arg(update->textInserted())
                          .arg(update->changePosition());
        break;
    }
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        told()
            << QStringLiteral("+%1@%2").arg(insert->textInserted()).arg(insert->changePosition());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        told() << QStringLiteral("-%1@%2").arg(remove->textRemoved()).arg(remove->changePosition());
        break;
    }
    case QAccessible::TextCaretMoved:
        told() << QStringLiteral("caret %1")
                      .arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        told() << QStringLiteral("sel %1-%2")
                      .arg(selection->selectionStart())
                      .arg(selection->selectionEnd());
        break;
    }
    default:
        break;
    }
}

} // namespace

// Each test acts on the fixture's box by keys, by its own methods or through the accessible
// interface, then compares what the other side shows. Only eventsTellEveryChange reads the
// recorded events.
class MemoAccessibleTest : public MemoTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void eventsTellEveryChange_data();
    void eventsTellEveryChange();

    void roleAndStates();
    void reportsTheNamesTheWindowSets();
    void mainWindowNamesItsTextBox();
    void textReadsEveryCharacter();
    void noAnswerOutgrowsTheBus();
    void caretAndSelection();
    void boundaries_data();
    void boundaries();
    void linesAreTheLinesShown();
    void boundariesFarIntoAHugeParagraph();
    void geometry();
    void editing();

private:
    // Asked for anew at each call. Qt keeps the interface and owns it, so no caller deletes it.
    QAccessibleInterface *accessible() const {
        return QAccessible::queryAccessibleInterface(box->memo);
    }
    QAccessibleTextInterface *textOf() const { return accessible()->textInterface(); }
};

// Runs once, before the other tests. The handler serves the whole process and stays in place, so
// events of every test reach told(), and a test that reads the list has to clear it first.
void MemoAccessibleTest::initTestCase() {
    // The box installs its own accessible interface; nothing here asks for it.
    QAccessible::installUpdateHandler(record);
    // Widgets commonly ask QAccessible::isActive() before they send an event. The check after this
    // shows that the switch took, so that a missing event later points to the box and not to the
    // setup.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    QVERIFY(QAccessible::isActive());
}

// In the marked texts "|" is the caret and "[" the other end of the selection. Positions count
// UTF-16 units, so an emoji outside the basic plane takes two.
void MemoAccessibleTest::eventsTellEveryChange_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("expected");
    // Every caret move also tells the selection, empty ("sel 0-0") or not.
    QTest::newRow("typing") << "ab|"
                            << "c" << QStringList{"+c@2", "caret 3", "sel 0-0"};
    // The position told is where the removed text began, 2, and not where the caret stood, 3.
    QTest::newRow("Backspace") << "abc|"
                               << "{Backspace}" << QStringList{"-c@2", "caret 2", "sel 0-0"};
    // The caret stands at 3, after one unit and a pair. Both halves must go in one event, from 1;
    // an event for each half would hand the screen reader a broken character.
    QTest::newRow("Backspace over a surrogate pair")
        << "a👍|"
        << "{Backspace}" << QStringList{"-👍@1", "caret 1", "sel 0-0"};
    // The lists are compared whole, so even a lone caret event would fail this row.
    QTest::newRow("Delete at the end tells nothing") << "ab|"
                                                     << "{Del}" << QStringList{};
    QTest::newRow("a caret move") << "a|bc"
                                  << "{Right}" << QStringList{"caret 2", "sel 0-0"};
    QTest::newRow("a selection") << "a|bc"
                                 << "{Shift+Right}" << QStringList{"caret 2", "sel 1-2"};
    // The removal and the insertion are told apart, but the caret only once, where it ends: 1 + 1
    // = 2.
    QTest::newRow("typing over a selection")
        << "a[bc|d"
        << "x" << QStringList{"-bc@1", "+x@1", "caret 2", "sel 0-0"};
    // Delete leaves the caret at 1, so no caret or selection event follows, not even after the
    // undo. The two Deletes come back as one insertion of four units.
    QTest::newRow("undo of Deletes over surrogate pairs puts them back whole")
        << "a|👍😀b"
        << "{Del}{Del}{Ctrl+Z}" << QStringList{"-👍@1", "-😀@1", "+👍😀@1"};
    // Here the caret does move: from 5 to 3, then to 1. One undo puts both pairs back at 1 and the
    // caret after them, 1 + 4 = 5.
    QTest::newRow("undo of Backspaces over surrogate pairs puts them back whole")
        << "a👍😀|b"
        << "{Backspace}{Backspace}{Ctrl+Z}"
        << QStringList{"-😀@3",    "caret 3", "sel 0-0", "-👍@1",   "caret 1",
                       "sel 0-0", "+👍😀@1",   "caret 5", "sel 0-0"};
    // Two keys give two insertions, yet they are one undo step, so a single removal of "cd" takes
    // them out.
    QTest::newRow("undo of a typed run takes it out whole")
        << "ab|"
        << "cd{Ctrl+Z}" << QStringList{"+c@2",    "caret 3", "sel 0-0", "+d@3",   "caret 4",
                                       "sel 0-0", "-cd@2",   "caret 2", "sel 0-0"};
}

void MemoAccessibleTest::eventsTellEveryChange() {
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QStringList, expected);
    MemoBox &memo = *box->memo;
    setMarked(memo, before);
    // Putting the marked text in place can send events of its own; cleared here, the list holds
    // only what the keys caused.
    told().clear();
    play(&memo, keys);
    QCOMPARE(told(), expected);
}

void MemoAccessibleTest::roleAndStates() {
    QAccessibleInterface *memo = accessible();
    QVERIFY(memo);
    QCOMPARE(memo->role(), QAccessible::EditableText);
    QVERIFY(memo->textInterface());
    QVERIFY(memo->editableTextInterface());
    // The scroll bar is a child; what merely paints the frame over the whole box is not.
    QVERIFY(memo->childCount() > 0);
    for (int i = 0; i < memo->childCount(); ++i)
        QCOMPARE_NE(memo->child(i)->rect(), memo->rect());
    // The state is a value taken at this moment. It does not follow the box, so it has to be asked
    // for again after each change below.
    QAccessible::State state = memo->state();
    QVERIFY(state.editable);
    QVERIFY(!state.readOnly);
    QVERIFY(state.multiLine);
    QVERIFY(state.focusable);
    QVERIFY(state.focused);

    box->memo->setReadOnly(true);
    state = memo->state();
    QVERIFY(!state.editable);
    QVERIFY(state.readOnly);

    box->memo->clearFocus();
    QVERIFY(!memo->state().focused);
}

// Qt's stock widget interface gives the tooltip as the description when none is set. The tooltip
// is therefore set first, while name and description are still empty, and both must stay empty.
void MemoAccessibleTest::reportsTheNamesTheWindowSets() {
    MemoBox &memo = *box->memo;
    memo.setToolTip(QStringLiteral("Подсказка"));
    QCOMPARE(accessible()->text(QAccessible::Name), QString());
    QCOMPARE(accessible()->text(QAccessible::Description), QString());
    memo.setAccessibleName(QStringLiteral("Текст"));
    memo.setAccessibleDescription(QStringLiteral("Текст, в котором считают символы"));
    QCOMPARE(accessible()->text(QAccessible::Name), QStringLiteral("Текст"));
    QCOMPARE(accessible()->text(QAccessible::Description),
             QStringLiteral("Текст, в котором считают символы"));
}

// Uses a main window of its own, not the fixture's box. The names are compared with what the
// widget holds and not with fixed words, so the wording may change without touching this test.
void MemoAccessibleTest::mainWindowNamesItsTextBox() {
    TForm1 form;
    QVERIFY(showActive(&form));
    QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(form.Memo1);
    QVERIFY(memo);
    QCOMPARE(memo->role(), QAccessible::EditableText);
    // Checked before the comparison, which two empty names would pass as well.
    QVERIFY2(!form.Memo1->accessibleName().isEmpty(), "the main window names its text box");
    QCOMPARE(memo->text(QAccessible::Name), form.Memo1->accessibleName());
    QCOMPARE(memo->text(QAccessible::Description), form.Memo1->accessibleDescription());
}

void MemoAccessibleTest::textReadsEveryCharacter() {
    // The units here are ones that a conversion might drop or change: a NUL, a noncharacter, a
    // surrogate pair, a no-break space and a control character. That is 11 units in all, and the
    // count must be of units, not of characters.
    const QString stored =
        QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b\n\uFDD0👍\u00A0c\u0001d");
    box->memo->setPlainText(stored);
    QAccessibleTextInterface *text = textOf();
    QCOMPARE(text->characterCount(), int(stored.size()));
    // A NUL would end the text on its way to the screen reader; its picture takes its place.
    QString expected = stored;
    // U+2400 is one unit, just as the NUL is, so the offsets after it stay true.
    expected[1] = QChar(0x2400);
    QCOMPARE(text->text(0, text->characterCount()), expected);
    // An end of -1 stands for the end of the text.
    QCOMPARE(text->text(0, -1), expected);
    // The end is exclusive: 2 to 5 gives the units at 2, 3 and 4.
    QCOMPARE(text->text(2, 5), QStringLiteral("b\n\uFDD0"));
    QCOMPARE(text->text(3, 3), QString());

    // CR LF, a lone CR and U+2028 each read back as one LF, so the eleven units set become ten. In
    // the literal, "\ref" is a CR followed by "ef".
    box->memo->setPlainText(QStringLiteral("ab\r\ncd\ref\u2028gh"));
    QCOMPARE(textOf()->text(0, -1), QStringLiteral("ab\ncd\nef\ngh"));
}

// The bus drops a program that sends a message over 128 MiB; a screen reader asking for all of a
// huge text gets its first 4 Mi units, no surrogate pair cut, and the rest where it asks for it.
void MemoAccessibleTest::noAnswerOutgrowsTheBus() {
    // 4,194,304 units, the most that one answer may hold.
    constexpr int kLimit = 1 << 22;
    const QString tail = QStringLiteral("😀") + QStringLiteral("y").repeated(100);
    // With one unit fewer than the limit before it, the emoji's pair lies across the limit: its
    // first half would be the last unit allowed. The answer has to stop before the pair, at kLimit
    // - 1.
    box->memo->setPlainText(QStringLiteral("x").repeated(kLimit - 1) + tail);
    QAccessibleTextInterface *text = textOf();
    QCOMPARE(text->characterCount(), kLimit - 1 + int(tail.size()));
    QCOMPARE(text->text(0, -1).size(), kLimit - 1);
    // Asked for from where the first answer stopped, the rest comes whole: 2 + 100 units, with the
    // emoji at its head.
    QCOMPARE(text->text(kLimit - 1, -1), tail);
    int start = -1;
    int end = -1;
    // The limit holds for the whole text asked for by boundary too, and the end given back is
    // where the answer stopped, so a reader knows where to go on.
    QCOMPARE(text->textAtOffset(0, QAccessible::NoBoundary, &start, &end).size(), kLimit - 1);
    QCOMPARE(std::pair(start, end), std::pair(0, kLimit - 1));
}

void MemoAccessibleTest::caretAndSelection() {
    setMarked(*box->memo, QStringLiteral("ab|cd"));
    QAccessibleTextInterface *text = textOf();
    QCOMPARE(text->cursorPosition(), 2);
    QCOMPARE(text->selectionCount(), 0);

    QTest::keyClick(box->memo, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(text->cursorPosition(), 3);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(2, 3));

    // The first argument is the selection's number, and the box has only number 0. The range may
    // run backwards: 3 becomes the fixed end and 1 the caret.
    text->setSelection(0, 3, 1);
    QCOMPARE(marked(*box->memo), QStringLiteral("a|bc[d"));
    // Dropping the selection leaves the caret where it was, at 1, and the text untouched.
    text->removeSelection(0);
    QCOMPARE(marked(*box->memo), QStringLiteral("a|bcd"));
    text->addSelection(0, 2);
    QCOMPARE(marked(*box->memo), QStringLiteral("[ab|cd"));
    text->setCursorPosition(4);
    QCOMPARE(marked(*box->memo), QStringLiteral("abcd|"));
    // An offset past the end must not move the caret off the end of the four units.
    text->setCursorPosition(99);
    QCOMPARE(marked(*box->memo), QStringLiteral("abcd|"));
}

// Offsets are UTF-16 units and "end" is exclusive. The boundary travels as an int and is cast back
// to Qt's enum in boundaries().
void MemoAccessibleTest::boundaries_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    const QString words = QStringLiteral("foo bar baz");
    const QString lines = QStringLiteral("ab\ncd\nef");
    const int character = QAccessible::CharBoundary;
    const int word = QAccessible::WordBoundary;
    const int line = QAccessible::LineBoundary;
    const int paragraph = QAccessible::ParagraphBoundary;
    const int sentence = QAccessible::SentenceBoundary;
    const int all = QAccessible::NoBoundary;
    QTest::newRow("a character") << words << 1 << character << "at"
                                 << "o" << 1 << 2;
    QTest::newRow("a surrogate pair is one character")
        << QStringLiteral("a👍b") << 1 << character << "at" << QStringLiteral("👍") << 1 << 3;
    // The base letter and U+0301 are two units but one character to the reader, so asking at 1
    // gives 1 to 3.
    QTest::newRow("a letter with its mark is one character")
        << QStringLiteral("ae\u0301b") << 1 << character << "at" << QStringLiteral("e\u0301") << 1
        << 3;
    QTest::newRow("the character after") << words << 1 << character << "after"
                                         << "o" << 2 << 3;
    QTest::newRow("the word at") << words << 5 << word << "at"
                                 << "bar" << 4 << 7;
    // The space between words counts as a piece of its own: before "bar", which is 4 to 7, comes
    // the space at 3 and not "foo".
    QTest::newRow("the word before") << words << 5 << word << "before"
                                     << " " << 3 << 4;
    QTest::newRow("the word after") << words << 5 << word << "after"
                                    << " " << 7 << 8;
    QTest::newRow("a Cyrillic word")
        << QStringLiteral("мир дом") << 5 << word << "at" << QStringLiteral("дом") << 4 << 7;
    // A line includes the break that ends it, so "cd" runs from 3 to 6; the last line, having no
    // break, ends with its text.
    QTest::newRow("the line at") << lines << 4 << line << "at"
                                 << "cd\n"
                                 << 3 << 6;
    QTest::newRow("the line before") << lines << 4 << line << "before"
                                     << "ab\n"
                                     << 0 << 3;
    QTest::newRow("the line after") << lines << 4 << line << "after"
                                    << "ef" << 6 << 8;
    // Offset 8 is the end of the text, past its last unit, and still belongs to the last line. A
    // character asked for at the end is empty instead, as boundariesFarIntoAHugeParagraph checks.
    QTest::newRow("the last line") << lines << 8 << line << "at"
                                   << "ef" << 6 << 8;
    QTest::newRow("the paragraph at") << lines << 1 << paragraph << "at"
                                      << "ab\n"
                                      << 0 << 3;
    // A sentence keeps the space after it: "One. " takes 0 to 5, and "Two three. " the 11 units
    // from 5 to 16.
    QTest::newRow("the sentence at")
        << QStringLiteral("One. Two three. Four.") << 7 << sentence << "at"
        << "Two three. " << 5 << 16;
    QTest::newRow("the whole text") << lines << 4 << all << "at" << lines << 0 << 8;
    // The offset -2 stands for the caret, which boundaries() puts at 9, inside "baz".
    QTest::newRow("the caret's word") << words << -2 << word << "at"
                                      << "baz" << 8 << 11;
}

// Picks the query by the row's word; whatever is neither "before" nor "after" is asked "at".
static QString near(QAccessibleTextInterface *text, const QString &which, int offset,
                    QAccessible::TextBoundaryType boundary, int *start, int *end) {
    if (which == QLatin1String("before"))
        return text->textBeforeOffset(offset, boundary, start, end);
    if (which == QLatin1String("after"))
        return text->textAfterOffset(offset, boundary, start, end);
    return text->textAtOffset(offset, boundary, start, end);
}

void MemoAccessibleTest::boundaries() {
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, which);
    QFETCH(QString, found);
    QFETCH(int, start);
    QFETCH(int, end);
    box->memo->setPlainText(text);
    box->memo->setSelection({9, 9});
    // No row expects -1, so a range that the box failed to fill in shows up as a mismatch.
    int foundStart = -1;
    int foundEnd = -1;
    QCOMPARE(near(textOf(), which, offset, QAccessible::TextBoundaryType(boundary), &foundStart,
                  &foundEnd),
             found);
    QCOMPARE(std::pair(foundStart, foundEnd), std::pair(start, end));
}

void MemoAccessibleTest::linesAreTheLinesShown() {
    const QString text = QStringLiteral("word ").repeated(60);
    box->memo->setPlainText(text);
    MemoBox &memo = *box->memo;
    QAccessibleTextInterface *accessibleText = textOf();
    int start = -1;
    int end = -1;
    const QString first = accessibleText->textAtOffset(2, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, 0);
    // The premise of the test: were the 300 units all on one line, the end would be 300 and the
    // comparisons below would prove nothing.
    QVERIFY2(end > 0 && end < int(text.size()), "a wrapped paragraph has more than one line");
    QCOMPARE(first, text.left(end));
    // The last unit of the answer must be as high as the first, and the unit after it lower.
    // Together these pin the end to the line shown, with no width or font written into the test.
    const int top = memo.characterRect(0).top();
    QCOMPARE(memo.characterRect(std::size_t(end - 1)).top(), top);
    QVERIFY(memo.characterRect(std::size_t(end)).top() > top);

    // Kept aside because the next query writes over "end".
    const int firstEnd = end;
    accessibleText->textAfterOffset(2, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, firstEnd);
    QVERIFY(end > start);
    QCOMPARE(memo.characterRect(std::size_t(end - 1)).top(),
             memo.characterRect(std::size_t(start)).top());
    // "start" is both the offset asked about and a place to write to. That works because the
    // offset is passed by value, before the call writes anything.
    QCOMPARE(accessibleText->textBeforeOffset(start, QAccessible::LineBoundary, &start, &end),
             first);
    QCOMPARE(std::pair(start, end), std::pair(0, firstEnd));
    // Nothing comes before the first line, so the answer is empty and not the first line again.
    QCOMPARE(accessibleText->textBeforeOffset(2, QAccessible::LineBoundary, &start, &end),
             QString());
}

void MemoAccessibleTest::boundariesFarIntoAHugeParagraph() {
    // One paragraph of 3 × 400,000 + 8 = 1,200,008 units. "tail" starts 8 units before its end,
    // which is where the offsets below come from.
    const QString text = QStringLiteral("ab ").repeated(400000) + QStringLiteral("tail end");
    box->memo->setPlainText(text);
    QAccessibleTextInterface *accessibleText = textOf();
    const int size = int(text.size());
    int start = -1;
    int end = -1;
    QCOMPARE(accessibleText->textAtOffset(size - 5, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("tail"));
    QCOMPARE(std::pair(start, end), std::pair(size - 8, size - 4));
    QCOMPARE(accessibleText->textBeforeOffset(size - 8, QAccessible::WordBoundary, &start, &end),
             QStringLiteral(" "));
    QCOMPARE(std::pair(start, end), std::pair(size - 9, size - 8));
    QCOMPARE(accessibleText->textAtOffset(size, QAccessible::CharBoundary, &start, &end),
             QString());
    QCOMPARE(accessibleText->textAtOffset(size - 1, QAccessible::CharBoundary, &start, &end),
             QStringLiteral("d"));
    QCOMPARE(std::pair(start, end), std::pair(size - 1, size));

    // A line far from the view is a line, as the box would show it there, not the paragraph.
    const int middle = size / 2;
    const QString line =
        accessibleText->textAtOffset(middle, QAccessible::LineBoundary, &start, &end);
    // 200 is a loose bound, not the line's length: it only tells a line from a paragraph of over a
    // million units.
    QVERIFY2(start <= middle && middle < end && end - start < 200,
             qPrintable(QStringLiteral("[%1, %2)").arg(start).arg(end)));
    QCOMPARE(line, text.mid(start, end - start));
    const int lineStart = start;
    const int lineEnd = end;
    // The neighbours must meet the line exactly, the next starting where it ends and the one
    // before ending where it starts, or a reader going line by line would skip or repeat text.
    accessibleText->textAfterOffset(middle, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, lineEnd);
    QVERIFY(end > start && end - start < 200);
    accessibleText->textBeforeOffset(middle, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(end, lineStart);
    // Shown there, it is the same line.
    box->memo->setSelection({std::size_t(middle), std::size_t(middle)});
    const int top = box->memo->characterRect(std::size_t(lineStart)).top();
    QCOMPARE(box->memo->characterRect(std::size_t(lineEnd - 1)).top(), top);
    QVERIFY(box->memo->characterRect(std::size_t(lineEnd)).top() > top);
}

void MemoAccessibleTest::geometry() {
    setMarked(*box->memo, QStringLiteral("|hello\nworld"));
    QAccessibleTextInterface *text = textOf();
    // Accessible rectangles are in screen coordinates, so the box's own is mapped to the screen
    // before they are compared.
    const QRect globalBox(box->memo->mapToGlobal(QPoint(0, 0)), box->memo->size());
    const QRect second = text->characterRect(1);
    QVERIFY(!second.isEmpty());
    QVERIFY(globalBox.contains(second));
    // "hello" and its break take 0 to 5, so 7 is the "o" of "world", on the second line.
    QVERIFY(text->characterRect(7).top() > second.top());
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    QCOMPARE(text->offsetAtPoint(text->characterRect(8).center()), 8);
    QCOMPARE(text->characterRect(99), QRect());
}

void MemoAccessibleTest::editing() {
    setMarked(*box->memo, QStringLiteral("abc|"));
    QAccessibleEditableTextInterface *edit = accessible()->editableTextInterface();
    edit->insertText(1, QStringLiteral("XY"));
    QCOMPARE(storedText(*box->memo), QStringLiteral("aXYbc"));
    // The arguments are two offsets, not a start and a length, and they may come reversed: 2 and 1
    // take out the unit from 1 to 2, the "X".
    edit->deleteText(2, 1);
    QCOMPARE(storedText(*box->memo), QStringLiteral("aYbc"));
    // Replaces the "Y" alone, and the CR LF goes in as one line break.
    edit->replaceText(1, 2, QStringLiteral("line\r\nbreak"));
    QCOMPARE(storedText(*box->memo), QStringLiteral("aline\nbreakbc"));
    // One undo takes back the removal and the insertion together, so a replacement is a single
    // step.
    QTest::keyClick(box->memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(storedText(*box->memo), QStringLiteral("aYbc"));

    // Read-only must hold for each of the three ways to edit, as these calls come through the
    // interface and not through the keyboard.
    box->memo->setReadOnly(true);
    edit->insertText(0, QStringLiteral("no"));
    edit->deleteText(0, 2);
    edit->replaceText(0, 2, QStringLiteral("no"));
    QCOMPARE(storedText(*box->memo), QStringLiteral("aYbc"));
}

CHARCOUNT_TEST_MAIN(MemoAccessibleTest)
#include "MemoAccessibleTest.moc"
