#include "Child.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>

QStringList argumentsOf(const Request &request) {
    QStringList sides;
    for (const Side side : request.sides)
        sides << nameOf(side);
    return {QStringLiteral("--measure"), nameOf(request.measure),
            QStringLiteral("--shape"),   nameOf(request.shape),
            QStringLiteral("--bytes"),   QString::number(request.bytes),
            QStringLiteral("--runs"),    QString::number(request.runs),
            QStringLiteral("--only"),    sides.join(QLatin1Char(','))};
}

Outcome runChild(const Request &request, const Limits &limits) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                argumentsOf(request)
                    << QStringLiteral("--address-space") << QString::number(limits.addressSpaceMB));
    Outcome outcome;
    if (!child.waitForFinished(limits.seconds * 1000)) {
        child.kill();
        child.waitForFinished();
        outcome.failure = QStringLiteral("stopped after %1 s").arg(limits.seconds);
        return outcome;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        outcome.failure = child.exitStatus() == QProcess::CrashExit
                              ? QStringLiteral("crashed (memory capped at %1 GB)")
                                    .arg(limits.addressSpaceMB / 1024)
                              : QStringLiteral("failed");
        return outcome;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            outcome.figures[QString::fromLatin1(fields[0])] = {fields[1].toDouble(),
                                                               fields[2].toInt()};
    }
    if (outcome.figures.empty())
        outcome.failure = QStringLiteral("reported nothing");
    return outcome;
}

void limitAddressSpace(qint64 megabytes) {
    const rlim_t bytes = rlim_t(megabytes) << 20;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
}
