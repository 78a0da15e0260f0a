// Thousands of random edits on the real counter window: typing, Enter in its three forms,
// Backspace and Delete anywhere, cut, copy and paste of awkward texts, undo and redo, and both
// options. The test keeps its own model of what the text box must hold; after every step the box
// must hold exactly that, and the label must show the count rule applied to it.
//
// RANDOM_EDIT_SEED and RANDOM_EDIT_STEPS repeat a failing run or make a longer one.

#include "CharCount.h"
#include "TestMain.h"
#include "Unit1.h"

#include <QApplication>
#include <QClipboard>

#include <memory>
#include <random>
#include <set>

namespace {

std::u16string_view view(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

// The model holds the box's own units: a line break is one LF, however it came in, and a copy
// gives them as they are.

// The text the text box gives.
QString asText(QString model) {
    return model.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// What inserting plain text does to it: CR LF, CR, LF, U+2028 and U+2029 each become one LF.
QString asInserted(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            out += QLatin1Char('\n');
            ++i;
        } else if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

QString escaped(const QString &text) {
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar::ParagraphSeparator || c == QChar::LineSeparator ||
            c.isSurrogate())
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

class RandomEditTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void countFollowsEveryEdit_data();
    void countFollowsEveryEdit();

private:
    // Units of the character before (at) a position: two for a surrogate pair.
    int unitsBefore(int position) const {
        return position >= 2 && model.at(position - 1).isLowSurrogate() &&
                       model.at(position - 2).isHighSurrogate()
                   ? 2
                   : 1;
    }
    int unitsAt(int position) const {
        return position + 1 < model.size() && model.at(position).isHighSurrogate() &&
                       model.at(position + 1).isLowSurrogate()
                   ? 2
                   : 1;
    }
    QString randomPiece(int maxLength);
    int randomBoundary();
    void placeCursor(int anchor, int position);
    void step();
    // The lines around the caret as the box shows them after all its edits, beside those of a box
    // given the same text afresh: empty when they are the same.
    QString layoutDifference();

    std::mt19937 random;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MemoBox> fresh;
    QString model;
    // The options as the steps taken so far have set them; both start off.
    bool lineBreaksCount = false;
    bool wantReturns = false;
    std::set<QString> history;
    QString lastAction;
};

void RandomEditTest::init() {
    form = std::make_unique<TForm1>();
    QVERIFY(showActive(form.get()));
    form->Memo1->setFocus();
    fresh = std::make_unique<MemoBox>();
    fresh->setFont(form->Memo1->font());
    fresh->setVerticalScrollBarPolicy(form->Memo1->verticalScrollBarPolicy());
    fresh->resize(form->Memo1->size());
    fresh->show();
    model.clear();
    history.clear();
    lineBreaksCount = wantReturns = false;
    lastAction.clear();
}

QString RandomEditTest::layoutDifference() {
    const MemoBox &live = *form->Memo1;
    fresh->setPlainText(live.toPlainText());
    const std::size_t caret = live.selection().position;
    const auto [start, end] = live.lineRange(caret);
    QString difference;
    for (const std::size_t at : {start > 0 ? start - 1 : start, caret, end}) {
        const auto shown = live.lineRange(at);
        const auto afresh = fresh->lineRange(at);
        if (shown != afresh)
            difference += QStringLiteral(" line at %1: [%2, %3), afresh [%4, %5)")
                              .arg(at)
                              .arg(shown.first)
                              .arg(shown.second)
                              .arg(afresh.first)
                              .arg(afresh.second);
    }
    return difference;
}

QString RandomEditTest::randomPiece(int maxLength) {
    static const QStringList pieces = {
        "a",
        "Z",
        " ",
        "\t",
        "ж",
        "Ё",
        "😀",
        "\r",
        "\n",
        "\r\n",
        "\r\r\n\n",
        QString(QChar::LineSeparator),
        QString(QChar::ParagraphSeparator),
        QString(QChar(0)),
        "\n\r",
        "é",
        "—",
    };
    QString text;
    const int length = std::uniform_int_distribution<int>(1, maxLength)(random);
    for (int i = 0; i < length; ++i)
        text += pieces[std::uniform_int_distribution<int>(0, pieces.size() - 1)(random)];
    if (std::uniform_int_distribution<int>(0, 20)(random) == 0)
        text += QString(300, QLatin1Char('x'));
    return text;
}

// A random position that does not split a surrogate pair.
int RandomEditTest::randomBoundary() {
    int position = std::uniform_int_distribution<int>(0, model.size())(random);
    if (position > 0 && position < model.size() && model.at(position).isLowSurrogate())
        --position;
    return position;
}

void RandomEditTest::placeCursor(int anchor, int position) {
    form->Memo1->setSelection({std::size_t(anchor), std::size_t(position)});
}

void RandomEditTest::step() {
    TMemo *memo = form->Memo1;
    const int action = std::uniform_int_distribution<int>(0, 99)(random);
    const int cursorAt = randomBoundary();
    const int anchorAt =
        std::uniform_int_distribution<int>(0, 3)(random) == 0 ? randomBoundary() : cursorAt;
    placeCursor(anchorAt, cursorAt);
    const int from = std::min(anchorAt, cursorAt);
    const int to = std::max(anchorAt, cursorAt);
    const auto replaceSelection = [&](const QString &with) {
        model.replace(from, to - from, with);
    };

    if (action < 30) {
        static const QStringList typed = {"a", "b", "Я", "ы", "😀", " ", "1"};
        const QString text = typed[std::uniform_int_distribution<int>(0, typed.size() - 1)(random)];
        lastAction = "type " + escaped(text);
        QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, text, Qt::NoModifier);
        replaceSelection(text);
    } else if (action < 38) {
        static const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                                          Qt::ControlModifier};
        const Qt::KeyboardModifiers modifier =
            modifiers[std::uniform_int_distribution<int>(0, 2)(random)];
        lastAction = QStringLiteral("Enter with modifiers %1").arg(modifier.toInt());
        QTest::keyClick(memo, Qt::Key_Return, modifier);
        // Ctrl+Enter is left to the text box, which inserts nothing.
        if (wantReturns && modifier != Qt::ControlModifier)
            replaceSelection(QStringLiteral("\n"));
    } else if (action < 50) {
        lastAction = "Backspace";
        QTest::keyClick(memo, Qt::Key_Backspace);
        if (from != to)
            replaceSelection({});
        else if (from > 0)
            model.remove(from - unitsBefore(from), unitsBefore(from));
    } else if (action < 60) {
        lastAction = "Delete";
        QTest::keyClick(memo, Qt::Key_Delete);
        if (from != to)
            replaceSelection({});
        else if (from < model.size())
            model.remove(from, unitsAt(from));
    } else if (action < 66) {
        lastAction = "cut";
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
        const QString expected =
            from == to ? QStringLiteral("untouched") : model.mid(from, to - from);
        QCOMPARE(escaped(QApplication::clipboard()->text()), escaped(expected));
        replaceSelection({});
    } else if (action < 70) {
        lastAction = "copy";
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        if (from != to)
            QCOMPARE(escaped(QApplication::clipboard()->text()),
                     escaped(model.mid(from, to - from)));
    } else if (action < 84) {
        const QString text = randomPiece(12);
        lastAction = "paste " + escaped(text);
        QApplication::clipboard()->setText(text);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        replaceSelection(asInserted(text));
    } else if (action < 92) {
        const bool undo = action < 89;
        lastAction = undo ? "undo" : "redo";
        if (undo)
            QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Undo steps merge typing as the text box sees fit: whatever it restores must be a text
        // it has held before.
        const QString restored = memo->toPlainText();
        QVERIFY2(history.count(restored) == 1,
                 qPrintable("restored an unseen text: " + escaped(restored)));
        model = restored;
    } else if (action < 96) {
        lastAction = "F5";
        QTest::keyClick(memo, Qt::Key_F5);
        // Checking the option lets Enter start new lines for good; unchecking takes nothing back.
        lineBreaksCount = !lineBreaksCount;
        wantReturns = wantReturns || lineBreaksCount;
    } else if (action < 98) {
        lastAction = "secret option";
        form->N3->trigger();
    } else {
        lastAction = "select all, delete";
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Delete);
        model.clear();
    }
    history.insert(model);
}

