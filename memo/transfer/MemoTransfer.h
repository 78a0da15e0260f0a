#pragma once

// What a paste or a drop brings into the text box: plain text only, and for a dropped file its
// text, never its address.

#include "TextBuffer.h"

#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>

namespace MemoTransfer {

// A stretch of the text box's text for the clipboard or the primary selection, as it stood when
// it was selected or copied. It keeps a snapshot of the storage, not the text, so selecting or
// copying a huge text costs what a short one does; the text is made only when a program asks for
// it, and the snapshot is let go when the clipboard lets the data go.
class SelectionData : public QMimeData {
    Q_OBJECT

public:
    SelectionData(text::TextSnapshot snapshot, std::size_t from, std::size_t to);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // The stretch as stored text, for a paste of it into a box of ours: no text is made.
    text::TextSnapshot stored() const { return m_snapshot.part(m_from, m_to); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    text::TextSnapshot m_snapshot;
    std::size_t m_from;
    std::size_t m_to;
};

// The plain text offered; an HTML-only source gives the HTML's text, and one with no text an
// empty one. Nothing when text was offered and none came: its owner closed or stopped answering on
// the way.
std::optional<QString> offeredText(const QMimeData *source);

// The files a drop brings, or the address that names nothing on this computer.
struct Dropped {
    QStringList paths;
    QString notLocal;
};

// Nothing when the drop brings no addresses. Only files on this computer can be read.
std::optional<Dropped> droppedFiles(const QMimeData *source);

} // namespace MemoTransfer
