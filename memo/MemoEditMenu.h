#pragma once

// The text box's edit menu, with the entries and shortcuts of Qt's own, in the user's language:
// undo, redo, cut, copy, paste, delete, select all, each enabled when it can act.

class MemoBox;
class QMenu;

// A new menu, parented to the box, acting on it.
QMenu *makeEditMenu(MemoBox &box);