void RandomEditTest::countFollowsEveryEdit_data() {
    QTest::addColumn<unsigned>("seed");
    // RANDOM_EDIT_SEED runs one more seed, RANDOM_EDIT_STEPS makes each run longer.
    for (const unsigned seed : {1u, 2u, 3u})
        QTest::addRow("seed %u", seed) << seed;
    if (qEnvironmentVariableIsSet("RANDOM_EDIT_SEED")) {
        const auto seed = unsigned(qEnvironmentVariableIntValue("RANDOM_EDIT_SEED"));
        QTest::addRow("seed %u", seed) << seed;
    }
}

void RandomEditTest::countFollowsEveryEdit() {
    QFETCH(unsigned, seed);
    const int steps = qEnvironmentVariableIsSet("RANDOM_EDIT_STEPS")
                          ? qEnvironmentVariableIntValue("RANDOM_EDIT_STEPS")
                          : 1000;
    random.seed(seed);
    history.insert(model);
    for (int i = 0; i < steps; ++i) {
        const auto where = [&] {
            return QStringLiteral("seed %1, step %2 (%3)").arg(seed).arg(i).arg(lastAction);
        };
        step();
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(where()));
        const QString text = form->Memo1->Text();
        QVERIFY2(text == asText(model), qPrintable(where() + "\n  box:   " + escaped(text) +
                                                   "\n  model: " + escaped(asText(model))));
        const counting::TextTally tally = counting::tally(view(text));
        QVERIFY2(std::size_t(form->Memo1->textLength()) == tally.codePoints &&
                     std::size_t(form->Memo1->lineBreakCount()) == tally.lineBreaks,
                 qPrintable(where() + " tally of " + escaped(text)));
        const std::size_t expected = counting::countCharacters(view(text), lineBreaksCount);
        QVERIFY2(form->Label2->text() == QString::number(expected),
                 qPrintable(where() +
                            QStringLiteral(": shows %1, rule gives %2 for ")
                                .arg(form->Label2->text())
                                .arg(expected) +
                            escaped(text)));
        const QString moved = layoutDifference();
        QVERIFY2(moved.isEmpty(), qPrintable(where() + moved));
        if (model.size() > 3000) {
            QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(form->Memo1, Qt::Key_Delete);
            model.clear();
            history.insert(model);
        }
    }
    qInfo("seed %u, %d steps", seed, steps);
}

CHARCOUNT_TEST_MAIN(RandomEditTest)
#include "RandomEditTest.moc"
