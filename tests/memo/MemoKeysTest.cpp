// The text box driven by the keyboard: typing, deleting, moving the caret, extending the
// selection, Enter, Tab, undo and redo.

#include "MemoFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>

// Checks what key and input method events do to a text box, by comparing text marked with the
// caret and selection before and after. In the table-driven tests a _data slot fills rows and the
// slot of the same name runs once for each; the fixture's init() and cleanup() surround every run,
// so no undo history or selection carries over. The usual path is setMarked(), then play() or
// hand-made events, then marked(). Tests that count signals or compare pictures take their
// starting point only after the text is set, so the setup itself is not counted.
class MemoKeysTest : public MemoTest {
    Q_OBJECT

private slots:

    // Qt Test pairs the slots by name: a table for keys() must be called keys_data(), so both have
    // to be renamed together.
    void keys_data();
    void keys();
    void enter_data();
    void enter();
    void readOnly_data();
    void readOnly();
    void tabMovesTheFocus();
    void pageKeysMoveByAScreen();
    void homeAndEndFollowWrappedLines();
    void oneTextChangedPerEdit();
    void inputMethod_data();
    void inputMethod();
    void inputMethodSeesABoundedStretch();
    void preeditIsShownThenCommitted();
    void deadKeyThenLetter();
};

// Built from a QChar because a NUL inside a plain string literal would end the conversion to
// QString there: the rest of the text would be lost.
static QString nul() {
    return QString(QChar(u'\0'));
}

// Adds one row for the tables whose columns are before, script and after, in that order. The
// columns must exist before the first call; keys_data() and readOnly_data() both rely on it.
static void addKeys(const char *name, const QString &before, const QString &script,
                    const QString &after) {
    QTest::newRow(name) << before << script << after;
}

