// The text box driven by the mouse, and its edit menu however it is asked for.

#include "MemoFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

// Drives the text box with synthetic mouse, wheel and key events, then compares its text, caret
// and selection with a marked string. In such a string | is the caret and [ the fixed end of a
// selection, so h[ell|o was selected forwards and h|ell[o backwards. The _data functions fill the
// tables whose rows the slots of the same name fetch, one run for each row. Both edit menu tests
// get their menu from openMenu, which hands it back still open, so they close it before going on.
class MemoMouseTest : public MemoTest {
    Q_OBJECT

private slots:

    void gestures_data();
    void gestures();
    void wheelScrolls();
    void dragBeyondAnEdgeKeepsScrolling_data();
    void dragBeyondAnEdgeKeepsScrolling();
    void pointerIsAnIBeam();
    void editMenu_data();
    void editMenu();
    void editMenuEdits();

private:
    QMenu *openMenu(const QString &how);
};

void MemoMouseTest::gestures_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("after");

    const QString text = QStringLiteral("hello world\nsecond line");
    // An empty before stands for the two-line text with the caret at its start. Positions count
    // the line break: it is at 11, so the second line starts at 12.
    const auto row = [&text](const char *name, const QString &before, const char *gesture, int from,
                             int to, const QString &after) {
        QTest::newRow(name) << (before.isEmpty() ? "|" + text : before) << gesture << from << to
                            << after;
    };
    // A position of -1 is the empty space right of the first line.
    row("a click places the caret", {}, "click", 3, 0, "hel|lo world\nsecond line");
    // 14 is two characters past the second line's start at 12, hence se|cond.
    row("a click on the second line", {}, "click", 14, 0, "hello world\nse|cond line");
    // The caret must land at 11, before the line break, and not at 12, which already belongs to
    // the next line.
    row("a click right of a line goes to its end", {}, "click", -1, 0, "hello world|\nsecond line");
    row("a click inside the selection drops it", "[hello| world\nsecond line", "click", 2, 0,
        "he|llo world\nsecond line");
    row("a click outside the selection drops it", "[hello| world\nsecond line", "click", 8, 0,
        "hello wo|rld\nsecond line");
    row("a drag selects", {}, "drag", 1, 4, "h[ell|o world\nsecond line");
    // The caret stays at the end where the button was released, so the fixed end is 4 and the
    // caret is 1.
    row("a drag backwards selects", {}, "drag", 4, 1, "h|ell[o world\nsecond line");
    row("a drag selects across lines", {}, "drag", 2, 14, "he[llo world\nse|cond line");
    row("Shift+click extends from the caret", "he|llo world\nsecond line", "shift-click", 8, 0,
        "he[llo wo|rld\nsecond line");
    row("Shift+click extends backwards", "hello wo|rld\nsecond line", "shift-click", 2, 0,
        "he|llo wo[rld\nsecond line");
    // The fixed end stays at 1, and only the caret moves, from 3 to 14.
    row("Shift+click extends a selection", "h[el|lo world\nsecond line", "shift-click", 14, 0,
        "h[ello world\nse|cond line");
    row("a double click selects a word", {}, "double", 8, 0, "hello [world|\nsecond line");
    row("a double click selects a Cyrillic word", "|мир дом", "double", 5, 0, "мир [дом|");
    // 6 is the border between the space and the word, and the word after it is the one to take.
    row("a double click at a word's first letter", {}, "double", 6, 0,
        "hello [world|\nsecond line");
    // The selection covers 0 up to but not including 5, so a click at 5 counts as outside it.
    row("a click just after the selection drops it", "[hello| world\nsecond line", "click", 5, 0,
        "hello| world\nsecond line");
    row("a drag from just after the selection selects anew", "[hello| world\nsecond line", "drag",
        5, 8, "hello[ wo|rld\nsecond line");
    // The paragraph's line break is selected with it, which puts the caret at 12, the start of the
    // next line.
    row("a triple click selects a paragraph", {}, "triple", 8, 0, "[hello world\n|second line");
    // The last paragraph has no line break after it, so the selection stops at the end of the
    // text.
    row("a triple click selects the last paragraph", {}, "triple", 15, 0,
        "hello world\n[second line|");
}

