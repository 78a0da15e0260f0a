#include "Measures.h"

#include "Names.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <malloc.h>

namespace {

// Where a key typed inside a paragraph goes: far enough in that the paragraph's start is off the
// lines being laid out again, near enough to be reached by arrow keys.
constexpr int kInsideAt = 1000;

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

// Keys typed at the end of the text of each window, a few in one window before the next takes
// its turn, and the order of the turns reversed every round, so that drift in the machine's speed
// falls on all alike while the median is of keys typed in a row, as people type.
void measureKeys(const Request &request, bool insideParagraphs) {
    constexpr int kKeysInTurn = 10;
    std::vector<std::unique_ptr<BenchWindow>> windows;
    std::vector<qsizetype> counts;
    for (const Subject &subject : request.subjects) {
        const QString text = makeText(subject.shape, subject.bytes);
        counts.push_back(shownCount(text));
        windows.push_back(makeWindow(subject.side));
        bringUp(*windows.back());
        load(*windows.back(), text);
        press(*windows.back(), Qt::Key_End, Qt::ControlModifier);
        if (insideParagraphs && subject.shape == Shape::Paragraph) {
            press(*windows.back(), Qt::Key_Home, Qt::ControlModifier);
            for (int character = 0; character < kInsideAt; ++character)
                press(*windows.back(), Qt::Key_Right);
        }
        settle();
    }
    const Samples samples(request);
    for (int typed = 0, round = 0; samples.more(typed); typed += kKeysInTurn, ++round) {
        for (std::size_t turn = 0; turn < windows.size(); ++turn) {
            const std::size_t index = round % 2 == 0 ? turn : windows.size() - 1 - turn;
            BenchWindow &window = *windows[index];
            bringUp(window);
            for (int key = 0; key < kKeysInTurn; ++key)
                Samples::report(nameOf(request.subjects[index]),
                                timeKeys(window, {QKeyCombination(Qt::Key_A)}, ++counts[index]));
        }
    }
}

// The first jump of the scroll bar to the middle of a text just pasted, which the box has shown
// only at its end.
void measureJump(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        auto window = makeWindow(subject.side);
        bringUp(*window);
        load(*window, text);
        settle();
        QScrollBar *bar = window->box->verticalScrollBar();
        if (bar->maximum() <= 0)
            fail("the scroll bar has no range");
        const int value = bar->maximum() / 2;
        Samples::report(QStringLiteral("jump"),
                        timeToPaint(
                            *window, [bar, value] { bar->setValue(value); }, std::nullopt));
        window.reset();
        settle();
    }
}

// Ctrl+V of what the clipboard holds, the text, into a new, empty window. Each paste starts with
// the last one's memory handed back, as the first paste of a session starts with none: whether
// the allocator happened to keep the last text's pages would otherwise decide whether a paste
// pays for fresh pages, and the runs split between the two.
void pasteIntoNewWindow(const Subject &subject, const QString &text) {
    auto window = makeWindow(subject.side);
    bringUp(*window);
    Samples::report(nameOf(subject.side),
                    timeKeys(*window, {Qt::ControlModifier | Qt::Key_V}, shownCount(text)));
    window.reset();
    settle();
    malloc_trim(0);
}

void measurePaste(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    QApplication::clipboard()->setText(text);
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run)
        pasteIntoNewWindow(subject, text);
}

// A compositor takes a copy only after a real key or click, not the events the benchmark makes:
// one Shift from wtype's keyboard, on Wayland.
void giveRealInput() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
        QProcess::execute(QStringLiteral("wtype"),
                          {QStringLiteral("-k"), QStringLiteral("Shift_L")}) != 0)
        fail("wtype failed: it is in Debian's package wtype");
    settle();
}

// Each paste into a new, empty window, of a copy made in another box of ours, which the clipboard
// holds as a snapshot of that box's storage.
void measurePasteCopied(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    auto source = makeWindow(subject.side);
    bringUp(*source);
    load(*source, text);
    giveRealInput();
    press(*source, Qt::Key_A, Qt::ControlModifier);
    press(*source, Qt::Key_C, Qt::ControlModifier);
    settle();
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run)
        pasteIntoNewWindow(subject, text);
}

