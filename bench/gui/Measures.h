#pragma once

// One measurement, run in a process of its own. It prints each sample to standard output as it is
// taken, one a line: a name and the value in milliseconds (kB for memory).

#include "BenchText.h"
#include "BenchWindow.h"

#include <vector>

enum class Measure {
    Keys,       // one key typed at the end of the text, in each subject's window by turns
    Paste,      // Ctrl+V of the text into an empty box
    Delete,     // Ctrl+A and Delete of the whole text, then Ctrl+Z
    Scroll,     // the scroll bar jumps from the top to the middle, or from the top to the end
    Memory,     // resident memory after a paste, with the clipboard and every other copy let go
    Select,     // Ctrl+A, Shift+Ctrl+End, Ctrl+C and Ctrl+X of the whole text
    KeysInside, // as Keys, but in a paragraph the caret is at its 1,000th character
    Jump,       // the first scroll bar jump to the middle, right after the paste
    PasteOwned, // Ctrl+V of the text another program (xclip, wl-copy) owns, and that program's read
    PasteCopied, // Ctrl+V of the text copied (Ctrl+A, Ctrl+C) in another box of ours
    ServeCopy,   // another program (xclip, wl-paste) reads all of a text copied in a box of ours
    DropOwned,   // another program drops its text on an empty box (X11), and xclip's read of it
};

// A text box with a text.
struct Subject {
    Side side = Side::Ours;
    Shape shape = Shape::Lines;
    qsizetype bytes = 0;

    friend bool operator==(const Subject &, const Subject &) = default;
};

struct Request {
    Measure measure = Measure::Keys;
    std::vector<Subject> subjects; // more than one only for keys
    int runs = 1;                  // samples wanted of each subject
    int budgetSeconds = 20;        // no sample starts after this long, but there is always one
};

std::optional<Measure> measureNamed(QStringView name);
QString nameOf(Measure measure);
// "ours:lines:1024"; the keys measure reports each subject's samples under this name.
QString nameOf(const Subject &subject);
std::optional<Subject> subjectNamed(QStringView name);

int runMeasure(const Request &request);
