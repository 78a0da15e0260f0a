/*
 * Runs one measurement in a second process of the same program and collects what it printed. The
 * parent's path is runChild, which spells the request as arguments, waits up to the time limit and
 * parses standard output into samples. The memory cap travels as an argument too, and takes effect
 * where limitAddressSpace is called.
 */
#include "Child.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>

namespace {

QStringList argumentsOf(const Request &request) {
    QStringList subjects;
    for (const Subject &subject : request.subjects)
        subjects << nameOf(subject);
    return {QStringLiteral("--measure"),  nameOf(request.measure),
            QStringLiteral("--subjects"), subjects.join(QLatin1Char(',')),
            QStringLiteral("--runs"),     QString::number(request.runs),
            QStringLiteral("--budget"),   QString::number(request.budgetSeconds)};
}

QString whyItStopped(const QProcess &child, bool finished, const Limits &limits) {
    // The timeout is tested first because a killed process also reports CrashExit.
    if (!finished)
        return QStringLiteral("stopped after %1 s").arg(limits.seconds);
    if (child.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed (memory capped at %1 GB)").arg(limits.addressSpaceMB / 1024);
    if (child.exitCode() != 0)
        return QStringLiteral("failed");
    return {};
}

} // namespace

Outcome runChild(const Request &request, const Limits &limits) {
    QProcess child;
    // Standard output stays captured for parsing, while error messages go straight to the parent's
    // own.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                argumentsOf(request)
                    << QStringLiteral("--address-space") << QString::number(limits.addressSpaceMB));
    const bool finished = child.waitForFinished(limits.seconds * 1000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    Outcome outcome;
    outcome.failure = whyItStopped(child, finished, limits);
    // What was taken before a stop still counts, and says how far it got.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        // "jump 12.5" gives two fields and becomes a sample; the empty piece after the last
        // newline gives one and is skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2)
            outcome.samples[QString::fromLatin1(fields[0])].push_back(fields[1].toDouble());
    }
    return outcome;
}

void limitAddressSpace(qint64 megabytes) {
    if (megabytes <= 0)
        return;
    // The cast comes before the shift, so 8192 becomes 8589934592 bytes in rlim_t.
    const rlim_t bytes = rlim_t(megabytes) << 20;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
}
