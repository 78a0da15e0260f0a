#pragma once

// Each measurement runs in a process of its own: the same program started again with the
// measurement's arguments. One side's freed heap cannot hide the other's memory, and a text box
// that takes too long or too much is stopped without stopping the benchmark.

#include "Measures.h"

#include <QStringList>

#include <map>

#include <vector>

struct Outcome {
    // Milliseconds, or kB for memory, by the names the measurement reports them under.
    std::map<QString, std::vector<double>> samples;
    QString failure; // empty when the measurement ran to its end
};

struct Limits {
    int seconds = 60; // the process is stopped after this long
    qint64 addressSpaceMB = 8192;
};

Outcome runChild(const Request &request, const Limits &limits);

// In the child, before anything large is allocated.
void limitAddressSpace(qint64 megabytes);
