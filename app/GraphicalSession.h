#pragma once

// Whether the window system the program would start on can be reached, asked before the
// application object exists: without one, Qt aborts while building it.

// Looks where Qt looks for its platform: the -platform argument, then QT_QPA_PLATFORM, then the
// desktop's own X11 or Wayland display. Platforms that need no display (offscreen, minimal...) and
// those this check does not know are taken as reachable.
//
// The X connection that told so stays open until releaseSessionProbe(): an X server that loses
// its last client resets, and refuses the connection Qt makes right after meanwhile, as a bare
// Xvfb does.
bool graphicalSessionReachable(int argc, char *argv[]);
// Closes the connection held since graphicalSessionReachable(), once Qt has its own.
void releaseSessionProbe();
