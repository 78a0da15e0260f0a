// What a dropped file costs, end to end: from the drop event on the main window's text box until
// the count label has been painted showing the file's count, in the real window (on the xcb
// platform when there is an X server). Beside it, iconv decodes the same file to UTF-16 in the
// same run: `iconv -f ENC -t UTF-16LE FILE > /dev/null`, a decoder with nothing else to do; and
// `cat FILE > /dev/null`, the floor.
// Memory: the peak of the program's resident size (VmHWM) against what it holds once the text is
// in (VmRSS). Each drop runs in a process of its own, so its peak is its own. Prints a markdown
// table.
//
// usage: file_bench [--runs N] [MEGABYTES...]   (3 runs of 200 MB unless told; 1 run past 1 GB)

#include "Unit1.h"

#include <QApplication>
#include <QByteArray>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status in kB: VmRSS now, VmHWM the peak so far.
long statusKB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

const QString kLine = QStringLiteral(
    "Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox.\n");

// The file: whole lines, about `bytes` long; and the count the window shows for it, line breaks
// not counted, as the program starts.
qsizetype writeSample(const QString &path, const char *encoding, qint64 bytes) {
    QStringEncoder encoder(encoding);
    const QByteArray line = encoder.encode(kLine);
    const qint64 lines = bytes / line.size();
    const QByteArray block = line.repeated(qsizetype(std::min<qint64>(lines, 10000)));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    for (qint64 written = 0; written < lines; written += 10000) {
        const qint64 now = std::min<qint64>(10000, lines - written);
        if (out.write(block.constData(), now * line.size()) != now * line.size())
            return -1;
    }
    return qsizetype(lines * (kLine.size() - 1));
}

struct DropFigures {
    double ms = 0;
    long beforeKB = 0;
    long afterKB = 0;
    long peakKB = 0;
};

// What happens to the dropped file's text: it goes in, or the text is let go again in one of the
// ways that should give its memory back.
enum class Ending {
    Counted,            // the count is shown
    GivenUp,            // Escape, half way through the read
    Refused,            // the file proves no text at its very end
    UndoneAndTypedOver, // it goes in, Ctrl+Z takes it out, and a key typed drops it from undo
};

void waitUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// In a child: the main window, shown; the file dropped on its text box; the time until the count
// is painted, or until the text has been let go as the ending says.
DropFigures dropInWindow(const QString &path, qsizetype count, Ending ending) {
    int argc = 1;
    char name[] = "file_bench";
    char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::_Exit(3);
    QTest::qWait(50);

    struct CountWatch : QObject {
        QString painted;
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Paint)
                painted = static_cast<QLabel *>(watched)->text();
            return false;
        }
    } watch;
    form.Label2->installEventFilter(&watch);

    DropFigures figures;
    figures.beforeKB = statusKB("VmRSS:");
    QWidget *viewport = form.Memo1->viewport();
    const QPoint at = viewport->rect().center();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QString shown = QString::number(count);
    const auto start = Clock::now();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    switch (ending) {
    case Ending::Counted:
        waitUntil([&] { return watch.painted == shown; });
        break;
    case Ending::GivenUp:
        QTest::qWait(60);
        QTest::keyClick(form.Memo1, Qt::Key_Escape);
        break;
    case Ending::Refused:
        waitUntil([] { return QGuiApplication::overrideCursor() == nullptr; });
        break;
    case Ending::UndoneAndTypedOver:
        waitUntil([&] { return watch.painted == shown; });
        QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
        waitUntil([&] { return watch.painted == QStringLiteral("0"); });
        QTest::keyClick(form.Memo1, Qt::Key_X);
        waitUntil([&] { return watch.painted == QStringLiteral("1"); });
        break;
    }
    figures.ms = msSince(start);
    if (ending != Ending::Counted)
        QTest::qWait(100);
    figures.afterKB = statusKB("VmRSS:");
    figures.peakKB = statusKB("VmHWM:");
    return figures;
}

std::optional<DropFigures> dropInChild(const QString &path, qsizetype count,
                                       Ending ending = Ending::Counted) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const DropFigures figures = dropInWindow(path, count, ending);
        const bool written = ::write(pipeEnds[1], &figures, sizeof figures) == sizeof figures;
        std::_Exit(written ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    DropFigures figures;
    const bool read = ::read(pipeEnds[0], &figures, sizeof figures) == sizeof figures;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read)
        return std::nullopt;
    return figures;
}

