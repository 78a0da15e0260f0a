#pragma once

// The program's start-up, the same for the program and for its tests: the command line, the check
// for a display, the application object with its title and translations, and the two windows in
// their fixed order. Only what follows differs: the program runs its event loop, a test its cases.

#include "TApplication.h"

#include <QStringList>

#include <functional>

using AfterStartUp = std::function<int(TApplication &)>;

// What the program does once its windows exist: it opens the files its command line names, once
// the main window shows, and runs the event loop.
int runProgram(TApplication &application);

// The whole program, from its command line to its exit code.
int runCharCount(int argc, char *argv[], const AfterStartUp &afterStartUp = &runProgram);

// The files the arguments name (the program's own name and Qt's options left out): each argument
// that is no option, and each one after "--".
QStringList filesNamedIn(const QStringList &arguments);
// Reads the files into the main window's text box as one text, as if they were dropped on it at
// once; a file that cannot be read is told of, and then none goes in.
void openFiles(const QStringList &paths);
