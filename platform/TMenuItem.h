#pragma once

// A menu item is Qt's action as it is: a caption, a check mark that toggles before the click
// handler runs when the item is checkable (AutoCheck), a shortcut that works while the focus is
// anywhere in its window, and the click signal triggered().

#include <QAction>

using TMenuItem = QAction;