void MemoKeysTest::keys_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");

    // In every row the marks count UTF-16 units and take no place themselves: "a|c" is the text
    // "ac" with the caret at 1, and "ab|c" is "abc" with the caret at 2.
    addKeys("typing inserts at the caret", "a|c", "b", "ab|c");
    addKeys("typing replaces the selection", "a[bc|d", "x", "ax|d");
    // The anchor is at 3 and the caret at 1, yet the same "bc" is replaced as in the row above:
    // the order of the two ends must not matter to an edit.
    addKeys("typing replaces a selection made backwards", "a|bc[d", "x", "ax|d");
    addKeys("Cyrillic letters", "|", "мир", "мир|");
    // The emoji is two UTF-16 units but type() sends one event per code point, so both halves
    // arrive together and the caret moves from 1 to 3.
    addKeys("an emoji is one keystroke", "a|", "👍", "a👍|");

    addKeys("Backspace deletes before the caret", "ab|c", "{Backspace}", "a|c");
    addKeys("Delete deletes after the caret", "a|bc", "{Del}", "a|c");
    addKeys("Backspace at the start does nothing", "|abc", "{Backspace}", "|abc");
    addKeys("Delete at the end does nothing", "abc|", "{Del}", "abc|");
    addKeys("Backspace joins two lines", "ab\n|cd", "{Backspace}", "ab|cd");
    addKeys("Delete joins two lines", "ab|\ncd", "{Del}", "ab|cd");
    addKeys("Backspace deletes the selection", "a[bc|d", "{Backspace}", "a|d");
    addKeys("Delete deletes the selection", "a|bc[d", "{Del}", "a|d");
    addKeys("Backspace takes a surrogate pair whole", "a👍|b", "{Backspace}", "a|b");
    addKeys("Delete takes a surrogate pair whole", "a|👍b", "{Del}", "a|b");
    // Backspace takes only the last code point here, so a wrong accent can be retyped without its
    // letter. Delete, further down, takes letter and mark together.
    addKeys("Backspace takes a combining mark off its letter", "e\u0301|x", "{Backspace}", "e|x");
    // Three emoji of two units each and two joiners make eight units, and one Backspace must
    // remove them all. Removing less would leave a dangling joiner or a smaller family.
    addKeys("Backspace takes a family emoji whole", "a👨\u200D👩\u200D👧|b", "{Backspace}", "a|b");
    addKeys("Backspace takes a flag whole", "a🇷🇺|b", "{Backspace}", "a|b");
    addKeys("Backspace takes a skin tone with its hand", "a👍🏽|b", "{Backspace}", "a|b");
    addKeys("Backspace takes an emoji with its variation selector", "a❤\uFE0F|b", "{Backspace}",
            "a|b");
    // A keycap is three code points, the digit, a variation selector and the enclosing mark.
    // Unlike the accent on a letter, the mark does not come off alone.
    addKeys("Backspace takes a keycap whole", "a1\uFE0F\u20E3|b", "{Backspace}", "a|b");
    // A flag is a pair of regional indicators, so two flags are four in a row with nothing between
    // them. The pairs have to be counted from the start of the run: the last two go and the first
    // two stay.
    addKeys("Backspace after two flags takes one", "🇷🇺🇫🇷|", "{Backspace}", "🇷🇺|");
    addKeys("Delete takes a family emoji whole", "a|👨\u200D👩\u200D👧b", "{Delete}", "a|b");
    addKeys("Delete takes a letter with its combining mark", "|e\u0301x", "{Del}", "|x");
    // The space before the word stays, so the text ends in "foo ". Ctrl+Delete is not its mirror
    // image: it takes the word and the space after it, up to where the next word starts.
    addKeys("Ctrl+Backspace deletes the word before", "foo bar|", "{Ctrl+Backspace}", "foo |");
    addKeys("Ctrl+Backspace inside a word deletes to its start", "foo ba|r", "{Ctrl+Backspace}",
            "foo |r");
    addKeys("Ctrl+Delete deletes to the next word", "|foo bar", "{Ctrl+Del}", "|bar");
    // With a selection the word rule is off: only "oo" goes, and the last "o" of the word is kept.
    addKeys("Ctrl+Delete deletes only a selection", "f[oo|o bar", "{Ctrl+Del}", "f|o bar");

    addKeys("Right steps over a surrogate pair", "a|👍b", "{Right}", "a👍|b");
    addKeys("Left steps over a surrogate pair", "a👍|b", "{Left}", "a|👍b");
    addKeys("Right steps over a combining mark", "|e\u0301x", "{Right}", "e\u0301|x");
    addKeys("Left steps over a combining mark", "e\u0301|x", "{Left}", "|e\u0301x");
    addKeys("Right steps over a flag", "|🇷🇺x", "{Right}", "🇷🇺|x");
    addKeys("Right steps over a family emoji", "|👩‍👩‍👧x", "{Right}",
            "👩‍👩‍👧|x");
    addKeys("Right crosses a line break", "ab|\ncd", "{Right}", "ab\n|cd");
    addKeys("Right steps over NUL", "a|" + nul() + "b", "{Right}", "a" + nul() + "|b");
    addKeys("Right at the end stays", "ab|", "{Right}", "ab|");
    // The caret goes from 3 to 1, the near end of the selection, and not one step left of where it
    // was, which would be 2.
    addKeys("Left with a selection goes to its start", "a[bc|d", "{Left}", "a|bcd");
    addKeys("Right with a selection goes to its end", "a|bc[d", "{Right}", "abc|d");

    addKeys("Ctrl+Right goes to the next word", "|foo bar baz", "{Ctrl+Right}", "foo |bar baz");
    addKeys("Ctrl+Right twice", "|foo bar baz", "{Ctrl+Right}{Ctrl+Right}", "foo bar |baz");
    addKeys("Ctrl+Right in the last word goes to the end", "foo b|ar", "{Ctrl+Right}", "foo bar|");
    addKeys("Ctrl+Left goes to the word's start", "foo ba|r", "{Ctrl+Left}", "foo |bar");
    addKeys("Ctrl+Left from a word's start goes to the one before", "foo |bar", "{Ctrl+Left}",
            "|foo bar");
    addKeys("Ctrl+Right over Cyrillic words", "|мир дом", "{Ctrl+Right}", "мир |дом");

    addKeys("Home goes to the line's start", "abc\nde|f", "{Home}", "abc\n|def");
    addKeys("End goes to the line's end", "a|bc\ndef", "{End}", "abc|\ndef");
    addKeys("Ctrl+Home goes to the text's start", "abc\nde|f", "{Ctrl+Home}", "|abc\ndef");
    addKeys("Ctrl+End goes to the text's end", "a|bc\ndef", "{Ctrl+End}", "abc\ndef|");
    // The middle line has room for two characters only, but the x position from the first line is
    // remembered across it, so the second Down lands after "abcd" again. Both long lines hold the
    // same letters, which keeps the row independent of the font's widths.
    addKeys("Down keeps the x position over a shorter line", "abcd|ef\nab\nabcdef", "{Down}{Down}",
            "abcdef\nab\nabcd|ef");
    addKeys("Up keeps the x position over a shorter line", "abcdef\nab\nabcd|ef", "{Up}{Up}",
            "abcd|ef\nab\nabcdef");
    addKeys("Down onto a shorter line goes to its end", "abcd|ef\nab", "{Down}", "abcdef\nab|");

    addKeys("Shift+Right extends the selection", "a|bc", "{Shift+Right}{Shift+Right}", "a[bc|");
    addKeys("Shift+Left extends it backwards", "ab|c", "{Shift+Left}", "a|b[c");
    addKeys("Shift+Left shrinks a selection", "a|bc", "{Shift+Right}{Shift+Right}{Shift+Left}",
            "a[b|c");
    addKeys("Shift+Right takes a surrogate pair whole", "a|👍", "{Shift+Right}", "a[👍|");
    addKeys("Ctrl+Shift+Right extends by a word", "|foo bar", "{Ctrl+Shift+Right}", "[foo |bar");
    addKeys("Ctrl+Shift+Left extends back by a word", "foo bar|", "{Ctrl+Shift+Left}", "foo |bar[");
    // The selection stops before the line break, so deleting it would not join the lines.
    addKeys("Shift+End extends to the line's end", "a|bc\nd", "{Shift+End}", "a[bc|\nd");
    addKeys("Shift+Home extends to the line's start", "ab|c", "{Shift+Home}", "|ab[c");
    addKeys("Shift+Down extends a line down", "a|bc\ndef", "{Shift+Down}", "a[bc\nd|ef");
    addKeys("Shift+Up extends a line up", "abc\nd|ef", "{Shift+Up}", "a|bc\nd[ef");
    addKeys("Ctrl+Shift+End extends to the text's end", "a|bc\nd", "{Ctrl+Shift+End}", "a[bc\nd|");
    addKeys("Ctrl+Shift+Home extends to the text's start", "ab\nc|d", "{Ctrl+Shift+Home}",
            "|ab\nc[d");
    // The anchor goes to the start and the caret to the end, wherever the caret was.
    // inputMethodSeesABoundedStretch() depends on this.
    addKeys("Ctrl+A selects everything", "a|b\nc", "{Ctrl+A}", "[ab\nc|");

    // Five key events, a space among them, are taken back by one undo.
    addKeys("Ctrl+Z undoes a typed run as one step", "ab|", "cd ef{Ctrl+Z}", "ab|");
    addKeys("Ctrl+Shift+Z redoes", "ab|", "cd{Ctrl+Z}{Ctrl+Shift+Z}", "abcd|");
    addKeys("Ctrl+Y redoes", "ab|", "cd{Ctrl+Z}{Ctrl+Y}", "abcd|");
    addKeys("Backspaces in a row are one step", "abcd|", "{Backspace}{Backspace}{Ctrl+Z}", "abcd|");
    addKeys("Deletes in a row are one step", "|abcd", "{Del}{Del}{Ctrl+Z}", "|abcd");
    // Moving the caret closes the step: "abc|" becomes "a|bc", then "ax|bc", and one undo removes
    // only the "x".
    addKeys("typing elsewhere starts a new step", "ab|", "c{Left}{Left}x{Ctrl+Z}", "a|bc");
    // The second undo puts the caret back at 2, where it stood before "c" was typed, not where the
    // Left keys had moved it.
    addKeys("two undos take back two steps", "ab|", "c{Left}{Left}x{Ctrl+Z}{Ctrl+Z}", "ab|");
    // "c" gives "abc|" and the two Backspaces give "a|". One undo restores "abc|", so the
    // Backspaces form one step of their own and do not merge with the typing.
    addKeys("typing and deleting are separate steps", "ab|", "c{Backspace}{Backspace}{Ctrl+Z}",
            "abc|");
    // Undo restores the selection too, with its anchor and caret at the ends they had, not just
    // the text.
    addKeys("undo brings back a replaced selection", "a[bc|d", "x{Ctrl+Z}", "a[bc|d");
    addKeys("undo with nothing to undo", "ab|", "{Ctrl+Z}", "ab|");
    addKeys("undo of Backspace over a surrogate pair", "a👍|b", "{Backspace}{Ctrl+Z}", "a👍|b");
    addKeys("undo of Deletes over surrogate pairs", "a|👍😀b", "{Del}{Del}{Ctrl+Z}", "a|👍😀b");
    // A Delete that removes nothing must leave no step behind, or this single undo would be spent
    // on it and "c" would stay.
    addKeys("undo after a Delete at the end that took nothing", "ab|", "c{Del}{Ctrl+Z}", "ab|");
    addKeys("redo after a Delete at the end that took nothing", "ab|", "c{Del}{Ctrl+Z}{Ctrl+Y}",
            "abc|");
    addKeys("redo with nothing to redo", "ab|", "{Ctrl+Y}", "ab|");
    // After the undo "c" could be redone, but typing "d" discards it, so Ctrl+Y finds nothing and
    // the text stays "abd".
    addKeys("an edit after undo drops the redo", "ab|", "c{Ctrl+Z}d{Ctrl+Y}", "abd|");

    addKeys("Tab inserts nothing", "ab|", "{Tab}", "ab|");
    addKeys("Shift+Tab inserts nothing", "ab|", "{Shift+Tab}", "ab|");
    addKeys("Tab does not replace a selection", "a[b|", "{Tab}", "a[b|");
}