// Runs a command to its end, its output thrown away; milliseconds it took.
double runToEnd(const QString &program, const QStringList &arguments) {
    using Clock = std::chrono::steady_clock;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(qPrintable(program + QStringLiteral(" failed")));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The other program of the platform, with the commands it owns a text and reads the clipboard
// with: xclip on X11, wl-copy and wl-paste on Wayland.
struct OtherProgram {
    QString owner;
    QStringList own; // owns the clipboard with the text of the file on its standard input
    QString reader;
    QStringList read;      // writes the clipboard's text to its standard output
    QStringList listTypes; // exits with 0 once somebody owns the clipboard
    QStringList clear;     // leaves the clipboard to nobody, if it can
};

OtherProgram otherProgram() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {QStringLiteral("wl-copy"),        {QStringLiteral("--foreground")},
                QStringLiteral("wl-paste"),       {QStringLiteral("--no-newline")},
                {QStringLiteral("--list-types")}, {QStringLiteral("--clear")}};
    const QStringList clipboard = {QStringLiteral("-selection"), QStringLiteral("clipboard")};
    return {QStringLiteral("xclip"),
            QStringList(clipboard) << QStringLiteral("-quiet") << QStringLiteral("-i"),
            QStringLiteral("xclip"),
            QStringList(clipboard) << QStringLiteral("-o"),
            QStringList(clipboard)
                << QStringLiteral("-o") << QStringLiteral("-t") << QStringLiteral("TARGETS"),
            {}};
}

// Whether a command exits with 0; what it writes is thrown away.
bool succeeds(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Each paste into a new, empty window, of a clipboard that the other program owns, as another
// program would; before or after it, by turns, that program reads the same clipboard, which is all
// a transfer between two programs costs.
// The other program started, owning the clipboard with the text of a file, once it answers for
// it; nobody's first, so that a copy of ours still on the clipboard is not taken for its.
std::unique_ptr<QProcess> ownedByOtherProgram(const OtherProgram &other, const QString &path) {
    if (!other.clear.isEmpty()) {
        succeeds(QStringLiteral("wl-copy"), other.clear);
        while (succeeds(other.reader, other.listTypes))
            QTest::qWait(20);
    }
    auto owner = std::make_unique<QProcess>();
    owner->setStandardInputFile(path);
    QStringList own = other.own;
    if (other.clear.isEmpty())
        own << path; // xclip reads the file itself
    owner->start(other.owner, own);
    if (!owner->waitForStarted())
        fail(qPrintable(other.owner + QStringLiteral(" did not start")));
    while (!succeeds(other.reader, other.listTypes))
        QTest::qWait(20);
    return owner;
}

void writeFile(QTemporaryFile &file, const QString &text) {
    if (!file.open() || file.write(text.toUtf8()) < 0 || !file.flush())
        fail("cannot write the text for the other program");
}

void measurePasteOwned(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    const OtherProgram other = otherProgram();
    QTemporaryFile file;
    writeFile(file, text);
    const std::unique_ptr<QProcess> owner = ownedByOtherProgram(other, file.fileName());
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        const auto read = [&] {
            Samples::report(other.reader, runToEnd(other.reader, other.read));
            settle();
        };
        if (run % 2 == 0) {
            read();
            pasteIntoNewWindow(subject, text);
        } else {
            pasteIntoNewWindow(subject, text);
            read();
        }
    }
    owner->kill();
    owner->waitForFinished();
}

// All of a large text copied in a box of ours, and read by the other program: the longest the
// event loop waits between two turns while it reads, which is how long the window does not answer.
void measureServeCopy(const Request &request) {
    const Subject &subject = request.subjects.front();
    const OtherProgram other = otherProgram();
    auto window = makeWindow(subject.side);
    bringUp(*window);
    load(*window, makeText(subject.shape, subject.bytes));
    giveRealInput();
    press(*window, Qt::Key_A, Qt::ControlModifier);
    press(*window, Qt::Key_C, Qt::ControlModifier);
    settle();
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        QProcess reader;
        reader.setStandardOutputFile(QProcess::nullDevice());
        reader.start(other.reader, other.read);
        if (!reader.waitForStarted())
            fail(qPrintable(other.reader + QStringLiteral(" did not start")));
        QElapsedTimer turns;
        turns.start();
        qint64 longest = 0;
        qint64 last = 0;
        while (reader.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = turns.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (now > 60'000)
                fail("the other program read for a minute");
        }
        if (reader.exitCode() != 0)
            fail(qPrintable(other.reader + QStringLiteral(" could not read the copy")));
        Samples::report(QStringLiteral("longest"), double(longest));
        Samples::report(QStringLiteral("read"), double(turns.elapsed()));
        settle();
    }
    // What the same reader takes for the same text from the other program's own owner.
    window.reset();
    QTemporaryFile file;
    writeFile(file, makeText(subject.shape, subject.bytes));
    const std::unique_ptr<QProcess> owner = ownedByOtherProgram(other, file.fileName());
    for (int run = 0; samples.more(run); ++run) {
        Samples::report(other.reader, runToEnd(other.reader, other.read));
        settle();
    }
    owner->kill();
    owner->waitForFinished();
}

// The drag source of the end-to-end checks, which speaks the X drag-and-drop protocol itself, as
// programs that drag do: it drops the text of a file, or owns the clipboard with it.
QString dragSource() {
    return QStringLiteral(CHARCOUNT_DRAG_SOURCE);
}

