#include "MemoTransfer.h"

#include "common/MemoStrings.h"

#include <QMimeData>
#include <QTextDocumentFragment>
#include <QUrl>

namespace MemoTransfer {

namespace {

const QString kPlainText = QStringLiteral("text/plain");
// Offered as well, so that a platform that wants UTF-8 (Qt's wayland plugin converts the plain
// text to it the moment the data is set) finds it here, made only when a program asks.
const QString kUtf8Text = QStringLiteral("text/plain;charset=utf-8");

} // namespace

SelectionData::SelectionData(text::TextSnapshot snapshot, std::size_t from, std::size_t to)
    : m_snapshot(std::move(snapshot)), m_from(from), m_to(to) {}

QStringList SelectionData::formats() const {
    return {kPlainText, kUtf8Text};
}

bool SelectionData::hasFormat(const QString &mimeType) const {
    return mimeType == kPlainText || mimeType == kUtf8Text;
}

QVariant SelectionData::retrieveData(const QString &mimeType, QMetaType) const {
    const QString text = MemoStrings::toQString(m_snapshot.text(m_from, m_to));
    if (mimeType == kUtf8Text)
        return text.toUtf8();
    // Qt turns the string into whatever the asking program wants, UTF-8 or another encoding.
    if (mimeType == kPlainText)
        return text;
    return {};
}

std::optional<QString> offeredText(const QMimeData *source) {
    // Asked first: an owner that closes on the way takes its offer with it.
    if (source->hasText()) {
        QString text = source->text();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    if (source->hasHtml())
        return QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    return QString();
}

std::optional<Dropped> droppedFiles(const QMimeData *source) {
    if (!source->hasUrls())
        return std::nullopt;
    Dropped all;
    for (const QUrl &url : source->urls()) {
        if (!url.isLocalFile())
            return Dropped{{}, url.toDisplayString()};
        all.paths.append(url.toLocalFile());
    }
    return all;
}

} // namespace MemoTransfer
