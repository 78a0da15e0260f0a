#pragma once

// The windows the GUI benchmark drives: the counter's own main window, and Qt's QPlainTextEdit in a
// window of the same size with a count label of its own. Both are driven only through what any
// text box has: real key events, the clipboard, the scroll bar and the paints of the viewport and
// of the count.

#include <QAbstractScrollArea>
#include <QLabel>

#include <functional>
#include <memory>
#include <optional>
#include <string>

enum class Side {
    Ours,      // the counter's main window
    Qt,        // QPlainTextEdit pasting plain text straight into its document: its fastest paste
    QtDefault, // QPlainTextEdit as it comes: a paste goes through a document fragment
};

QString nameOf(Side side);
std::optional<Side> sideNamed(QStringView name);

[[noreturn]] void fail(const std::string &message);
void progress(const QString &message);

// Counts the paints of a widget, and remembers what a label showed when it was last painted.
class PaintWatch : public QObject {
public:
    int paints = 0;
    QString paintedText;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A window under test. The watches come first so that they outlive the widgets they watch.
struct BenchWindow {
    PaintWatch boxPaints;
    PaintWatch countPaints;
    std::unique_ptr<QWidget> window;
    QAbstractScrollArea *box = nullptr;
    QLabel *count = nullptr;
    Side side = Side::Ours;
};

std::unique_ptr<BenchWindow> makeWindow(Side side);

// Shows the window, makes it active and gives the text box the focus.
void bringUp(BenchWindow &window);

// Lets activation, layout and paints that are still pending run their course.
void settle();

void press(BenchWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Milliseconds from the start of the action until the text box has been painted and, when a count
// is given, the count label has been painted showing it.
double timeToPaint(BenchWindow &window, const std::function<void()> &action,
                   std::optional<qsizetype> count);

// The same, the action being the keys pressed one after the other.
double timeKeys(BenchWindow &window, std::initializer_list<QKeyCombination> keys,
                std::optional<qsizetype> count);

// Milliseconds from the start of the action until the events it posted have been handled, for an
// action that paints nothing.
double timeHandled(const std::function<void()> &action);

// Puts the text in the box with Ctrl+V and waits until it is shown, leaving the clipboard empty.
void load(BenchWindow &window, const QString &text);

// "Qt 6.4.2, offscreen platform; text box 258x106, font Liberation Sans 8.25pt"
QString describeSetting();
