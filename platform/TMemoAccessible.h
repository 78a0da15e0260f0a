#pragma once

// How the text box shows itself to screen readers: its text, caret and selection, editing, and the
// events that tell of their changes.

class QAccessibleInterface;
class QObject;
class QString;

// Installed once by the application; gives TMemo its own accessible interface.
QAccessibleInterface *TMemoAccessibleFactory(const QString &className, QObject *object);
