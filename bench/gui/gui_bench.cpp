// What the counter adds to its text box: the time from a keystroke or a paste until the window has
// painted the new count, and the memory for a large text, each beside the same action on a bare
// QPlainTextEdit of the same size, font and settings with nothing attached, in the same run.
//
// Runs on the offscreen platform. The table goes to standard output, progress to standard error.

#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kMB = qsizetype(1) << 20;
constexpr int kLineLength = 80;

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "gui_bench: %s\n", message.c_str());
    std::exit(2);
}

void progress(const std::string &message) {
    std::fprintf(stderr, "  %s\n", message.c_str());
    std::fflush(stderr);
}

// Words of ASCII or Cyrillic letters (one or two bytes of UTF-8 each) in lines of 80 characters,
// at least utf8Bytes long. The last line is full and has no line break after it, so a keystroke
// at the end lands in an ordinary line. Without line breaks the text is a single paragraph.
QString makeText(qsizetype utf8Bytes, bool lineBreaks) {
    std::minstd_rand random(20240611);
    QString text;
    // Capacity never written costs no resident memory, and squeeze() hands the rest back.
    text.reserve(utf8Bytes);
    qsizetype bytes = 0;
    int column = 0;
    int wordLeft = 0;
    bool cyrillic = false;
    for (;;) {
        if (lineBreaks && column == kLineLength) {
            if (bytes >= utf8Bytes)
                break;
            text.append(QLatin1Char('\n'));
            ++bytes;
            column = 0;
            wordLeft = 0;
            continue;
        }
        if (!lineBreaks && bytes >= utf8Bytes)
            break;
        if (wordLeft == 0) {
            wordLeft = 1 + int(random() % 10);
            cyrillic = random() % 2 != 0;
            if (column != 0) {
                text.append(QLatin1Char(' '));
                ++bytes;
                ++column;
                continue;
            }
        }
        if (cyrillic) {
            text.append(QChar(char16_t(0x0430 + random() % 32)));
            bytes += 2;
        } else {
            text.append(QLatin1Char(char('a' + random() % 26)));
            bytes += 1;
        }
        --wordLeft;
        ++column;
    }
    text.squeeze();
    return text;
}

// The count the window shows for a text without CR, surrogates or line separators while line
// breaks count nothing (the menu option is off): the letters and spaces.
qsizetype shownCount(const QString &text) {
    return text.size() - text.count(QLatin1Char('\n'));
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Where the counter window puts its text box and which font it gives it, so the bare text box
// can stand in exactly the same place.
struct Layout {
    QSize window;
    QRect box;
    QFont font;
};

// A window under test. The paint counters come first so that they outlive the window they watch.
struct Subject {
    PaintCounter boxPaints;
    PaintCounter labelPaints;
    std::unique_ptr<QWidget> window;
    QAbstractScrollArea *box = nullptr;
    TMemo *memo = nullptr;           // the counter's box
    QPlainTextEdit *plain = nullptr; // the bare box
    QLabel *label = nullptr;         // the count; none in the bare window
    const char *name = "";
};

void watch(Subject &subject) {
    subject.box->viewport()->installEventFilter(&subject.boxPaints);
    if (subject.label)
        subject.label->installEventFilter(&subject.labelPaints);
}

std::unique_ptr<Subject> makeCounter() {
    auto subject = std::make_unique<Subject>();
    auto form = std::make_unique<TForm1>();
    subject->box = subject->memo = form->Memo1;
    subject->label = form->Label2;
    subject->window = std::move(form);
    subject->name = "counter";
    watch(*subject);
    return subject;
}

// QPlainTextEdit pastes through a copy of the text in a document fragment; the counter's text box
// inserts the plain text directly. This one does the same, so that a paste can also be compared
// with the counting as the only difference.
class PlainPasteEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override {
        QTextCursor cursor = textCursor();
        cursor.insertText(source->text());
        setTextCursor(cursor);
        ensureCursorVisible();
    }
};

std::unique_ptr<Subject> makeBare(const Layout &layout, bool plainPaste = false) {
    auto subject = std::make_unique<Subject>();
    subject->window = std::make_unique<QWidget>();
    subject->window->resize(layout.window);
    subject->box = subject->plain = plainPaste ? new PlainPasteEdit(subject->window.get())
                                               : new QPlainTextEdit(subject->window.get());
    subject->plain->setGeometry(layout.box);
    subject->plain->setFont(layout.font);
    subject->plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    subject->plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    subject->plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    subject->plain->setTabChangesFocus(true);
    subject->name = plainPaste ? "plain-paste" : "bare";
    watch(*subject);
    return subject;
}