// The text dropped by the other program on the middle of a new, empty box, until the count is
// painted; and the longest wait between two turns of the event loop meanwhile.
void dropIntoNewWindow(const Subject &subject, const QString &path, qsizetype count) {
    auto window = makeWindow(subject.side);
    bringUp(*window);
    const QPoint at = window->box->mapToGlobal(window->box->rect().center());
    const QString shown = QString::number(count);
    const int countBefore = window->countPaints.paints;
    // The source reads its text and takes the drag's selection first; the drop is what is timed.
    QProcess source;
    source.start(dragSource(),
                 {QStringLiteral("--on-cue"), QStringLiteral("--drop"), QString::number(at.x()),
                  QString::number(at.y()), QStringLiteral("file"), path});
    if (!source.waitForReadyRead() || !source.readLine().startsWith("set"))
        fail("the drag source is not ready to drop");
    QElapsedTimer turns;
    turns.start();
    source.write("\n");
    qint64 longest = 0;
    qint64 last = 0;
    while (window->countPaints.paints == countBefore || window->countPaints.paintedText != shown) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = turns.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (source.state() == QProcess::NotRunning && source.exitCode() != 0)
            fail("the drag source failed");
    }
    Samples::report(QStringLiteral("ours"), double(turns.nsecsElapsed()) / 1e6);
    Samples::report(QStringLiteral("longest"), double(longest));
    source.waitForFinished();
    window.reset();
    settle();
}

// Each drop of the text on a new, empty window; before or after it, by turns, xclip reads the same
// text from the same program, there the clipboard's owner: what the transfer alone costs.
void measureDropOwned(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    QTemporaryFile file;
    writeFile(file, text);
    QProcess owner;
    owner.start(dragSource(), {QStringLiteral("file"), file.fileName()});
    if (!owner.waitForReadyRead())
        fail("the drag source did not take the clipboard");
    const QStringList read = {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                              QStringLiteral("-o")};
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        const auto xclip = [&] {
            Samples::report(QStringLiteral("xclip"), runToEnd(QStringLiteral("xclip"), read));
            settle();
        };
        if (run % 2 == 0)
            xclip();
        dropIntoNewWindow(subject, file.fileName(), shownCount(text));
        if (run % 2 == 1)
            xclip();
    }
    owner.kill();
    owner.waitForFinished();
}

void measureDelete(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        auto window = makeWindow(subject.side);
        bringUp(*window);
        load(*window, text);
        Samples::report(QStringLiteral("delete"),
                        timeKeys(*window,
                                 {Qt::ControlModifier | Qt::Key_A, QKeyCombination(Qt::Key_Delete)},
                                 0));
        settle();
        Samples::report(QStringLiteral("undo"),
                        timeKeys(*window, {Qt::ControlModifier | Qt::Key_Z}, shownCount(text)));
        window.reset();
        settle();
    }
}

// The scroll bar moved as a drag of its handle would move it; the count does not change. Each jump
// is made in a new window, from the top, to a place not shown before (but the end, which was
// shown when the paste left the caret there).
void measureScroll(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        for (const char *place : {"middle", "end"}) {
            auto window = makeWindow(subject.side);
            bringUp(*window);
            load(*window, text);
            QScrollBar *bar = window->box->verticalScrollBar();
            timeKeys(*window, {Qt::ControlModifier | Qt::Key_Home}, std::nullopt);
            settle();
            if (bar->value() != 0 || bar->maximum() <= 0)
                fail("the scroll bar is not at the top of a range");
            const int value = qstrcmp(place, "end") == 0 ? bar->maximum() : bar->maximum() / 2;
            Samples::report(QLatin1String(place),
                            timeToPaint(
                                *window, [bar, value] { bar->setValue(value); }, std::nullopt));
            window.reset();
            settle();
        }
    }
}

