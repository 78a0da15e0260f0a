// What reading a dropped file costs: the time from the path to the decoded text, and the peak of
// resident memory over the process's before it, for a file of Russian and Latin text in UTF-8
// and in Windows-1251 (which goes through the encoding detector). Each case runs in a process of
// its own, so its peak is its own. Prints a markdown table.
//
// usage: file_bench [MEGABYTES]   (200 unless told)

#include "MemoFileText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

QByteArray sample(const char *encoding, qsizetype bytes) {
    const QString line = QStringLiteral(
        "Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox.\n");
    QStringEncoder encoder(encoding);
    const QByteArray one = encoder.encode(line);
    QByteArray all;
    all.reserve(bytes + one.size());
    while (all.size() < bytes)
        all += one;
    return all;
}

// Runs in a child: reads the file and prints its figures as one table row.
void measure(const QString &path, const char *label, qsizetype bytes) {
    const long before = statusKB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const memo_file::FileText read = memo_file::readTextFile(path);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKB("VmHWM:");
    if (!read.refusal.isEmpty()) {
        std::printf("| %s | refused: %s | | |\n", label, qPrintable(read.refusal));
        return;
    }
    std::printf("| %s | %.0f MB | %.0f ms | %.0f MB (%.1f× the file) |\n", label,
                double(bytes) / 1e6, ms, double(peak - before) / 1024.0,
                double(peak - before) * 1024.0 / double(bytes));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qsizetype bytes = megabytes * 1000 * 1000;
    QTemporaryDir dir;
    std::printf(
        "| file | size | read and decoded | peak memory over the start |\n|---|---|---|---|\n");
    for (const char *encoding : {"UTF-8", "windows-1251"}) {
        const QString path = dir.filePath(QString::fromLatin1(encoding) + QStringLiteral(".txt"));
        {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(sample(encoding, bytes)) < bytes)
                return 1;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            measure(path, encoding, bytes);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        QFile::remove(path);
    }
    return 0;
}
