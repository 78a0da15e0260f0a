/*
 * Reads a selection through Qt and emits the outcome before read() returns. The program's own
 * copies pass on as stored text; anything else is taken as one string and rebuilt into storage.
 */
#include "MemoQtSelection.h"

#include "MemoTransfer.h"
#include "Utf16Text.h"
#include "common/MemoStrings.h"

#include <QGuiApplication>

#include <new>

void MemoQtSelection::read(QClipboard::Mode mode, std::size_t maxLeafUnits) {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data) {
        // No data at all counts as an empty text, not as a failure.
        emit arrived({});
        return;
    }
    // Our own copy goes in as the storage's leaves, however long it is.
    if (const auto *copied = qobject_cast<const MemoTransfer::SelectionData *>(data)) {
        emit arrived(copied->stored());
        return;
    }
    const std::optional<QString> plain = MemoTransfer::offeredText(data);
    if (!plain) {
        emit failed(Failure::NoAnswer);
        return;
    }
    // Building the storage may run out of memory, which is told as NoMemory rather than thrown at
    // the caller.
    try {
        text::Utf16Text text(maxLeafUnits);
        text.append(MemoStrings::units(*plain));
        emit arrived(text.finish());
    } catch (const std::bad_alloc &) {
        emit failed(Failure::NoMemory);
    }
}