// Lets activation, layout and paints that are still pending run their course.
void settle() {
    QTest::qWait(20);
}

void bringUp(Subject &subject) {
    subject.window->show();
    subject.window->activateWindow();
    if (!QTest::qWaitForWindowActive(subject.window.get()))
        fail(std::string(subject.name) + " window did not become active");
    subject.box->setFocus();
    if (subject.plain)
        subject.plain->ensureCursorVisible();
    else
        subject.memo->EnsureVisible(subject.memo->Selection().position);
    settle();
}

Layout counterLayout() {
    const auto probe = makeCounter();
    bringUp(*probe);
    return {probe->window->size(), probe->box->geometry(), probe->box->font()};
}

// Milliseconds from the action until both the text box and the count (where there is one) have
// been painted again.
double timeToPaint(Subject &subject, const std::function<void()> &action) {
    using Clock = std::chrono::steady_clock;
    const int boxBefore = subject.boxPaints.paints;
    const int labelBefore = subject.labelPaints.paints;
    const auto start = Clock::now();
    action();
    while (subject.boxPaints.paints == boxBefore ||
           (subject.label && subject.labelPaints.paints == labelBefore)) {
        QCoreApplication::processEvents();
        if (Clock::now() - start > std::chrono::seconds(120))
            fail(std::string(subject.name) + " window never painted");
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void typeOneKey(Subject &subject) {
    QTest::keyClick(subject.window->windowHandle(), Qt::Key_A);
}

void pasteKey(Subject &subject) {
    QTest::keyClick(subject.window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
}

// The text's UTF-16 units, a line break counting one.
qsizetype documentLength(const Subject &subject) {
    if (subject.memo)
        return qsizetype(subject.memo->Buffer().size());
    // The document's characters: the text plus one paragraph separator at the end.
    return subject.plain->document()->characterCount() - 1;
}

void setTextWithCaretAtEnd(Subject &subject, const QString &text) {
    if (subject.memo) {
        subject.memo->setPlainText(text);
        const std::size_t end = subject.memo->Buffer().size();
        subject.memo->SetSelection({end, end});
    } else {
        subject.plain->setPlainText(text);
        subject.plain->moveCursor(QTextCursor::End);
    }
}

void checkCount(const Subject &subject, qsizetype expected) {
    if (subject.label && subject.label->text() != QString::number(expected))
        fail("the count shows " + subject.label->text().toStdString() + ", expected " +
             std::to_string(expected));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Pair {
    double counter;
    double bare;
    int samples;
};

// One key at the end of the text, alternately in both windows (counter, bare, bare, counter, ...)
// so drift in the machine's speed falls on both alike.
Pair keystrokes(const Layout &layout, const QString &text, int count) {
    auto counter = makeCounter();
    auto bare = makeBare(layout);
    for (Subject *subject : {counter.get(), bare.get()}) {
        setTextWithCaretAtEnd(*subject, text);
        bringUp(*subject);
    }
    checkCount(*counter, shownCount(text));

    std::vector<double> counterTimes;
    std::vector<double> bareTimes;
    for (int i = 0; i < count; ++i) {
        Subject *order[2] = {counter.get(), bare.get()};
        if (i % 2 != 0)
            std::swap(order[0], order[1]);
        for (Subject *subject : order) {
            bringUp(*subject);
            const qsizetype length = documentLength(*subject);
            const double ms = timeToPaint(*subject, [subject] { typeOneKey(*subject); });
            if (documentLength(*subject) != length + 1)
                fail(std::string(subject->name) + " window did not take the key");
            checkCount(*subject, shownCount(text) + i + 1);
            (subject == counter.get() ? counterTimes : bareTimes).push_back(ms);
        }
    }
    return {median(counterTimes), median(bareTimes), count};
}

struct PasteTimes {
    double counter;
    double bare;
    double plainPaste;
    int samples;
};

// Ctrl+V of the clipboard's text into a new, empty window: counter, bare and plain-paste windows
// in turn, the order rotating from run to run.
PasteTimes pastes(const Layout &layout, const QString &text, int runs) {
    QApplication::clipboard()->setText(text);
    std::vector<double> times[3];
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 3; ++turn) {
            const int kind = (run + turn) % 3;
            auto subject = kind == 0 ? makeCounter() : makeBare(layout, kind == 2);
            bringUp(*subject);
            const double ms = timeToPaint(*subject, [&subject] { pasteKey(*subject); });
            if (documentLength(*subject) != text.size())
                fail(std::string(subject->name) + " window did not take the paste");
            checkCount(*subject, shownCount(text));
            times[kind].push_back(ms);
            subject.reset();
            settle();
        }
    }
    QApplication::clipboard()->clear();
    return {median(times[0]), median(times[1]), median(times[2]), runs};
}

struct Memory {
    long long before = 0; // resident kB with the text on the clipboard, before the paste
    long long peak = 0;   // VmHWM kB after the paste
    long long after = 0;  // resident kB after the paste
};

long long statusField(const QByteArray &status, const QByteArray &field) {
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    fail("no " + field.toStdString() + " in /proc/self/status");
}

QByteArray readStatus() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read /proc/self/status");
    return file.readAll();
}

// Runs in its own process so that each side's peak is its own.
int memoryChild(const QString &side, qsizetype megabytes) {
    const Layout layout = counterLayout();
    const QString text = makeText(megabytes * kMB, true);
    QApplication::clipboard()->setText(text);
    auto subject = side == QLatin1String("counter") ? makeCounter() : makeBare(layout);
    bringUp(*subject);
    Memory memory;
    memory.before = statusField(readStatus(), "VmRSS:");
    timeToPaint(*subject, [&subject] { pasteKey(*subject); });
    if (documentLength(*subject) != text.size())
        fail("the paste did not arrive");
    settle();
    const QByteArray status = readStatus();
    memory.peak = statusField(status, "VmHWM:");
    memory.after = statusField(status, "VmRSS:");
    std::printf("%lld %lld %lld\n", memory.before, memory.peak, memory.after);
    return 0;
}

Memory measureMemory(const QString &side, qsizetype megabytes) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--memory"), side, QString::number(megabytes)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        fail("memory measurement of the " + side.toStdString() + " window failed");
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    if (fields.size() != 3)
        fail("unexpected output from the memory measurement");
    return {fields[0].toLongLong(), fields[1].toLongLong(), fields[2].toLongLong()};
}