// A program run to its end with its output thrown away: iconv decoding the file to UTF-16, or cat
// of it, the floor of any reading (the page cache and the pipe, with no memory to fill).
double runMs(const std::vector<QByteArray> &command) {
    std::vector<char *> arguments;
    for (const QByteArray &argument : command)
        arguments.push_back(const_cast<char *>(argument.constData()));
    arguments.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(arguments[0], arguments.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return msSince(start);
}

double iconvMs(const char *encoding, const QString &path) {
    return runMs({"iconv", "-f", encoding, "-t", "UTF-16LE", QFile::encodeName(path)});
}

double catMs(const QString &path) {
    return runMs({"cat", QFile::encodeName(path)});
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char *argv[]) {
    int runs = 3;
    std::vector<qint64> megabytes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            megabytes.push_back(std::atoll(argv[i]));
    }
    if (megabytes.empty())
        megabytes.push_back(200);

    QTemporaryDir dir;
    std::printf("%s platform. Times are medians of the runs; memory is of the drop's own process, "
                "the run with the highest peak over what it holds after.\n\n",
                std::getenv("DISPLAY") ? "xcb" : "offscreen");
    std::printf(
        "| file | size | drop → count shown | iconv to UTF-16 | ratio | cat | ratio | peak "
        "memory | held after the drop | ratio |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const qint64 size : megabytes)
        for (const char *encoding : {"UTF-8", "windows-1251"}) {
            const QString path =
                dir.filePath(QString::fromLatin1(encoding) + QStringLiteral(".txt"));
            const qsizetype count = writeSample(path, encoding, size * 1000 * 1000);
            if (count < 0)
                return 1;
            const int times = size > 1000 ? 1 : runs;
            std::vector<double> iconv;
            std::vector<double> cat;
            std::vector<double> drops;
            // The run whose peak stands highest over what it holds after.
            DropFigures worst;
            // Each side reads the file from the page cache: iconv's first run puts it there.
            iconvMs(encoding, path);
            for (int run = 0; run < times; ++run) {
                iconv.push_back(iconvMs(encoding, path));
                cat.push_back(catMs(path));
                const std::optional<DropFigures> figures = dropInChild(path, count);
                if (!figures) {
                    std::printf("| %s | %lld MB | the drop failed | | | | | | | |\n", encoding,
                                static_cast<long long>(size));
                    break;
                }
                drops.push_back(figures->ms);
                if (drops.size() == 1 ||
                    figures->peakKB * worst.afterKB > worst.peakKB * figures->afterKB)
                    worst = *figures;
            }
            QFile::remove(path);
            if (drops.empty())
                continue;
            const double dropMs = median(drops);
            const double iconvTime = median(iconv);
            const double catTime = median(cat);
            std::printf(
                "| %s | %lld MB | %.0f ms, n=%zu | %.0f ms, n=%zu | %.2f× | %.0f ms, n=%zu | "
                "%.1f× | %.0f MiB | %.0f MiB | %.2f× |\n",
                encoding, static_cast<long long>(size), dropMs, drops.size(), iconvTime,
                iconv.size(), dropMs / iconvTime, catTime, cat.size(), dropMs / catTime,
                double(worst.peakKB) / 1024, double(worst.afterKB) / 1024,
                double(worst.peakKB) / double(worst.afterKB));
            std::fflush(stdout);
        }

    // Memory let go goes back to the system: the resident size after, against before the drop.
    const QString path = dir.filePath(QStringLiteral("let-go.txt"));
    const qsizetype count = writeSample(path, "UTF-8", 200 * 1000 * 1000);
    std::printf("\n| 200 MB of UTF-8, dropped | before the drop | peak | after | after − before "
                "|\n|---|---|---|---|---|\n");
    const std::pair<Ending, const char *> endings[] = {
        {Ending::GivenUp, "Escape 60 ms into the read"},
        {Ending::Refused, "a NUL at the very end: refused"},
        {Ending::UndoneAndTypedOver, "in, Ctrl+Z, a key: undo lets it go"},
        {Ending::Counted, "in, and kept (for comparison)"},
    };
    for (const auto &[ending, what] : endings) {
        if (ending == Ending::Refused) {
            QFile file(path);
            if (!file.open(QIODevice::Append) || file.write("\0", 1) != 1)
                return 1;
        }
        const std::optional<DropFigures> figures = dropInChild(path, count, ending);
        if (!figures)
            continue;
        std::printf("| %s | %.0f MiB | %.0f MiB | %.0f MiB | %+.0f MiB |\n", what,
                    double(figures->beforeKB) / 1024, double(figures->peakKB) / 1024,
                    double(figures->afterKB) / 1024,
                    double(figures->afterKB - figures->beforeKB) / 1024);
        if (ending == Ending::Refused)
            writeSample(path, "UTF-8", 200 * 1000 * 1000);
        std::fflush(stdout);
    }
    return 0;
}
