#include "Measures.h"

#include "Names.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>

#include <cstdio>

namespace {

// Prints each sample as it is taken, so that a measurement stopped from outside still leaves the
// samples it took. Once the budget is spent no new sample starts, but there is always one.
class Samples {
public:
    explicit Samples(const Request &request) : m_request(request) { m_timer.start(); }

    bool more(int taken) const {
        return taken < m_request.runs &&
               (taken == 0 || m_timer.elapsed() < m_request.budgetSeconds * 1000);
    }

    static void report(const QString &name, double value) {
        std::printf("%s %.6f\n", qPrintable(name), value);
        std::fflush(stdout);
    }

private:
    const Request &m_request;
    QElapsedTimer m_timer;
};

// Keys typed at the end of the text. With more than one side, the windows take turns and the
// order swaps every round, so drift in the machine's speed falls on all alike.
void measureKeys(const Request &request) {
    const QString text = makeText(request.shape, request.bytes);
    const qsizetype before = shownCount(text);
    std::vector<std::unique_ptr<BenchWindow>> windows;
    for (const Side side : request.sides) {
        windows.push_back(makeWindow(side));
        bringUp(*windows.back());
        load(*windows.back(), text);
        press(*windows.back(), Qt::Key_End, Qt::ControlModifier);
        settle();
    }
    const Samples samples(request);
    for (int key = 0; samples.more(key); ++key) {
        for (std::size_t turn = 0; turn < windows.size(); ++turn) {
            const std::size_t index = key % 2 == 0 ? turn : windows.size() - 1 - turn;
            BenchWindow &window = *windows[index];
            if (windows.size() > 1)
                bringUp(window);
            Samples::report(nameOf(window.side),
                            timeToPaint(
                                window, [&window] { press(window, Qt::Key_A); }, before + key + 1));
        }
    }
}

// Each paste into a new, empty window.
void measurePaste(const Request &request) {
    const QString text = makeText(request.shape, request.bytes);
    QApplication::clipboard()->setText(text);
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        auto window = makeWindow(request.sides.front());
        bringUp(*window);
        Samples::report(nameOf(window->side),
                        timeToPaint(
                            *window, [&window] { press(*window, Qt::Key_V, Qt::ControlModifier); },
                            shownCount(text)));
        window.reset();
        settle();
    }
}

void measureDelete(const Request &request) {
    const QString text = makeText(request.shape, request.bytes);
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        auto window = makeWindow(request.sides.front());
        bringUp(*window);
        load(*window, text);
        Samples::report(QStringLiteral("delete"), timeToPaint(
                                                      *window,
                                                      [&window] {
                                                          press(*window, Qt::Key_A,
                                                                Qt::ControlModifier);
                                                          press(*window, Qt::Key_Delete);
                                                      },
                                                      0));
        settle();
        Samples::report(QStringLiteral("undo"),
                        timeToPaint(
                            *window, [&window] { press(*window, Qt::Key_Z, Qt::ControlModifier); },
                            shownCount(text)));
        window.reset();
        settle();
    }
}

// The scroll bar moved as a drag of its handle would move it; the count does not change.
double jump(BenchWindow &window, int value) {
    QScrollBar *bar = window.box->verticalScrollBar();
    if (bar->value() == value)
        return 0;
    return timeToPaint(
        window, [bar, value] { bar->setValue(value); }, std::nullopt);
}

void measureScroll(const Request &request) {
    auto window = makeWindow(request.sides.front());
    bringUp(*window);
    load(*window, makeText(request.shape, request.bytes));
    const QScrollBar *bar = window->box->verticalScrollBar();
    if (bar->maximum() <= 0)
        fail("the scroll bar has no range");
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        jump(*window, 0);
        Samples::report(QStringLiteral("middle"), jump(*window, bar->maximum() / 2));
        jump(*window, 0);
        Samples::report(QStringLiteral("end"), jump(*window, bar->maximum()));
    }
}

qint64 statusField(const QByteArray &field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read /proc/self/status");
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    fail("no " + field.toStdString() + " in /proc/self/status");
}

// One paste, then the clipboard is cleared and the text that was pasted let go, so what stays
// resident is the window and what its text box keeps.
void measureMemory(const Request &request) {
    auto window = makeWindow(request.sides.front());
    bringUp(*window);
    QString text = makeText(request.shape, request.bytes);
    const qsizetype count = shownCount(text);
    QApplication::clipboard()->setText(text);
    const qint64 before = statusField("VmRSS:");
    timeToPaint(
        *window, [&window] { press(*window, Qt::Key_V, Qt::ControlModifier); }, count);
    QApplication::clipboard()->clear();
    text = QString();
    settle();
    Samples::report(QStringLiteral("before"), double(before));
    Samples::report(QStringLiteral("after"), double(statusField("VmRSS:")));
    Samples::report(QStringLiteral("peak"), double(statusField("VmHWM:")));
}

const std::pair<Measure, const char *> kMeasureNames[] = {{Measure::Keys, "keys"},
                                                          {Measure::Paste, "paste"},
                                                          {Measure::Delete, "delete"},
                                                          {Measure::Scroll, "scroll"},
                                                          {Measure::Memory, "memory"}};

const std::pair<Shape, const char *> kShapeNames[] = {
    {Shape::Lines, "lines"}, {Shape::Paragraph, "paragraph"}, {Shape::Run, "run"}};

} // namespace

std::optional<Measure> measureNamed(QStringView name) {
    return valueIn(kMeasureNames, name);
}

QString nameOf(Measure measure) {
    return nameIn(kMeasureNames, measure);
}

std::optional<Shape> shapeNamed(QStringView name) {
    return valueIn(kShapeNames, name);
}

QString nameOf(Shape shape) {
    return nameIn(kShapeNames, shape);
}

int runMeasure(const Request &request) {
    // The caret's blinking would add paints at random moments.
    QApplication::setCursorFlashTime(0);
    switch (request.measure) {
    case Measure::Keys:
        measureKeys(request);
        break;
    case Measure::Paste:
        measurePaste(request);
        break;
    case Measure::Delete:
        measureDelete(request);
        break;
    case Measure::Scroll:
        measureScroll(request);
        break;
    case Measure::Memory:
        measureMemory(request);
        break;
    }
    return 0;
}
