/*
 * Encodes a snapshot piece by piece, with m_made marking how many units are already turned into
 * bytes.
 */
#include "MemoServedText.h"

#include "Utf8Encode.h"

#include <QChar>
#include <QStringView>

#include <algorithm>

MemoServedText::MemoServedText(text::TextSnapshot text, Encoding encoding)
    : m_text(std::move(text)), m_encoding(encoding) {}

QByteArray MemoServedText::next(std::size_t units) {
    if (done())
        return {};
    // Two units at least: a piece of a lone high surrogate would be trimmed to nothing and never
    // advance.
    std::size_t to = std::min(m_text.size(), m_made + std::max<std::size_t>(units, 2));
    std::u16string piece = m_text.text(m_made, to);
    // With a pair at units 9 and 10 and the cut at 10, the piece ends at 9 and the pair opens the
    // next one.
    if (to < m_text.size() && QChar::isHighSurrogate(piece.back())) {
        piece.pop_back();
        --to;
    }
    m_made = to;
    if (m_encoding == Encoding::Latin1)
        return QStringView(piece.data(), qsizetype(piece.size())).toLatin1();
    // The bytes Qt's toUtf8 gives, made several times as fast for Cyrillic text.
    QByteArray bytes(qsizetype(piece.size() * 3 + 16), Qt::Uninitialized);
    bytes.truncate(
        qsizetype(text::encodeUtf8(piece.data(), piece.data() + piece.size(), bytes.data())));
    return bytes;
}
