// What our text box costs beside Qt's QPlainTextEdit, in the counter's real main window: the time
// from a keystroke, a paste, a delete, an undo or a scroll until the box and the count have been
// painted, and the memory a large text holds. Qt's box stands in a window of the same size, font
// and settings, with a count label of its own, and is judged by the fastest way it has to do the
// same work; its default way is shown beside it for context.
//
// Runs on the xcb platform when there is an X server (run it under Xvfb), else on Wayland when
// there is a compositor (bench/wayland.sh starts one), else offscreen. The table goes to standard
// output, progress to standard error.

#include "Child.h"
#include "TApplication.h"
#include "Table.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <set>

namespace {

struct Settings {
    int keys = 100; // keys typed into each text
    int runs = 5;   // pastes, deletes, undos and scroll jumps of the large texts
    Limits limits;
    std::set<QString> only; // sections and sides; empty for all
    // A word of the group is run when --only names it or names no word of the group.
    bool allowed(const QString &name, const QStringList &group) const {
        bool named = false;
        for (const QString &word : only)
            named = named || group.contains(word);
        return !named || only.count(name) != 0;
    }
    bool section(const char *name) const {
        return allowed(QLatin1String(name),
                       {QStringLiteral("keys"), QStringLiteral("paste"), QStringLiteral("delete"),
                        QStringLiteral("scroll"), QStringLiteral("memory"),
                        QStringLiteral("select"), QStringLiteral("drop")});
    }
    bool side(Side side) const {
        return allowed(side == Side::Ours ? QStringLiteral("ours") : QStringLiteral("qt"),
                       {QStringLiteral("ours"), QStringLiteral("qt")});
    }
};

const QString kQt = QStringLiteral("QPlainTextEdit");
const QString kNotLaidOut = QStringLiteral(
    "not run: it lays out a whole paragraph on every edit (about 1 s a key at 3 MB of words)");

Outcome measure(const Settings &settings, Measure what, std::vector<Subject> subjects, int runs) {
    std::erase_if(subjects,
                  [&settings](const Subject &subject) { return !settings.side(subject.side); });
    QStringList names;
    for (const Subject &subject : subjects)
        names << nameOf(subject.side) + QStringLiteral(" on ") +
                     describe(subject.shape, subject.bytes);
    if (subjects.empty())
        return {{}, QStringLiteral("not run")};
    progress(nameOf(what) + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    QElapsedTimer timer;
    timer.start();
    Outcome outcome =
        runChild({what, subjects, runs, settings.limits.seconds / 3}, settings.limits);
    progress(QStringLiteral("  %1 s").arg(timer.elapsed() / 1000.0, 0, 'f', 1));
    return outcome;
}

bool wayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Whether other programs share the clipboard: not offscreen.
bool sharesClipboard() {
    return wayland() || QGuiApplication::platformName() == QLatin1String("xcb");
}

QString titled(const QString &what, Shape shape, qsizetype bytes) {
    return what + QStringLiteral(", ") + describe(shape, bytes);
}

// All in one process, by turns.
void reportKeys(const Settings &settings) {
    const Subject ours1KB{Side::Ours, Shape::Lines, kKB};
    const Subject qt1KB{Side::Qt, Shape::Lines, kKB};
    const Subject oursLines{Side::Ours, Shape::Lines, 50 * kMB};
    const Subject qtLines{Side::Qt, Shape::Lines, 50 * kMB};
    const Subject paragraph{Side::Ours, Shape::Paragraph, 50 * kMB};
    const Subject run{Side::Ours, Shape::Run, 10 * kMB};
    const Outcome outcome =
        measure(settings, Measure::Keys, {ours1KB, qt1KB, oursLines, qtLines, paragraph, run},
                settings.keys);
    const auto cell = [&outcome](const Subject &subject) {
        return cellOf(outcome, nameOf(subject));
    };
    const QString title = QStringLiteral("Keystroke → count");
    printRow(titled(title, Shape::Lines, kKB), cell(ours1KB), kQt, cell(qt1KB), 1.0);
    const QString oursSmall = QStringLiteral("ours, 1 KB");
    for (const Subject &subject : {oursLines, paragraph, run}) {
        printRow(titled(title, subject.shape, subject.bytes), cell(subject), oursSmall,
                 cell(ours1KB), 1.25);
        if (subject == oursLines)
            printContext(QStringLiteral("against QPlainTextEdit, same text"), cell(oursLines), kQt,
                         cell(qtLines));
    }
    printNote(QStringLiteral("QPlainTextEdit, either paragraph"), kNotLaidOut);

    // Typed into a paragraph, not at its end: the lines after the caret are laid out again.
    const Subject inside{Side::Ours, Shape::Paragraph, kMB};
    const Outcome insideOutcome =
        measure(settings, Measure::KeysInside, {ours1KB, inside}, settings.keys);
    printRow(
        titled(QStringLiteral("Keystroke at character 1,000 → count"), inside.shape, inside.bytes),
        cellOf(insideOutcome, nameOf(inside)), oursSmall, cellOf(insideOutcome, nameOf(ours1KB)),
        1.25);
}

void reportPaste(const Settings &settings) {
    const QString title = QStringLiteral("Paste (Ctrl+V) → count");
    const qsizetype bytes = 50 * kMB;
    const Outcome plain =
        measure(settings, Measure::Paste, {{Side::Qt, Shape::Lines, bytes}}, settings.runs);
    const Outcome stock =
        measure(settings, Measure::Paste, {{Side::QtDefault, Shape::Lines, bytes}}, settings.runs);
    const Cell plainCell = cellOf(plain, QStringLiteral("qt"));
    const Cell stockCell = cellOf(stock, QStringLiteral("qt-default"));
    const Cell baseline = smaller(plainCell, stockCell);
    const QString baselineName =
        kQt +
        (baseline.value == plainCell.value ? QStringLiteral(", insertPlainText")
                                           : QStringLiteral(", its own Ctrl+V")) +
        QStringLiteral(", ") + describe(Shape::Lines, bytes);

    Cell ours50;
    for (const Shape shape : {Shape::Lines, Shape::Paragraph}) {
        const Outcome outcome =
            measure(settings, Measure::Paste, {{Side::Ours, shape, bytes}}, settings.runs);
        const Cell ours = cellOf(outcome, QStringLiteral("ours"));
        if (shape == Shape::Lines)
            ours50 = ours;
        printRow(titled(title, shape, bytes), ours, baselineName, baseline, 0.25);
    }
    printContext(QStringLiteral("against QPlainTextEdit's own Ctrl+V, ") +
                     describe(Shape::Lines, bytes),
                 ours50, kQt + QStringLiteral(" (through a document fragment)"), stockCell);
    // A copy of ours goes in as the storage's leaves: no text is made on either side.
    const Outcome copied =
        measure(settings, Measure::PasteCopied, {{Side::Ours, Shape::Lines, bytes}}, settings.runs);
    printContext(QStringLiteral("a copy made in a box of ours (Ctrl+A, Ctrl+C), ") +
                     describe(Shape::Lines, bytes),
                 cellOf(copied, QStringLiteral("ours")),
                 QStringLiteral("ours, the same text as a plain clipboard's"), ours50);

    // Where another program owns the clipboard, the transfer between the two is what nothing
    // can save; what our side adds to it is judged: a quarter of that program's own read.
    if (sharesClipboard()) {
        const Outcome owned = measure(settings, Measure::PasteOwned,
                                      {{Side::Ours, Shape::Lines, bytes}}, settings.runs);
        const QString reader = wayland() ? QStringLiteral("wl-paste") : QStringLiteral("xclip");
        printRow(titled(QStringLiteral("Paste (Ctrl+V) of what another program owns → count"),
                        Shape::Lines, bytes),
                 cellOf(owned, QStringLiteral("ours")),
                 wayland() ? QStringLiteral("wl-paste of the same clipboard")
                           : QStringLiteral("xclip -o of the same clipboard"),
                 cellOf(owned, reader), 1.25);
    } else {
        printNote(QStringLiteral("Paste of what another program owns"),
                  QStringLiteral("not run: the platform has no clipboard shared with others"));
    }

    const Outcome large =
        measure(settings, Measure::Paste, {{Side::Ours, Shape::Lines, 2 * bytes}}, settings.runs);
    printRow(titled(title, Shape::Lines, 2 * bytes), cellOf(large, QStringLiteral("ours")),
             QStringLiteral("ours, ") + describe(Shape::Lines, bytes), ours50, 2.2);
}

void reportDelete(const Settings &settings) {
    const qsizetype bytes = 50 * kMB;
    const Outcome ours =
        measure(settings, Measure::Delete, {{Side::Ours, Shape::Lines, bytes}}, settings.runs);
    const Outcome qt =
        measure(settings, Measure::Delete, {{Side::Qt, Shape::Lines, bytes}}, settings.runs);
    printRow(titled(QStringLiteral("Ctrl+A, Delete → count"), Shape::Lines, bytes),
             cellOf(ours, QStringLiteral("delete")), kQt, cellOf(qt, QStringLiteral("delete")),
             0.25);
    printRow(titled(QStringLiteral("Ctrl+Z of that → count"), Shape::Lines, bytes),
             cellOf(ours, QStringLiteral("undo")), kQt, cellOf(qt, QStringLiteral("undo")), 0.25);
}

void reportScroll(const Settings &settings) {
    // A jump takes a millisecond or so, where the machine's noise weighs more: more of them.
    const int runs = 3 * settings.runs;
    const Outcome paragraph =
        measure(settings, Measure::Scroll, {{Side::Ours, Shape::Paragraph, 50 * kMB}}, runs);
    const Outcome lines =
        measure(settings, Measure::Scroll, {{Side::Ours, Shape::Lines, kMB}}, runs);
    const QString baselineName = QStringLiteral("ours, ") + describe(Shape::Lines, kMB);
    printRow(
        titled(QStringLiteral("Scroll bar, top → middle, painted"), Shape::Paragraph, 50 * kMB),
        cellOf(paragraph, QStringLiteral("middle")), baselineName,
        cellOf(lines, QStringLiteral("middle")), 2.0);
    printRow(titled(QStringLiteral("Scroll bar, top → end, painted"), Shape::Paragraph, 50 * kMB),
             cellOf(paragraph, QStringLiteral("end")), baselineName,
             cellOf(lines, QStringLiteral("end")), 2.0);

    // Lines are exact up to a megabyte into a paragraph, so the first jump into its middle lays
    // out what lies before; QPlainTextEdit lays out all of it as it is pasted.
    const Subject fresh{Side::Ours, Shape::Paragraph, kMB};
    const Outcome jump = measure(settings, Measure::Jump, {fresh}, settings.runs);
    const Outcome qtPaste =
        measure(settings, Measure::Paste, {{Side::Qt, Shape::Paragraph, kMB}}, settings.runs);
    printRow(titled(QStringLiteral("Scroll bar, first jump to the middle after the paste, painted"),
                    fresh.shape, fresh.bytes),
             cellOf(jump, QStringLiteral("jump")), kQt + QStringLiteral(", its paste until shown"),
             cellOf(qtPaste, QStringLiteral("qt")), 0.5);
}

// The count's details are kept in the text's summaries, and the clipboard and the primary
// selection keep a snapshot of the text, made into text only when a program asks for it: so
// selecting, copying or cutting all of a large text costs what doing so to a small one does.
void reportSelect(const Settings &settings) {
    // A gesture takes half a millisecond, within which the event loop's own jitter moves a
    // median of 15 by a quarter: each side takes 60.
    const int runs = 12 * settings.runs;
    const Subject small{Side::Ours, Shape::Lines, kKB};
    const Subject large{Side::Ours, Shape::Lines, 50 * kMB};
    const Outcome smallOutcome = measure(settings, Measure::Select, {small}, runs);
    const Outcome largeOutcome = measure(settings, Measure::Select, {large}, runs);
    const std::pair<const char *, QString> gestures[] = {
        {"select-all", QStringLiteral("Ctrl+A → selection painted, details told")},
        {"extend", QStringLiteral("Shift+Ctrl+End from the top → selection painted, details told")},
        {"copy", QStringLiteral("Ctrl+C of all of it → handled")},
        {"cut", QStringLiteral("Ctrl+X of all of it → box and count painted")},
    };
    for (const auto &[name, title] : gestures)
        printRow(titled(title, large.shape, large.bytes), cellOf(largeOutcome, QLatin1String(name)),
                 QStringLiteral("ours, 1 KB"), cellOf(smallOutcome, QLatin1String(name)), 1.25);

    // The copy is served while the window goes on: the longest it waits is judged against the
    // tenth of a second people notice.
    const QString title = QStringLiteral("Longest wait between two turns of the event loop while "
                                         "another program reads a copy of all of it");
    if (!sharesClipboard()) {
        printNote(title,
                  QStringLiteral("not run: the platform has no clipboard shared with others"));
        return;
    }
    const Outcome served = measure(settings, Measure::ServeCopy, {large}, settings.runs);
    Cell goal;
    goal.value = 100;
    goal.samples = 1;
    printRow(titled(title, large.shape, large.bytes), cellOf(served, QStringLiteral("longest")),
             QStringLiteral("a tenth of a second"), goal, 1.0);
    // The box makes the text as it is read; the other program's owner holds it made.
    const QString reader = wayland() ? QStringLiteral("wl-paste") : QStringLiteral("xclip -o");
    const QString owner = wayland() ? QStringLiteral("wl-copy") : QStringLiteral("xclip -i");
    printRow(titled(QStringLiteral("Another program (") + reader +
                        QStringLiteral(") reads a copy of all of it, until it has it all"),
                    large.shape, large.bytes),
             cellOf(served, QStringLiteral("read")),
             reader + QStringLiteral(" of the same text owned by ") + owner,
             cellOf(served, wayland() ? QStringLiteral("wl-paste") : QStringLiteral("xclip")),
             1.25);
}

// Text dropped by another program is read by the box as a paste is, a piece at a time while the
// window goes on: against the same program's text read by xclip, and the tenth of a second.
void reportDrop(const Settings &settings) {
    const QString title = QStringLiteral("Drop of what another program drags (X11) → count");
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        printNote(title, QStringLiteral("not run: on Wayland a drop is read by Qt"));
        return;
    }
    const Subject large{Side::Ours, Shape::Lines, 50 * kMB};
    const Outcome dropped = measure(settings, Measure::DropOwned, {large}, settings.runs);
    printRow(titled(title, large.shape, large.bytes), cellOf(dropped, QStringLiteral("ours")),
             QStringLiteral("xclip -o of the same text from the same program"),
             cellOf(dropped, QStringLiteral("xclip")), 1.5);
    Cell goal;
    goal.value = 100;
    goal.samples = 1;
    printRow(titled(QStringLiteral("Longest wait between two turns of the event loop during that "
                                   "drop"),
                    large.shape, large.bytes),
             cellOf(dropped, QStringLiteral("longest")), QStringLiteral("a tenth of a second"),
             goal, 1.0);
}

void reportMemory(const Settings &settings) {
    const qsizetype bytes = 50 * kMB;
    Outcome outcomes[3];
    const Side sides[3] = {Side::Ours, Side::Qt, Side::QtDefault};
    for (int i = 0; i < 3; ++i)
        outcomes[i] = measure(settings, Measure::Memory, {{sides[i], Shape::Lines, bytes}}, 1);
    const auto kB = [&outcomes](int i, const char *name) {
        return cellOf(outcomes[i], QLatin1String(name), Unit::Kilobytes);
    };
    const Cell baseline = smaller(kB(1, "after"), kB(2, "after"));
    const auto growth = [&kB](int i) {
        Cell cell = kB(i, "after");
        const Cell empty = kB(i, "empty");
        if (cell.value && empty.value)
            *cell.value -= *empty.value;
        return cell;
    };
    printRow(QStringLiteral("Resident memory (VmRSS) after a paste of ") +
                 describe(Shape::Lines, bytes),
             kB(0, "after"), kQt + QStringLiteral(", the leaner of its two pastes"), baseline, 0.5);
    printContext(QStringLiteral("against QPlainTextEdit's own Ctrl+V"), kB(0, "after"), kQt,
                 kB(2, "after"));
    printContext(QStringLiteral("growth over the empty window"), growth(0),
                 kQt + QStringLiteral(", insertPlainText"), growth(1));
    printContext(QStringLiteral("peak (VmHWM), the clipboard's copy included"), kB(0, "peak"),
                 kQt + QStringLiteral(", insertPlainText"), kB(1, "peak"));
}

Settings parse(const QCommandLineParser &parser) {
    Settings settings;
    const auto positive = [&parser](const char *name, int fallback) {
        if (!parser.isSet(QLatin1String(name)))
            return fallback;
        const int value = parser.value(QLatin1String(name)).toInt();
        if (value <= 0)
            fail(std::string("--") + name + " must be a positive number");
        return value;
    };
    settings.keys = positive("keys", settings.keys);
    settings.runs = positive("runs", settings.runs);
    settings.limits.seconds = positive("cap", settings.limits.seconds);
    for (const QString &word :
         parser.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        settings.only.insert(word);
    return settings;
}

int runChildMeasure(const QCommandLineParser &parser) {
    limitAddressSpace(parser.value(QStringLiteral("address-space")).toLongLong());
    Request request;
    const auto measure = measureNamed(parser.value(QStringLiteral("measure")));
    if (!measure)
        fail("unknown measurement");
    request.measure = *measure;
    for (const QString &name : parser.value(QStringLiteral("subjects")).split(QLatin1Char(','))) {
        const auto subject = subjectNamed(name);
        if (!subject)
            fail("unknown subject " + name.toStdString());
        request.subjects.push_back(*subject);
    }
    request.runs = parser.value(QStringLiteral("runs")).toInt();
    request.budgetSeconds = parser.value(QStringLiteral("budget")).toInt();
    return runMeasure(request);
}

} // namespace

int main(int argc, char *argv[]) {
    // Where users run it: on an X server (Xvfb will do). Without one, offscreen, which has no
    // primary selection and no clipboard shared with other programs, and so hides what they cost.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", !qEnvironmentVariableIsEmpty("DISPLAY")           ? "xcb"
                                   : !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "wayland"
                                                                                     : "offscreen");
    TApplication application(argc, argv);
    application.Initialize();
    application.setTitle(QStringLiteral("Количество символов"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Our text box against QPlainTextEdit."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("only"),
         QStringLiteral(
             "Comma-separated sections (keys, paste, delete, scroll, select, drop, memory) and "
             "sides "
             "(ours, qt) to run."),
         QStringLiteral("names")},
        {QStringLiteral("keys"), QStringLiteral("Keys typed into each text (100)."),
         QStringLiteral("n")},
        {QStringLiteral("runs"),
         QStringLiteral("Runs of each large paste, delete, undo and scroll jump (5)."),
         QStringLiteral("n")},
        {QStringLiteral("cap"),
         QStringLiteral("Seconds after which a measurement is stopped (60)."),
         QStringLiteral("seconds")},
        // Set by the benchmark for the processes it starts.
        {QStringLiteral("measure"), QString(), QStringLiteral("name")},
        {QStringLiteral("subjects"), QString(), QStringLiteral("names")},
        {QStringLiteral("budget"), QString(), QStringLiteral("seconds")},
        {QStringLiteral("address-space"), QString(), QStringLiteral("MB")},
    });
    parser.process(application);
    if (parser.isSet(QStringLiteral("measure")))
        return runChildMeasure(parser);

    const Settings settings = parse(parser);
    std::fprintf(stderr, "gui_bench: each measurement in its own process, stopped after %d s\n",
                 settings.limits.seconds);
    printHeader(describeSetting());
    if (settings.section("keys"))
        reportKeys(settings);
    if (settings.section("paste"))
        reportPaste(settings);
    if (settings.section("delete"))
        reportDelete(settings);
    if (settings.section("scroll"))
        reportScroll(settings);
    if (settings.section("select"))
        reportSelect(settings);
    if (settings.section("drop"))
        reportDrop(settings);
    if (settings.section("memory"))
        reportMemory(settings);
    std::printf("\nEach measurement runs in a process of its own, stopped after %d s. Memory: the "
                "clipboard is cleared and the pasted text let go on both sides before VmRSS is "
                "read.\n",
                settings.limits.seconds);
    return 0;
}