void MemoKeysTest::keys() {
    QFETCH(QString, before);
    QFETCH(QString, script);
    QFETCH(QString, after);
    setMarked(*box->memo, before);
    // Confirms the starting state before any key is sent, so a box that altered the text or moved
    // the selection fails here and not as a wrong key result. It also rejects rows not written the
    // way withMarks() writes them, such as "a[|b" for an empty selection.
    QCOMPARE(marked(*box->memo), before);
    play(box->memo, script);
    QCOMPARE(marked(*box->memo), after);
}

void MemoKeysTest::enter_data() {
    // The column claimed says whether the box accepts the key press. An unclaimed press is free
    // for the window, for instance to trigger a default button.
    QTest::addColumn<bool>("wantReturns");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("claimed");

    QTest::newRow("Return is left to the window") << false << false << "Return"
                                                  << "ab|c"
                                                  << "ab|c" << false;
    // Return and Enter are separate key codes in Qt, the latter on the keypad, so each needs its
    // own rows.
    QTest::newRow("Enter is left to the window") << false << false << "Enter"
                                                 << "ab|c"
                                                 << "ab|c" << false;
    QTest::newRow("Shift+Return is left to the window") << false << false << "Shift+Return"
                                                        << "ab|c"
                                                        << "ab|c" << false;
    QTest::newRow("Return keeps a selection") << false << false << "Return"
                                              << "a[b|c"
                                              << "a[b|c" << false;
    QTest::newRow("wanted Return starts a line") << true << false << "Return"
                                                 << "ab|c"
                                                 << "ab\n|c" << true;
    QTest::newRow("wanted Enter starts a line") << true << false << "Enter"
                                                << "ab|c"
                                                << "ab\n|c" << true;
    QTest::newRow("wanted Shift+Return starts a line") << true << false << "Shift+Return"
                                                       << "ab|c"
                                                       << "ab\n|c" << true;
    QTest::newRow("wanted Return replaces the selection") << true << false << "Return"
                                                          << "a[bc|d"
                                                          << "a\n|d" << true;
    // Both switches are on, and read-only wins: the text stays and the press is not claimed
    // either.
    QTest::newRow("read-only ignores Return") << true << true << "Return"
                                              << "ab|c"
                                              << "ab|c" << false;
}

