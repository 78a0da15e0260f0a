#pragma once

// How the text box shows itself to screen readers: its text, caret and selection, editing, and the
// events that tell of their changes.

class QAccessibleInterface;
class QObject;
class QString;

// Installed by the first box made; gives MemoBox its own accessible interface, MemoAccessible.
QAccessibleInterface *memoAccessibleFactory(const QString &className, QObject *object);
