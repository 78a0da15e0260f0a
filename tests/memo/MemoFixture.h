#pragma once

// A text box in a window of its own, driven through real key and mouse events, and its text read
// back with the caret and the selection marked in it:
//   "ab|c"   the caret after "ab", nothing selected;
//   "a[bc|"  "bc" selected, the caret at its end (the anchor is the '[');
//   "a|bc["  "bc" selected, the caret at its start.
// A line break is "\n" in marked texts.

#include "FailureBox.h"
#include "MemoBox.h"
#include "TestMain.h"

#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <optional>

struct Marked {
    QString text;
    text::Selection selection;
};

inline Marked parseMarked(const QString &marked) {
    Marked result;
    std::optional<std::size_t> anchor;
    std::size_t caret = 0;
    for (const QChar c : marked) {
        if (c == QLatin1Char('|'))
            caret = std::size_t(result.text.size());
        else if (c == QLatin1Char('['))
            anchor = std::size_t(result.text.size());
        else
            result.text += c;
    }
    result.selection = {anchor.value_or(caret), caret};
    return result;
}

inline QString withMarks(QString text, text::Selection selection) {
    const auto at = [](std::size_t position) { return qsizetype(position); };
    if (selection.empty())
        return text.insert(at(selection.position), QLatin1Char('|'));
    if (selection.anchor > selection.position)
        return text.insert(at(selection.anchor), QLatin1Char('['))
            .insert(at(selection.position), QLatin1Char('|'));
    return text.insert(at(selection.position), QLatin1Char('|'))
        .insert(at(selection.anchor), QLatin1Char('['));
}

inline QString storedText(const MemoBox &memo) {
    const std::u16string text = memo.buffer().text();
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

inline QString marked(const MemoBox &memo) {
    return withMarks(storedText(memo), memo.selection());
}

inline void setMarked(MemoBox &memo, const QString &marked) {
    const Marked parsed = parseMarked(marked);
    memo.setPlainText(parsed.text);
    memo.setSelection(parsed.selection);
}

// "line 0" to "line N-1", one a paragraph: more than a screen holds.
inline QString numberedLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Types any text, one key event per character, as a keyboard layout delivers it.
inline void type(QWidget *widget, const QString &text) {
    for (const char32_t codePoint : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&codePoint, 1),
                            Qt::NoModifier);
}

// Plays a script of typed text and keys in braces: "ab{Shift+Left}{Ctrl+Z}".
inline void play(QWidget *widget, const QString &script) {
    qsizetype at = 0;
    while (at < script.size()) {
        if (script[at] == QLatin1Char('{')) {
            const qsizetype close = script.indexOf(QLatin1Char('}'), at);
            const QKeySequence keys(script.mid(at + 1, close - at - 1), QKeySequence::PortableText);
            QVERIFY2(!keys.isEmpty(), qPrintable(script.mid(at, close - at + 1)));
            for (int i = 0; i < keys.count(); ++i)
                QTest::keyClick(widget, keys[i].key(), keys[i].keyboardModifiers());
            at = close + 1;
        } else {
            const qsizetype next = script.indexOf(QLatin1Char('{'), at);
            type(widget, script.mid(at, next < 0 ? -1 : next - at));
            at = next < 0 ? script.size() : next;
        }
    }
}

// A window holding only the text box, shown and active with the box focused.
class MemoWindow {
public:
    explicit MemoWindow(QSize size = QSize(300, 160)) : window(std::make_unique<QWidget>()) {
        window->resize(size.width() + 20, size.height() + 20);
        memo = new MemoBox(window.get());
        memo->setGeometry(10, 10, size.width(), size.height());
    }

    bool show() {
        if (!showActive(window.get()))
            return false;
        memo->setFocus();
        return memo->hasFocus();
    }

    // Where a click lands on the text at the position: a pixel into the character's cell,
    // in the viewport's coordinates.
    QPoint pointAt(std::size_t position) const {
        const QRect cell = memo->characterRect(position);
        return memo->viewport()->mapFrom(memo, QPoint(cell.left() + 1, cell.center().y()));
    }

    std::unique_ptr<QWidget> window;
    MemoBox *memo = nullptr;
};

// Each test function gets a fresh box in a window of its own, shown and focused.
class MemoTest : public QObject {
    Q_OBJECT

protected slots:
    void init() {
        box = std::make_unique<MemoWindow>();
        QVERIFY(box->show());
    }
    void cleanup() {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        box.reset();
    }

protected:
    std::unique_ptr<MemoWindow> box;
};