// Plays one row's gesture on the viewport, in whose coordinates the points are given, and compares
// the marked text afterwards.
void MemoMouseTest::gestures() {
    QFETCH(QString, before);
    QFETCH(QString, gesture);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, after);
    MemoBox &memo = *box->memo;
    setMarked(memo, before);
    QWidget *viewport = memo.viewport();
    // For -1 the point is 4 pixels inside the right edge, at the height of the first line, which
    // has to be short enough to leave that spot empty.
    const QPoint start = from >= 0 ? box->pointAt(std::size_t(from))
                                   : QPoint(viewport->width() - 4, box->pointAt(0).y());
    const Qt::MouseButton left = Qt::LeftButton;

    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(viewport, left, {}, start);
    } else if (gesture == QLatin1String("shift-click")) {
        QTest::mouseClick(viewport, left, Qt::ShiftModifier, start);
    } else if (gesture == QLatin1String("drag")) {
        const QPoint end = box->pointAt(std::size_t(to));
        QTest::mousePress(viewport, left, {}, start);
        // A stop halfway makes the box follow the pointer more than once; only the point of
        // release may show in the result.
        QTest::mouseMove(viewport, (start + end) / 2);
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, left, {}, end);
    } else {
        // What a mouse sends for a double click; a triple click adds a press soon after.
        QTest::mouseClick(viewport, left, {}, start);
        QTest::mouseDClick(viewport, left, {}, start);
        QTest::mouseRelease(viewport, left, {}, start);
        if (gesture == QLatin1String("triple"))
            QTest::mouseClick(viewport, left, {}, start);
    }
    QCOMPARE(marked(memo), after);
}

void MemoMouseTest::dragBeyondAnEdgeKeepsScrolling_data() {
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("beyond"); // pixels past the edge
    QTest::newRow("well below the bottom edge") << true << 40;
    // One pixel is the nearest the pointer can be while outside, so scrolling has to start right
    // at the edge.
    QTest::newRow("just below the bottom edge") << true << 1;
    QTest::newRow("well above the top edge") << false << 40;
    QTest::newRow("just above the top edge") << false << 1;
}

// The 3000 lines leave plenty to scroll through while the test waits, in either direction.
void MemoMouseTest::dragBeyondAnEdgeKeepsScrolling() {
    QFETCH(bool, down);
    QFETCH(int, beyond);
    MemoBox &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(3000));
    // Scrolling up needs text above the view, so this case starts from the end.
    if (!down)
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
    QWidget *viewport = memo.viewport();
    const QScrollBar *scrollBar = memo.verticalScrollBar();
    const int shownFrom = scrollBar->value();
    const QPoint start = viewport->rect().center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(0, 10));
    // The last pixel row inside is height - 1. With a height of 100, 40 beyond the bottom gives
    // 139, and 1 beyond the top gives -1.
    const QPoint held(start.x(), down ? viewport->height() - 1 + beyond : -beyond);
    QTest::mouseMove(viewport, held);
    // The pointer rests: the box goes on scrolling, and the selection with it.
    const std::size_t first = memo.selection().position;
    // No mouse event is sent while this waits, so the box has to scroll by itself.
    QTRY_VERIFY(down ? scrollBar->value() > shownFrom + 5 : scrollBar->value() + 5 < shownFrom);
    QTRY_VERIFY(down ? memo.selection().position > first + 60
                     : memo.selection().position + 60 < first);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, held);
    const text::Selection released = memo.selection();
    // Scrolling that outlived the release would move the selection during this wait.
    QTest::qWait(200);
    QCOMPARE(memo.selection(), released);
    // Without this check, a selection dropped on release would also pass as unchanged.
    QVERIFY(!released.empty());
}

void MemoMouseTest::wheelScrolls() {
    MemoBox &memo = *box->memo;
    setMarked(memo, "|" + numberedLines(200));
    QCOMPARE(memo.verticalScrollBar()->value(), 0);
    QVERIFY(!memo.characterRect(0).isEmpty());

    const QPointF at(memo.viewport()->rect().center());
    // One wheel notch is 120 units, so this is three notches, and a negative value scrolls towards
    // the end of the text.
    QWheelEvent wheel(at, memo.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * 3),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo.viewport(), &wheel);
    QVERIFY(memo.verticalScrollBar()->value() > 0);
    // A character outside the view has an empty rectangle; the check before the wheel event shows
    // that this one was in view.
    QVERIFY2(memo.characterRect(0).isEmpty(), "the first line scrolled out of view");
    // Scrolling by wheel leaves the caret where it was, even out of view.
    QCOMPARE(memo.selection(), text::Selection({0, 0}));
}

void MemoMouseTest::pointerIsAnIBeam() {
    QCOMPARE(box->memo->viewport()->cursor().shape(), Qt::IBeamCursor);
}