std::string milliseconds(double ms) {
    const char *format = "%.1f ms";
    if (ms < 10)
        format = "%.3f ms";
    else if (ms < 100)
        format = "%.2f ms";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, ms);
    return buffer;
}

std::string mebibytes(long long kB) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f MiB", double(kB) / 1024);
    return buffer;
}

void row(const std::string &what, const std::string &counter, const std::string &bare, double ratio,
         double limit) {
    std::printf("| %s | %s | %s | %.3f× | ≤ %.2f× | %s |\n", what.c_str(), counter.c_str(),
                bare.c_str(), ratio, limit, ratio <= limit ? "yes" : "**no**");
    std::fflush(stdout);
}

struct Settings {
    int keys = 100;
    int paragraphKeys = 20; // each of these lays out the whole paragraph again
    int pasteRuns10 = 5;
    int pasteRuns50 = 3;
    QString only; // one of the sections below, or all of them
    bool runs(const char *section) const {
        return only.isEmpty() || only == QLatin1String(section);
    }
};

void reportMemory();
void reportParagraph(const Layout &layout, int keys);

int runAll(const Settings &settings) {
    // The caret's blinking would add paints at random moments to both sides.
    QApplication::setCursorFlashTime(0);
    const Layout layout = counterLayout();

    std::fprintf(stderr, "gui_bench: Qt %s, platform %s\n", qVersion(),
                 qPrintable(QGuiApplication::platformName()));
    std::printf("Qt %s, %s platform; text box %dx%d, font %s %gpt. 1 MB = 2^20 bytes of UTF-8 "
                "(ASCII and Cyrillic words, lines of 80 characters). Times are medians, from the "
                "key event until the text box and the count have been painted.\n\n",
                qVersion(), qPrintable(QGuiApplication::platformName()), layout.box.width(),
                layout.box.height(), qPrintable(QFontInfo(layout.font).family()),
                QFontInfo(layout.font).pointSizeF());
    std::printf("| Measure | Counter window | Bare text box | Ratio | Target | Met |\n");
    std::printf("|---|---|---|---|---|---|\n");

    for (const qsizetype megabytes : {1, 10, 50}) {
        if (!settings.runs("keys"))
            break;
        progress("keystrokes, " + std::to_string(megabytes) + " MB");
        const QString text = makeText(megabytes * kMB, true);
        const Pair pair = keystrokes(layout, text, settings.keys);
        row("Keystroke → count, " + std::to_string(megabytes) + " MB, " +
                std::to_string(text.count(QLatin1Char('\n')) + 1) +
                " lines (n=" + std::to_string(pair.samples) + ")",
            milliseconds(pair.counter), milliseconds(pair.bare), pair.counter / pair.bare, 1.25);
    }

    for (const auto &[megabytes, runs] :
         {std::pair<qsizetype, int>{10, settings.pasteRuns10}, {50, settings.pasteRuns50}}) {
        if (!settings.runs("paste"))
            break;
        progress("pastes, " + std::to_string(megabytes) + " MB");
        const PasteTimes paste = pastes(layout, makeText(megabytes * kMB, true), runs);
        row("Paste (Ctrl+V) → count, " + std::to_string(megabytes) +
                " MB into an empty window (n=" + std::to_string(paste.samples) + ")",
            milliseconds(paste.counter), milliseconds(paste.bare), paste.counter / paste.bare, 1.1);
        std::printf("| ↳ against a bare box that pastes plain text the way the counter's box does "
                    "| %s | %s | %.3f× | | |\n",
                    milliseconds(paste.counter).c_str(), milliseconds(paste.plainPaste).c_str(),
                    paste.counter / paste.plainPaste);
    }

    if (settings.runs("memory"))
        reportMemory();
    if (settings.runs("paragraph"))
        reportParagraph(layout, settings.paragraphKeys);
    return 0;
}

