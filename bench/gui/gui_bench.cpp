// What our text box costs beside Qt's QPlainTextEdit, in the counter's real main window: the time
// from a keystroke, a paste, a delete, an undo or a scroll until the box and the count have been
// painted, and the memory a large text holds. Qt's box stands in a window of the same size, font
// and settings, with a count label of its own, and is judged by the fastest way it has to do the
// same work; its default way is shown beside it for context.
//
// Runs on the offscreen platform. The table goes to standard output, progress to standard error.

#include "Child.h"
#include "TApplication.h"
#include "Table.h"

#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>
#include <set>

namespace {

struct Settings {
    int smallKeys = 200; // keys typed into 1 KB
    int largeKeys = 50;  // keys typed into the large texts
    int runs = 3;        // pastes, deletes, undos and scroll jumps of the large texts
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
                        QStringLiteral("scroll"), QStringLiteral("memory")});
    }
    bool side(Side side) const {
        return allowed(side == Side::Ours ? QStringLiteral("ours") : QStringLiteral("qt"),
                       {QStringLiteral("ours"), QStringLiteral("qt")});
    }
};

const QString kQt = QStringLiteral("QPlainTextEdit");
const QString kOurs1KB = QStringLiteral("ours, 1 KB");
const QString kNotLaidOut = QStringLiteral(
    "not run: it lays out the whole paragraph on every edit (about 1 s a key at 3 MB of words, "
    "quadratic without a space)");

Outcome measure(const Settings &settings, Measure what, Shape shape, qsizetype bytes, int runs,
                std::vector<Side> sides) {
    std::erase_if(sides, [&settings](Side side) { return !settings.side(side); });
    QStringList names;
    for (const Side side : sides)
        names << nameOf(side);
    progress(QStringLiteral("%1, %2: %3")
                 .arg(nameOf(what), describe(shape, bytes), names.join(QStringLiteral(", "))));
    if (sides.empty())
        return {{}, QStringLiteral("not run")};
    QElapsedTimer timer;
    timer.start();
    const Request request{what, shape, bytes, runs, settings.limits.seconds / 3, sides};
    Outcome outcome = runChild(request, settings.limits);
    progress(QStringLiteral("  %1 s").arg(timer.elapsed() / 1000.0, 0, 'f', 1));
    return outcome;
}

QString titled(const QString &what, Shape shape, qsizetype bytes) {
    return what + QStringLiteral(", ") + describe(shape, bytes);
}

void reportKeys(const Settings &settings) {
    const QString title = QStringLiteral("Keystroke → count");
    const Outcome small = measure(settings, Measure::Keys, Shape::Lines, kKB, settings.smallKeys,
                                  {Side::Ours, Side::Qt});
    const Cell ours1KB = cellOf(small, QStringLiteral("ours"));
    printRow(titled(title, Shape::Lines, kKB), ours1KB, kQt, cellOf(small, QStringLiteral("qt")),
             1.0);

    const Outcome lines = measure(settings, Measure::Keys, Shape::Lines, 50 * kMB,
                                  settings.largeKeys, {Side::Ours, Side::Qt});
    printRow(titled(title, Shape::Lines, 50 * kMB), cellOf(lines, QStringLiteral("ours")), kOurs1KB,
             ours1KB, 1.25);
    printContext(QStringLiteral("against QPlainTextEdit, same text"),
                 cellOf(lines, QStringLiteral("ours")), kQt, cellOf(lines, QStringLiteral("qt")));

    for (const auto &[shape, bytes] :
         {std::pair{Shape::Paragraph, 50 * kMB}, {Shape::Run, 10 * kMB}}) {
        const Outcome outcome =
            measure(settings, Measure::Keys, shape, bytes, settings.largeKeys, {Side::Ours});
        printRow(titled(title, shape, bytes), cellOf(outcome, QStringLiteral("ours")), kOurs1KB,
                 ours1KB, 1.25);
    }
    printNote(QStringLiteral("QPlainTextEdit, either paragraph"), kNotLaidOut);
}

void reportPaste(const Settings &settings) {
    const QString title = QStringLiteral("Paste (Ctrl+V) → count");
    const qsizetype bytes = 50 * kMB;
    const Outcome plain =
        measure(settings, Measure::Paste, Shape::Lines, bytes, settings.runs, {Side::Qt});
    const Outcome stock =
        measure(settings, Measure::Paste, Shape::Lines, bytes, settings.runs, {Side::QtDefault});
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
            measure(settings, Measure::Paste, shape, bytes, settings.runs, {Side::Ours});
        const Cell ours = cellOf(outcome, QStringLiteral("ours"));
        if (shape == Shape::Lines)
            ours50 = ours;
        printRow(titled(title, shape, bytes), ours, baselineName, baseline, 0.25);
    }
    printContext(QStringLiteral("against QPlainTextEdit's own Ctrl+V, ") +
                     describe(Shape::Lines, bytes),
                 ours50, kQt + QStringLiteral(" (through a document fragment)"), stockCell);

    const Outcome large =
        measure(settings, Measure::Paste, Shape::Lines, 2 * bytes, settings.runs, {Side::Ours});
    printRow(titled(title, Shape::Lines, 2 * bytes), cellOf(large, QStringLiteral("ours")),
             QStringLiteral("ours, ") + describe(Shape::Lines, bytes), ours50, 2.2);
}

