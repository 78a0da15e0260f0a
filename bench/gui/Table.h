#pragma once

// The benchmark's table: each row our figure, the baseline it is judged against, their ratio, the
// target and whether it is met. Rows marked ↳ give context and judge nothing.

#include "Child.h"

#include <optional>

enum class Unit { Milliseconds, Kilobytes };

// The median of one figure's samples, and why there are none or fewer than asked for.
struct Cell {
    std::optional<double> value;
    int samples = 0;
    QString failure;
    Unit unit = Unit::Milliseconds;
};

Cell cellOf(const Outcome &outcome, const QString &name, Unit unit = Unit::Milliseconds);
// The smaller of two figures, for a baseline that can do the work in more than one way.
Cell smaller(const Cell &first, const Cell &second);

void printHeader(const QString &setting);
void printRow(const QString &measure, const Cell &ours, const QString &baselineName,
              const Cell &baseline, double limit);
// A row that judges nothing: ours beside another figure, or a note alone.
void printContext(const QString &measure, const Cell &ours, const QString &comparedName,
                  const Cell &compared);
void printNote(const QString &measure, const QString &note);