void MemoKeysTest::enter() {
    QFETCH(bool, wantReturns);
    QFETCH(bool, readOnly);
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, claimed);
    MemoBox &memo = *box->memo;
    memo.setWantReturns(wantReturns);
    memo.setReadOnly(readOnly);
    // The box may already be read-only here, so the row depends on setPlainText() working
    // regardless: read-only stops the user's edits, not the program's.
    setMarked(memo, before);

    const QKeyCombination combination = QKeySequence(key)[0];
    // The event is built by hand because the test has to ask it afterwards whether it was
    // accepted, which QTest::keyClick() does not report. It carries "\r", as a real Return does; a
    // box that inserted the event's text as it came would not give the "\n" the rows expect.
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(),
                    QStringLiteral("\r"));
    QApplication::sendEvent(&memo, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers(),
                      QStringLiteral("\r"));
    QApplication::sendEvent(&memo, &release);
    // An ignored press is passed on to the parent, here a plain QWidget that ignores it as well,
    // so the flag still reads false at the end.
    QCOMPARE(press.isAccepted(), claimed);
    QCOMPARE(marked(memo), after);
}

void MemoKeysTest::readOnly_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");

    addKeys("typing changes nothing", "ab|", "xy", "ab|");
    addKeys("Backspace changes nothing", "ab|", "{Backspace}", "ab|");
    addKeys("Delete changes nothing", "a[b|", "{Del}", "a[b|");
    addKeys("Ctrl+Backspace changes nothing", "ab cd|", "{Ctrl+Backspace}", "ab cd|");
    addKeys("Ctrl+X changes nothing", "a[b|", "{Ctrl+X}", "a[b|");
    addKeys("Ctrl+V changes nothing", "ab|", "{Ctrl+V}", "ab|");
    addKeys("Shift+Insert changes nothing", "ab|", "{Shift+Ins}", "ab|");
    addKeys("Shift+Delete changes nothing", "a[b|", "{Shift+Del}", "a[b|");
    // Each key is a move that must still work: "a|bc" after Left, "|abc" after Ctrl+Home, "abc|"
    // after End.
    addKeys("the caret still moves", "ab|c", "{Left}{Ctrl+Home}{End}", "abc|");
    addKeys("the selection still extends", "a|bc", "{Shift+Right}{Ctrl+Shift+End}", "a[bc|");
    addKeys("Ctrl+A still selects everything", "a|bc", "{Ctrl+A}", "[abc|");
}

