#pragma once

// The program's start-up, the same for the program and for its tests: the command line, the check
// for a display, the application object with its title and translations, and the two windows in
// their fixed order. Only what follows differs: the program runs its event loop, a test its cases.

#include "TApplication.h"

#include <functional>

using AfterStartUp = std::function<int(TApplication &)>;

// The whole program, from its command line to its exit code.
int runCharCount(int argc, char *argv[], const AfterStartUp &afterStartUp = &TApplication::Run);
