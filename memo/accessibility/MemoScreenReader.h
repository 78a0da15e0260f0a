#pragma once

// Tells screen readers a short message, as if the focused control's description had changed to
// it: Qt 6.4 sends such a change without its text, and Orca then says nothing. A newer Qt's
// announcement event can take this function's place.

class QString;
class QWidget;

void tellScreenReaders(QWidget *focused, const QString &message);