void MemoKeysTest::readOnly() {
    QFETCH(QString, before);
    QFETCH(QString, script);
    QFETCH(QString, after);
    setMarked(*box->memo, before);
    box->memo->setReadOnly(true);
    // Gives the paste rows something to paste. With an empty clipboard they would pass even if the
    // box ignored its read-only state.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    play(box->memo, script);
    QCOMPARE(marked(*box->memo), after);
}

void MemoKeysTest::tabMovesTheFocus() {
    // The window owns the line edit and deletes it when cleanup() drops the window.
    auto *next = new QLineEdit(box->window.get());
    next->setGeometry(10, 175, 100, 20);
    // A child added to a window already on screen stays hidden until it is shown, and a hidden
    // widget cannot take the focus.
    next->show();
    setMarked(*box->memo, QStringLiteral("ab|"));
    box->memo->setFocus();
    // The key goes to the window, not straight to the box, so it takes the route of a real key
    // press through whichever widget has the focus.
    QTest::keyClick(box->window->windowHandle(), Qt::Key_Tab);
    QTRY_VERIFY(next->hasFocus());
    QCOMPARE(marked(*box->memo), QStringLiteral("ab|"));
    QCOMPARE(next->text(), QString());
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
    QTest::keyClick(box->window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(box->memo->hasFocus());
    QCOMPARE(marked(*box->memo), QStringLiteral("ab|"));
}

void MemoKeysTest::pageKeysMoveByAScreen() {
    MemoBox &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(200));
    const text::TextBuffer &buffer = memo.buffer();
    // Measured from the first two paragraphs, which are too short to wrap, so the test holds for
    // any font.
    const int lineHeight =
        memo.characterRect(buffer.paragraphStart(1)).top() - memo.characterRect(0).top();
    QVERIFY(lineHeight > 0);
    const int screen = memo.viewport()->height() / lineHeight;
    // The check below allows one line either way; on a screen of one or two lines that would prove
    // almost nothing.
    QVERIFY(screen > 2);

    QTest::keyClick(&memo, Qt::Key_PageDown);
    const std::size_t down = buffer.paragraphAt(memo.selection().position);
    // The caret started in paragraph 0, so its paragraph's index is the number of lines moved. For
    // a screen of 10 lines, 9, 10 and 11 pass, which leaves room for a line of overlap or a partly
    // visible one.
    QVERIFY2(
        down + 1 >= std::size_t(screen) && down <= std::size_t(screen) + 1,
        qPrintable(
            QStringLiteral("PageDown went %1 lines down, a screen is %2").arg(down).arg(screen)));
    QCOMPARE(memo.selection().position, buffer.paragraphStart(down));
    QVERIFY(!memo.characterRect(memo.selection().position).isEmpty());

    QTest::keyClick(&memo, Qt::Key_PageDown, Qt::ShiftModifier);
    const text::Selection extended = memo.selection();
    // The anchor stays where the first PageDown left the caret, and only the caret moves on.
    QCOMPARE(extended.anchor, buffer.paragraphStart(down));
    QVERIFY(buffer.paragraphAt(extended.position) > down);

    // Two pages up undo the two pages down. Without Shift the selection is dropped as well, so
    // both ends must come back to 0.
    QTest::keyClick(&memo, Qt::Key_PageUp);
    QTest::keyClick(&memo, Qt::Key_PageUp);
    QCOMPARE(memo.selection(), text::Selection({0, 0}));
}