void reportMemory() {
    progress("memory, 50 MB, one process for each window");
    const Memory counter = measureMemory(QStringLiteral("counter"), 50);
    const Memory bare = measureMemory(QStringLiteral("bare"), 50);
    row("Peak resident memory (VmHWM), 50 MB pasted", mebibytes(counter.peak), mebibytes(bare.peak),
        double(counter.peak) / double(bare.peak), 1.2);
    std::printf("| ↳ growth from the paste (VmHWM − resident before; text already on the "
                "clipboard in both) | %s | %s | %.3f× | | |\n",
                mebibytes(counter.peak - counter.before).c_str(),
                mebibytes(bare.peak - bare.before).c_str(),
                double(counter.peak - counter.before) / double(bare.peak - bare.before));
    std::printf("| ↳ resident after the paste | %s | %s | %.3f× | | |\n",
                mebibytes(counter.after).c_str(), mebibytes(bare.after).c_str(),
                double(counter.after) / double(bare.after));
}

void reportParagraph(const Layout &layout, int keys) {
    progress("keystrokes, 1 MB in one paragraph");
    const Pair paragraph = keystrokes(layout, makeText(kMB, false), keys);
    const double share = (paragraph.counter - paragraph.bare) / paragraph.counter;
    std::printf("| Keystroke → count, 1 MB without line breaks, word wrap on (n=%d) | %s | %s | "
                "%.3f×, counter's share %.1f %% | share < 5 %% | %s |\n",
                paragraph.samples, milliseconds(paragraph.counter).c_str(),
                milliseconds(paragraph.bare).c_str(), paragraph.counter / paragraph.bare,
                100 * share, share < 0.05 ? "yes" : "**no**");
}

constexpr const char *kUsage =
    "usage: gui_bench [--keys N] [--paste-runs N] [--only keys|paste|memory|paragraph]";

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    application.Initialize();
    application.setTitle(QStringLiteral("Количество символов"));

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--memory"))
        return memoryChild(arguments[2], arguments[3].toLongLong());

    Settings settings;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (value <= 0 && arguments[i] != QLatin1String("--only"))
            fail("a count must be positive");
        if (arguments[i] == QLatin1String("--keys"))
            settings.keys = settings.paragraphKeys = value;
        else if (arguments[i] == QLatin1String("--paste-runs"))
            settings.pasteRuns10 = settings.pasteRuns50 = value;
        else if (arguments[i] == QLatin1String("--only"))
            settings.only = arguments[i + 1];
        else
            fail(kUsage);
    }
    if (arguments.size() % 2 == 0)
        fail(kUsage);
    if (!settings.only.isEmpty() &&
        !QStringList{"keys", "paste", "memory", "paragraph"}.contains(settings.only))
        fail(kUsage);
    return runAll(settings);
}
