#pragma once

// Each measurement runs in a process of its own: the same program started again with the
// measurement's arguments. One side's freed heap cannot hide the other's memory, and a text box
// that takes too long or too much is stopped without stopping the benchmark.

#include "Measures.h"

#include <QStringList>

#include <map>

struct Figure {
    double value = 0; // milliseconds, or kB for memory
    int samples = 0;
};

struct Outcome {
    std::map<QString, Figure> figures; // by the names the measurement reports
    QString failure;                   // empty when the measurement ran to its end
};

struct Limits {
    int seconds = 60;
    qint64 addressSpaceMB = 8192;
};

QStringList argumentsOf(const Request &request);
Outcome runChild(const Request &request, const Limits &limits);

// In the child, before anything large is allocated.
void limitAddressSpace(qint64 megabytes);
