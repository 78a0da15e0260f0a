#pragma once

// What a paste or a drop brings into the text box: plain text only, and for a dropped file its
// text, never its address.

#include <QString>

#include <optional>

class QMimeData;

namespace memo_transfer {

// The plain text offered; an HTML-only source gives the HTML's text.
QString plainText(const QMimeData *source);

// The text of the files a drop brings, or why it is refused.
struct Dropped {
    QString text;
    QString refusal;
};

// Nothing when the drop brings no addresses.
std::optional<Dropped> droppedFiles(const QMimeData *source);

} // namespace memo_transfer