// The gestures that select or copy the whole text, from a caret at the top each time: Ctrl+A and
// Shift+Ctrl+End until the selection is painted (the details under the count are set before the
// key's handling returns; a run whose details miss the selection fails), Ctrl+C until the key has
// been handled, and Ctrl+X until the box is painted empty and the count shows 0.
void measureSelect(const Request &request) {
    const Subject &subject = request.subjects.front();
    const QString text = makeText(subject.shape, subject.bytes);
    const qsizetype count = shownCount(text);
    auto window = makeWindow(subject.side);
    bringUp(*window);
    load(*window, text);
    const QString selected = QStringLiteral("Выделено: %1 ").arg(count);
    const auto toTop = [&window] {
        timeKeys(*window, {Qt::ControlModifier | Qt::Key_Home}, std::nullopt);
        settle();
    };
    const auto checkDetails = [&window, &subject, &selected] {
        if (subject.side == Side::Ours && !window->count->toolTip().contains(selected))
            fail("the count's details do not tell the selection");
    };
    const Samples samples(request);
    for (int run = 0; samples.more(run); ++run) {
        toTop();
        Samples::report(QStringLiteral("select-all"),
                        timeKeys(*window, {Qt::ControlModifier | Qt::Key_A}, std::nullopt));
        checkDetails();
        settle();
        Samples::report(QStringLiteral("copy"),
                        timeHandled([&window] { press(*window, Qt::Key_C, Qt::ControlModifier); }));
        toTop();
        Samples::report(QStringLiteral("extend"),
                        timeKeys(*window, {Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_End},
                                 std::nullopt));
        checkDetails();
        settle();
        Samples::report(QStringLiteral("cut"),
                        timeKeys(*window, {Qt::ControlModifier | Qt::Key_X}, 0));
        timeKeys(*window, {Qt::ControlModifier | Qt::Key_Z}, count);
        settle();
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
    const Subject &subject = request.subjects.front();
    auto window = makeWindow(subject.side);
    bringUp(*window);
    const qint64 empty = statusField("VmRSS:");
    QString text = makeText(subject.shape, subject.bytes);
    const qsizetype count = shownCount(text);
    // On Wayland another program owns the text, as when users paste: Qt 6.4's wayland plugin
    // never deletes what is given to QClipboard, which would stay in both sides' figures.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        QTemporaryFile file;
        writeFile(file, text);
        text = QString();
        const std::unique_ptr<QProcess> owner =
            ownedByOtherProgram(otherProgram(), file.fileName());
        timeKeys(*window, {Qt::ControlModifier | Qt::Key_V}, count);
        owner->kill();
        owner->waitForFinished();
    } else {
        QApplication::clipboard()->setText(text);
        timeKeys(*window, {Qt::ControlModifier | Qt::Key_V}, count);
        QApplication::clipboard()->clear();
        text = QString();
    }
    settle();
    Samples::report(QStringLiteral("empty"), double(empty));
    Samples::report(QStringLiteral("after"), double(statusField("VmRSS:")));
    Samples::report(QStringLiteral("peak"), double(statusField("VmHWM:")));
}

const std::pair<Measure, const char *> kMeasureNames[] = {{Measure::Keys, "keys"},
                                                          {Measure::Paste, "paste"},
                                                          {Measure::Delete, "delete"},
                                                          {Measure::Scroll, "scroll"},
                                                          {Measure::Memory, "memory"},
                                                          {Measure::Select, "select"},
                                                          {Measure::KeysInside, "keys-inside"},
                                                          {Measure::Jump, "jump"},
                                                          {Measure::PasteOwned, "paste-owned"},
                                                          {Measure::PasteCopied, "paste-copied"},
                                                          {Measure::ServeCopy, "serve-copy"},
                                                          {Measure::DropOwned, "drop-owned"}};

const std::pair<Shape, const char *> kShapeNames[] = {
    {Shape::Lines, "lines"}, {Shape::Paragraph, "paragraph"}, {Shape::Run, "run"}};

} // namespace

std::optional<Measure> measureNamed(QStringView name) {
    return valueIn(kMeasureNames, name);
}

QString nameOf(Measure measure) {
    return nameIn(kMeasureNames, measure);
}

QString nameOf(const Subject &subject) {
    return QStringLiteral("%1:%2:%3")
        .arg(nameOf(subject.side), nameIn(kShapeNames, subject.shape))
        .arg(subject.bytes);
}

std::optional<Subject> subjectNamed(QStringView name) {
    const QList<QStringView> parts = name.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<Side> side = sideNamed(parts[0]);
    const std::optional<Shape> shape = valueIn(kShapeNames, parts[1]);
    bool number = false;
    const qsizetype bytes = parts[2].toLongLong(&number);
    if (!side || !shape || !number || bytes <= 0)
        return std::nullopt;
    return Subject{*side, *shape, bytes};
}

int runMeasure(const Request &request) {
    // The caret's blinking would add paints at random moments.
    QApplication::setCursorFlashTime(0);
    switch (request.measure) {
    case Measure::Keys:
    case Measure::KeysInside:
        measureKeys(request, request.measure == Measure::KeysInside);
        break;
    case Measure::Jump:
        measureJump(request);
        break;
    case Measure::Paste:
        measurePaste(request);
        break;
    case Measure::PasteOwned:
        measurePasteOwned(request);
        break;
    case Measure::PasteCopied:
        measurePasteCopied(request);
        break;
    case Measure::ServeCopy:
        measureServeCopy(request);
        break;
    case Measure::DropOwned:
        measureDropOwned(request);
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
    case Measure::Select:
        measureSelect(request);
        break;
    }
    return 0;
}
