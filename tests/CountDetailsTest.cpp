// The count's details, one hover away on the count: what they say after real keys and clicks, and
// that they follow the text.

#include "CounterFixture.h"
#include "memo/MemoFixture.h"

#include <QAccessible>
#include <QToolTip>

class CountDetailsTest : public CounterTest {
    Q_OBJECT

private slots:
    void detailsFollowKeys_data();
    void detailsFollowKeys();
    // Before any click: QTest's double click leaves a pressed button behind for later moves.
    void hoverShowsTheDetailsAndTheyFollow();
    void aTipOfAnotherWidgetIsLeftAlone();
    void doubleClickSelectsAWord();

private:
    QString details() const { return form->Label2->toolTip(); }
    // Rests the pointer on the widget until its tip shows.
    void restOn(QWidget *widget);
};

void CountDetailsTest::restOn(QWidget *widget) {
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // A tip that just went away lets the next rest of the pointer pass without one, as Qt has it:
    // rest again until one shows.
    for (int rest = 0; rest < 3 && !QToolTip::isVisible(); ++rest) {
        // Through the window, as the window system delivers a pointer: to what lies on top.
        QTest::mouseMove(form->windowHandle(),
                         widget->mapTo(form.get(), widget->rect().center() + QPoint(rest, 0)));
        QTest::qWait(1000);
    }
}

void CountDetailsTest::detailsFollowKeys_data() {
    QTest::addColumn<QString>("script"); // F5 switches whether line breaks count
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *script, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(script) << QString::fromUtf8(expected);
    };
    row("empty text", "", "С пробелами: 0\nБез пробелов: 0\nСлов: 0");
    row("spaces only", "   ", "С пробелами: 3\nБез пробелов: 0\nСлов: 0");
    row("words between every kind of space", "два\u00A0слова  и\u3000ещё ",
        "С пробелами: 17\nБез пробелов: 12\nСлов: 4");
    row("an emoji with a skin tone is two code points", "👍🏽 ok",
        "С пробелами: 5\nБез пробелов: 4\nСлов: 2");
    row("a line break counts one with the option on", "{F5}ab{Return}cd",
        "С пробелами: 5\nБез пробелов: 4\nСлов: 2");
    row("and none with it off again", "{F5}ab{Return}cd{F5}",
        "С пробелами: 4\nБез пробелов: 4\nСлов: 2");
    row("a selection across a line break",
        "{F5}ab cd{Return}ef{Shift+Left}{Shift+Left}{Shift+Left}{Shift+Left}",
        "С пробелами: 8\nБез пробелов: 6\nСлов: 3\nВыделено: 4 (без пробелов: 3, слов: 2)");
    row("the selection's count follows the option",
        "{F5}ab cd{Return}ef{Shift+Left}{Shift+Left}{Shift+Left}{Shift+Left}{F5}",
        "С пробелами: 7\nБез пробелов: 6\nСлов: 3\nВыделено: 3 (без пробелов: 3, слов: 2)");
    row("a selection of spaces", "a   b{Left}{Shift+Left}{Shift+Left}",
        "С пробелами: 5\nБез пробелов: 2\nСлов: 2\nВыделено: 2 (без пробелов: 0, слов: 0)");
    row("a selection of one character", "ab{Shift+Left}",
        "С пробелами: 2\nБез пробелов: 2\nСлов: 1\nВыделено: 1 (без пробелов: 1, слов: 1)");
    row("a part of a word is a word", "слово{Shift+Left}{Shift+Left}",
        "С пробелами: 5\nБез пробелов: 5\nСлов: 1\nВыделено: 2 (без пробелов: 2, слов: 1)");
    row("typing over a selection ends it", "ab cd{Ctrl+A}x",
        "С пробелами: 1\nБез пробелов: 1\nСлов: 1");
    row("undo brings the text back", "ab cd{Ctrl+A}{Delete}{Ctrl+Z}",
        "С пробелами: 5\nБез пробелов: 4\nСлов: 2\nВыделено: 5 (без пробелов: 4, слов: 2)");
}

void CountDetailsTest::detailsFollowKeys() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    play(form->Memo1, script);
    QCOMPARE(details(), expected);
    // The caption and the number are one target for the pointer, and one for screen readers.
    QCOMPARE(form->Label1->toolTip(), expected);
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(form->Label2);
    QVERIFY(label);
    QCOMPARE(label->text(QAccessible::Description), expected);
}

void CountDetailsTest::doubleClickSelectsAWord() {
    play(form->Memo1, QStringLiteral("один два три"));
    const QRect cell = form->Memo1->characterRect(6);
    const QPoint at = form->Memo1->viewport()->mapFrom(form->Memo1, cell.center());
    QTest::mouseDClick(form->Memo1->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(details(), QStringLiteral("С пробелами: 12\nБез пробелов: 10\nСлов: 3\n"
                                       "Выделено: 3 (без пробелов: 3, слов: 1)"));
    QTest::keyClick(form->Memo1, Qt::Key_Right);
    QCOMPARE(details(), QStringLiteral("С пробелами: 12\nБез пробелов: 10\nСлов: 3"));
}

void CountDetailsTest::hoverShowsTheDetailsAndTheyFollow() {
    play(form->Memo1, QStringLiteral("ab cd"));
    for (TLabel *label : {form->Label1, form->Label2}) {
        restOn(label);
        QCOMPARE(QToolTip::text(), QStringLiteral("С пробелами: 5\nБез пробелов: 4\nСлов: 2"));
    }
    // A change that comes with no key press (a drop, say) leaves the tip up, and it follows.
    form->Memo1->replaceRange(0, 0, u"новое ");
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("С пробелами: 11\nБез пробелов: 9\nСлов: 3"));
}

void CountDetailsTest::aTipOfAnotherWidgetIsLeftAlone() {
    play(form->Memo1, QStringLiteral("ab cd"));
    restOn(form->Label2);
    QCOMPARE(QToolTip::text(), details());
    // The count's tip was asked for once; now the text box's hint is up, and a key is typed.
    restOn(form->Memo1->viewport());
    const QString hint = form->Memo1->toolTip();
    QCOMPARE(QToolTip::text(), hint);
    QTest::keyClick(form->Memo1, Qt::Key_E);
    QCOMPARE(details(), QStringLiteral("С пробелами: 6\nБез пробелов: 5\nСлов: 2"));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), hint);
}

CHARCOUNT_TEST_MAIN(CountDetailsTest)
#include "CountDetailsTest.moc"