void reportDelete(const Settings &settings) {
    const qsizetype bytes = 50 * kMB;
    const Outcome ours =
        measure(settings, Measure::Delete, Shape::Lines, bytes, settings.runs, {Side::Ours});
    const Outcome qt =
        measure(settings, Measure::Delete, Shape::Lines, bytes, settings.runs, {Side::Qt});
    printRow(titled(QStringLiteral("Ctrl+A, Delete → count"), Shape::Lines, bytes),
             cellOf(ours, QStringLiteral("delete")), kQt, cellOf(qt, QStringLiteral("delete")),
             0.25);
    printRow(titled(QStringLiteral("Ctrl+Z of that → count"), Shape::Lines, bytes),
             cellOf(ours, QStringLiteral("undo")), kQt, cellOf(qt, QStringLiteral("undo")), 0.25);
}

void reportScroll(const Settings &settings) {
    const Outcome paragraph =
        measure(settings, Measure::Scroll, Shape::Paragraph, 50 * kMB, settings.runs, {Side::Ours});
    const Outcome lines =
        measure(settings, Measure::Scroll, Shape::Lines, kMB, settings.runs, {Side::Ours});
    const QString baselineName = QStringLiteral("ours, ") + describe(Shape::Lines, kMB);
    printRow(
        titled(QStringLiteral("Scroll bar, top → middle, painted"), Shape::Paragraph, 50 * kMB),
        cellOf(paragraph, QStringLiteral("middle")), baselineName,
        cellOf(lines, QStringLiteral("middle")), 2.0);
    printRow(titled(QStringLiteral("Scroll bar, top → end, painted"), Shape::Paragraph, 50 * kMB),
             cellOf(paragraph, QStringLiteral("end")), baselineName,
             cellOf(lines, QStringLiteral("end")), 2.0);
}

void reportMemory(const Settings &settings) {
    const qsizetype bytes = 50 * kMB;
    Outcome outcomes[3];
    const Side sides[3] = {Side::Ours, Side::Qt, Side::QtDefault};
    for (int i = 0; i < 3; ++i)
        outcomes[i] = measure(settings, Measure::Memory, Shape::Lines, bytes, 1, {sides[i]});
    const auto kB = [&outcomes](int i, const char *name) {
        return cellOf(outcomes[i], QLatin1String(name), Unit::Kilobytes);
    };
    const Cell baseline = smaller(kB(1, "after"), kB(2, "after"));
    printRow(QStringLiteral("Resident memory (VmRSS) after a paste of ") +
                 describe(Shape::Lines, bytes),
             kB(0, "after"), kQt + QStringLiteral(", the leaner of its two pastes"), baseline, 0.5);
    printContext(QStringLiteral("against QPlainTextEdit's own Ctrl+V"), kB(0, "after"), kQt,
                 kB(2, "after"));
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
    settings.smallKeys = positive("keys", settings.smallKeys);
    settings.largeKeys = std::max(1, settings.smallKeys / 4);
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
    const auto shape = shapeNamed(parser.value(QStringLiteral("shape")));
    if (!measure || !shape)
        fail("unknown measurement or shape");
    request.measure = *measure;
    request.shape = *shape;
    request.bytes = parser.value(QStringLiteral("bytes")).toLongLong();
    request.runs = parser.value(QStringLiteral("runs")).toInt();
    request.budgetSeconds = parser.value(QStringLiteral("budget")).toInt();
    for (const QString &name : parser.value(QStringLiteral("only")).split(QLatin1Char(','))) {
        const auto side = sideNamed(name);
        if (!side)
            fail("unknown side " + name.toStdString());
        request.sides.push_back(*side);
    }
    return runMeasure(request);
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    application.Initialize();
    application.setTitle(QStringLiteral("Количество символов"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Our text box against QPlainTextEdit."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("only"),
         QStringLiteral("Comma-separated sections (keys, paste, delete, scroll, memory) and sides "
                        "(ours, qt) to run."),
         QStringLiteral("names")},
        {QStringLiteral("keys"),
         QStringLiteral("Keys typed into 1 KB; a quarter as many into the "
                        "large texts (200)."),
         QStringLiteral("n")},
        {QStringLiteral("runs"),
         QStringLiteral("Runs of each large paste, delete, undo and scroll "
                        "(3)."),
         QStringLiteral("n")},
        {QStringLiteral("cap"),
         QStringLiteral("Seconds after which a measurement is stopped (60)."),
         QStringLiteral("seconds")},
        // Set by the benchmark for the processes it starts.
        {QStringLiteral("measure"), QString(), QStringLiteral("name")},
        {QStringLiteral("shape"), QString(), QStringLiteral("name")},
        {QStringLiteral("bytes"), QString(), QStringLiteral("n")},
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
    if (settings.section("memory"))
        reportMemory(settings);
    std::printf("\nEach measurement runs in a process of its own, stopped after %d s. Memory: the "
                "clipboard is cleared and the pasted text let go on both sides before VmRSS is "
                "read.\n",
                settings.limits.seconds);
    return 0;
}
