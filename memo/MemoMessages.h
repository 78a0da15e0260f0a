#pragma once

// Everything the text box tells the user, in Russian, in one place: why a paste, a drop or a file
// could not go in, where the text in the box then stays as it was and every message says so; and
// what a long read tells while it goes on.

#include "files/MemoFileReading.h"

#include <QString>

namespace MemoMessages {

// A paste or a drop that memory cannot hold.
QString noMemory();
// A paste whose owner closed or stopped answering on the way.
QString notReceived();
// The same for text dropped from another program.
QString dropNotReceived();
// Files refused, the reason and the file named.
QString fileRefused(const MemoFileReading::Why &why);
// An address dropped that names nothing on this computer.
QString notLocal(const QString &address);

// What screen readers say as the strip showing a long read appears, and when the read is given up.
QString loadingBegan();
QString loadingCancelled();
// The bytes a read has had so far, where no one knows how many are to come.
QString amountRead(qint64 bytes);

} // namespace MemoMessages