// Takes "right click" or the name of a key combination. Returns the open menu, or null once the
// wait has failed, so callers check it before use.
QMenu *MemoMouseTest::openMenu(const QString &how) {
    // Events go to the window and not to the widget, because Qt turns a right click or the Menu
    // key into a context menu request only on that way in.
    QWindow *window = box->window->windowHandle();
    if (how == QLatin1String("right click")) {
        const QPoint inBox = box->memo->viewport()->mapTo(box->window.get(), box->pointAt(1));
        QTest::mouseClick(window, Qt::RightButton, {}, inBox);
    } else {
        const QKeyCombination key = QKeySequence(how)[0];
        QTest::keyClick(window, key.key(), key.keyboardModifiers());
    }
    QMenu *menu = nullptr;
    // On failure QTRY_VERIFY returns without a value, which a function returning a pointer can't
    // do, so it runs in a lambda of its own.
    [&menu] {
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    }();
    return menu;
}

// The expected label is the text, a tab and the shortcut as the running platform writes it.
static QString withShortcut(const QString &text, QKeySequence::StandardKey key) {
    return text + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

void MemoMouseTest::editMenu_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<bool>>("enabled");

    // In Russian, the program's language, whatever the desktop's.
    const QStringList all = {withShortcut("&Отменить действие", QKeySequence::Undo),
                             withShortcut("&Повторить действие", QKeySequence::Redo),
                             withShortcut("&Вырезать", QKeySequence::Cut),
                             withShortcut("&Копировать", QKeySequence::Copy),
                             withShortcut("В&ставить", QKeySequence::Paste),
                             "Удалить",
                             withShortcut("Выделить всё", QKeySequence::SelectAll)};
    // The states stand in the order of the labels above. Undo and Redo are off because nothing has
    // been edited yet.
    const QList<bool> withSelection = {false, false, true, true, true, true, true};
    // With no text there is nothing to cut, copy, delete or select, which leaves Paste alone.
    const QList<bool> empty = {false, false, false, false, true, false, false};
    // A read-only box offers just Copy and Select all.
    const QStringList readOnly = {all[3], all[6]};

    QTest::newRow("right click") << "right click" << false << "a[bc|d" << all << withSelection;
    QTest::newRow("Menu key") << "Menu" << false << "a[bc|d" << all << withSelection;
    QTest::newRow("Shift+F10") << "Shift+F10" << false << "a[bc|d" << all << withSelection;
    QTest::newRow("empty box") << "Shift+F10" << false << "|" << all << empty;
    QTest::newRow("read-only box")
        << "Menu" << true << "a[bc|d" << readOnly << QList<bool>{true, true};
}

void MemoMouseTest::editMenu() {
    QFETCH(QString, how);
    QFETCH(bool, readOnly);
    QFETCH(QString, before);
    QFETCH(QStringList, items);
    QFETCH(QList<bool>, enabled);
    // The rows expect Paste to be enabled, which depends on text in the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("x"));
    setMarked(*box->memo, before);
    box->memo->setReadOnly(readOnly);
    QMenu *menu = openMenu(how);
    QVERIFY(menu);
    QStringList texts;
    QList<bool> states;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        states << action->isEnabled();
    }
    // Closed before the comparisons, since a failing one returns at once and would leave the popup
    // open for the next row.
    menu->close();
    QCOMPARE(texts, items);
    QCOMPARE(states, enabled);
    // Asking for the menu must not move the caret or drop the selection, not even by a right click
    // on it.
    QCOMPARE(marked(*box->memo), before);
}

// The steps form a chain: each one starts from the text and selection the one before it left.
void MemoMouseTest::editMenuEdits() {
    setMarked(*box->memo, QStringLiteral("a[bc|d"));
    // Labels are matched by their beginning, because the shortcut follows the text. A failure in
    // here leaves only the lambda, and the comparison after the call still runs.
    const auto choose = [this](const QString &prefix) {
        QMenu *menu = openMenu(QStringLiteral("Shift+F10"));
        QVERIFY(menu);
        for (QAction *action : menu->actions())
            if (action->text().startsWith(prefix)) {
                menu->close();
                action->trigger();
                return;
            }
        QFAIL(qPrintable("no menu item " + prefix));
    };
    choose(QStringLiteral("Удалить"));
    QCOMPARE(marked(*box->memo), QStringLiteral("a|d"));
    // Undo brings back the selection along with the deleted letters.
    choose(QStringLiteral("&Отменить"));
    QCOMPARE(marked(*box->memo), QStringLiteral("a[bc|d"));
    choose(QStringLiteral("Выделить всё"));
    QCOMPARE(marked(*box->memo), QStringLiteral("[abcd|"));
    choose(QStringLiteral("&Вырезать"));
    QCOMPARE(marked(*box->memo), QStringLiteral("|"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abcd"));
    // Pastes what the cut before it put in the clipboard, so these two steps can't be swapped.
    choose(QStringLiteral("В&ставить"));
    QCOMPARE(marked(*box->memo), QStringLiteral("abcd|"));
}

CHARCOUNT_TEST_MAIN(MemoMouseTest)
#include "MemoMouseTest.moc"