void MemoKeysTest::homeAndEndFollowWrappedLines() {
    MemoBox &memo = *box->memo;
    // 303 characters without a line break, far wider than the box, so there are several visual
    // lines in a single paragraph.
    memo.setPlainText(QStringLiteral("word ").repeated(60) + QStringLiteral("end"));
    memo.setSelection({0, 0});
    const std::size_t size = memo.buffer().size();
    const int firstLine = memo.characterRect(0).top();
    QVERIFY2(memo.characterRect(size - 1).top() > firstLine, "one long paragraph wraps");

    QTest::keyClick(&memo, Qt::Key_End);
    const std::size_t end = memo.selection().position;
    QVERIFY2(end > 0 && end < size, "End stops at the end of the first visual line");
    // Looks at the character before the caret, since the position at a wrap is shared: the
    // character after it may already stand on the next visual line.
    QCOMPARE(memo.characterRect(end - 1).top(), firstLine);

    // Down leaves the first visual line, so that Home has a line start to find that is not the
    // paragraph's start.
    QTest::keyClick(&memo, Qt::Key_Down);
    QTest::keyClick(&memo, Qt::Key_Home);
    const std::size_t home = memo.selection().position;
    QVERIFY2(home > 0 && home < size, "Home stops at the start of the second visual line");
    QVERIFY(memo.characterRect(home).top() > firstLine);
    QCOMPARE(memo.characterRect(home).left(), memo.characterRect(0).left());
}

void MemoKeysTest::oneTextChangedPerEdit() {
    MemoBox &memo = *box->memo;
    setMarked(memo, QStringLiteral("a[bc|d"));
    QSignalSpy changed(&memo, &MemoBox::textChanged);
    QSignalSpy ranges(&memo, &MemoBox::rangeChanged);
    type(&memo, QStringLiteral("x"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(ranges.count(), 1);
    // At position 1, two units went and one came: "bc" became "x". Replacing a selection is
    // reported as one change, not as a removal followed by an insertion.
    QCOMPARE(ranges[0][0].value<text::Change>(), text::Change({1, 2, 1}));
    QTest::keyClick(&memo, Qt::Key_Left);
    QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier);
    // The Left and Shift+Right above moved the caret and the selection only, which must not count
    // as a change of text.
    QCOMPARE(changed.count(), 1);
    QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(changed.count(), 2);
    // The undo is reported as the reverse at the same position: the one unit "x" goes and the two
    // of "bc" return.
    QCOMPARE(ranges[1][0].value<text::Change>(), text::Change({1, 1, 2}));
}

void MemoKeysTest::inputMethod_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replaceStart");
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<QString>("after");

    QTest::newRow("a commit inserts at the caret") << "ab|c"
                                                   << "é" << 0 << 0 << "abé|c";
    QTest::newRow("a commit replaces the selection") << "a[bc|d"
                                                     << "ы" << 0 << 0 << "aы|d";
    // The start is relative to the caret: from 3, two back is 1, and a length of 2 takes "bc" out
    // before "X" goes in at 1.
    QTest::newRow("a commit replaces what the method asks") << "abc|"
                                                            << "X" << -2 << 2 << "aX|";
    QTest::newRow("a commit of a surrogate pair") << "a|"
                                                  << "👍" << 0 << 0 << "a👍|";
}

