/*
 * Reduces the samples of an outcome to cells and prints them as a Markdown table, one flushed row
 * at a time. A cell carries a median, a failure text or both, and the printing functions work from
 * cells alone. printHeader has to come first, since its six columns are the ones the later rows
 * fill.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>

namespace {

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty, which
// cellOf checks; {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString show(const Cell &cell) {
    if (!cell.value)
        return cell.failure;
    const double value = *cell.value;
    QString figure;
    // Larger times get fewer decimals: 5.25 prints as 5.250 ms, 42.5 as 42.50 ms and 1234.5 as
    // 1234.5 ms.
    if (cell.unit == Unit::Kilobytes)
        figure = QStringLiteral("%1 MiB").arg(value / 1024, 0, 'f', 1);
    else
        figure = QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 3 : value < 100 ? 2 : 1);
    if (cell.unit == Unit::Milliseconds)
        figure += QStringLiteral(", n=%1").arg(cell.samples);
    // A value and a failure occur together when a measurement stopped after taking some samples.
    if (!cell.failure.isEmpty())
        figure += QStringLiteral(" (") + cell.failure + QLatin1Char(')');
    return figure;
}

std::optional<double> ratioOf(const Cell &ours, const Cell &baseline) {
    // A baseline of zero gives no ratio, which avoids dividing by it.
    if (!ours.value || !baseline.value || *baseline.value <= 0)
        return std::nullopt;
    return *ours.value / *baseline.value;
}

QString showRatio(std::optional<double> ratio) {
    return ratio ? QStringLiteral("%1×").arg(*ratio, 0, 'f', 3) : QStringLiteral("—");
}

void print(const QStringList &cells) {
    std::printf("| %s |\n", qPrintable(cells.join(QStringLiteral(" | "))));
    std::fflush(stdout);
}

} // namespace

Cell cellOf(const Outcome &outcome, const QString &name, Unit unit) {
    const auto found = outcome.samples.find(name);
    if (found == outcome.samples.end() || found->second.empty())
        return {std::nullopt, 0,
                outcome.failure.isEmpty() ? QStringLiteral("no figure") : outcome.failure, unit};
    return {median(found->second), int(found->second.size()), outcome.failure, unit};
}

// With one value missing the other cell wins; with both missing the second is returned, failure
// included. A tie keeps the first.
Cell smaller(const Cell &first, const Cell &second) {
    if (!first.value)
        return second;
    if (!second.value)
        return first;
    return *second.value < *first.value ? second : first;
}

void printHeader(const QString &setting) {
    std::printf("%s. 1 MB = 2^20 bytes of UTF-8. Times are medians, from the event until the text "
                "box and the count have been painted.\n\n",
                qPrintable(setting));
    print({QStringLiteral("Measure"), QStringLiteral("Ours"),
           QStringLiteral("Baseline (like for like)"), QStringLiteral("Ratio"),
           QStringLiteral("Target"), QStringLiteral("Met")});
    print({QStringLiteral("---"), QStringLiteral("---"), QStringLiteral("---"),
           QStringLiteral("---"), QStringLiteral("---"), QStringLiteral("---")});
}

void printRow(const QString &measure, const Cell &ours, const QString &baselineName,
              const Cell &baseline, double limit) {
    const std::optional<double> ratio = ratioOf(ours, baseline);
    // "No" is the default, so a missing figure of ours counts as a miss, while only a missing
    // baseline leaves the row unjudged. The unrounded ratio is compared: 12 ms against 10 ms is
    // 1.2 and meets a limit of 1.25, but 1.0004 misses a limit of 1 although it prints as 1.000.
    QString met = QStringLiteral("**no**");
    if (ours.value && !baseline.value)
        met = QStringLiteral("not judged");
    else if (ratio && *ratio <= limit)
        met = QStringLiteral("yes");
    print({measure, show(ours), baselineName + QStringLiteral(": ") + show(baseline),
           showRatio(ratio), QStringLiteral("≤ %1×").arg(limit, 0, 'f', 2), met});
}

void printContext(const QString &measure, const Cell &ours, const QString &comparedName,
                  const Cell &compared) {
    // Target and verdict stay empty, keeping the row at six columns.
    print({QStringLiteral("↳ ") + measure, show(ours),
           comparedName + QStringLiteral(": ") + show(compared), showRatio(ratioOf(ours, compared)),
           QString(), QString()});
}

void printNote(const QString &measure, const QString &note) {
    print({QStringLiteral("↳ ") + measure, note, QString(), QString(), QString(), QString()});
}
