#pragma once

// One measurement, run in a process of its own. It prints each sample to standard output as it is
// taken, one a line: a name and the value in milliseconds (kB for memory).

#include "BenchText.h"
#include "BenchWindow.h"

#include <vector>

enum class Measure {
    Keys,   // one key typed at the end of the text
    Paste,  // Ctrl+V of the text into an empty box
    Delete, // Ctrl+A and Delete of the whole text, then Ctrl+Z
    Scroll, // the scroll bar jumps from the top to the middle, and from the top to the end
    Memory, // resident memory after a paste, with the clipboard and every other copy let go
};

struct Request {
    Measure measure = Measure::Keys;
    Shape shape = Shape::Lines;
    qsizetype bytes = 0;
    int runs = 1;            // samples wanted
    int budgetSeconds = 20;  // no sample starts after this long, but there is always one
    std::vector<Side> sides; // more than one only for keys: their samples alternate
};

std::optional<Measure> measureNamed(QStringView name);
QString nameOf(Measure measure);
std::optional<Shape> shapeNamed(QStringView name);
QString nameOf(Shape shape);

int runMeasure(const Request &request);