void MemoKeysTest::inputMethod() {
    QFETCH(QString, before);
    QFETCH(QString, commit);
    QFETCH(int, replaceStart);
    QFETCH(int, replaceLength);
    QFETCH(QString, after);
    setMarked(*box->memo, before);
    // Asked separately because sendEvent() below delivers the event whether or not the attribute
    // is set, while a real input method needs it.
    QVERIFY(box->memo->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent event;
    event.setCommitString(commit, replaceStart, replaceLength);
    QApplication::sendEvent(box->memo, &event);
    QCOMPARE(marked(*box->memo), after);
    // One undo must restore the whole text, so a commit that also replaces something has to be a
    // single step. Only the text is compared, not the caret.
    QTest::keyClick(box->memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(storedText(*box->memo), parseMarked(before).text);
}

// An input method asks about the text around the caret at every move: it is told a bounded
// stretch, however much is selected.
void MemoKeysTest::inputMethodSeesABoundedStretch() {
    MemoBox &memo = *box->memo;
    // Six characters 50,000 times are 300,000, so an answer of at most 2000 cannot be the whole
    // selection.
    const QString words = QStringLiteral("слово ").repeated(50'000);
    memo.setPlainText(words);
    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    const QString selection = memo.inputMethodQuery(Qt::ImCurrentSelection).toString();
    const QString around = memo.inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY2(!selection.isEmpty() && selection.size() <= 2000,
             qPrintable(QString::number(selection.size())));
    // Ctrl+A left the caret at the end of the text, so the stretch reported must be the tail of
    // the selection, next to the caret.
    QVERIFY(words.endsWith(selection));
    QVERIFY(around.size() <= 2000 && around.endsWith(selection));
}

void MemoKeysTest::preeditIsShownThenCommitted() {
    MemoBox &memo = *box->memo;
    setMarked(memo, QStringLiteral("ab|"));
    QSignalSpy changed(&memo, &MemoBox::textChanged);
    const QImage plain = memo.viewport()->grab().toImage();

    // Puts the caret after the second letter of the pre-edit text; the length of 1 makes it
    // visible, as 0 would hide it.
    const QList<QInputMethodEvent::Attribute> caret = {
        {QInputMethodEvent::Cursor, 2, 1, QVariant()}};
    QInputMethodEvent preedit(QStringLiteral("кот"), caret);
    QApplication::sendEvent(&memo, &preedit);
    // The pre-edit text is only drawn. It must not reach the buffer or be announced as a change,
    // because the input method may still alter or cancel it.
    QCOMPARE(marked(memo), QStringLiteral("ab|"));
    QCOMPARE(changed.count(), 0);
    QVERIFY2(memo.viewport()->grab().toImage() != plain, "the pre-edit text is shown");

    // The committed word differs from the pre-edit one by a letter, so any pre-edit text left in
    // the buffer would show in the result. The event's own pre-edit text is empty, which ends the
    // composition.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("кит"));
    QApplication::sendEvent(&memo, &commit);
    QCOMPARE(marked(memo), QStringLiteral("abкит|"));
    QCOMPARE(changed.count(), 1);
}

void MemoKeysTest::deadKeyThenLetter() {
    // The keyboard's dead key gives no text of its own; the key after it brings the letter.
    setMarked(*box->memo, QStringLiteral("a|"));
    QTest::sendKeyEvent(QTest::Click, box->memo, Qt::Key_Dead_Acute, QString(), Qt::NoModifier);
    QCOMPARE(marked(*box->memo), QStringLiteral("a|"));
    // The key code says E but the event's text says "é": the box has to insert the text and not
    // work out a letter from the key.
    QTest::sendKeyEvent(QTest::Click, box->memo, Qt::Key_E, QStringLiteral("é"), Qt::NoModifier);
    QCOMPARE(marked(*box->memo), QStringLiteral("aé|"));
}

// The class is declared in a .cpp file, so the code that moc generates for it has to be included
// below, or the build would fail at linking.
CHARCOUNT_TEST_MAIN(MemoKeysTest)
#include "MemoKeysTest.moc"
