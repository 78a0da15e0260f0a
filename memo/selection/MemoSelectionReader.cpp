/*
 * Picks the reader for the running display: X11 is tried first, and Wayland when that gives null.
 */
#include "MemoSelectionReader.h"

#include "MemoWaylandSelection.h"
#include "MemoXSelection.h"

std::unique_ptr<MemoSelectionReader> MemoSelectionReader::forDisplay() {
    if (std::unique_ptr<MemoSelectionReader> x11 = MemoXSelection::create())
        return x11;
    return MemoWaylandSelection::create();
}
