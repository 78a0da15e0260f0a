#include "MemoServedText.h"

#include <QChar>
#include <QStringView>

#include <algorithm>

MemoServedText::MemoServedText(text::TextSnapshot text, Encoding encoding)
    : m_text(std::move(text)), m_encoding(encoding) {}

QByteArray MemoServedText::next(std::size_t units) {
    if (done())
        return {};
    std::size_t to = std::min(m_text.size(), m_made + std::max<std::size_t>(units, 2));
    std::u16string piece = m_text.text(m_made, to);
    if (to < m_text.size() && QChar::isHighSurrogate(piece.back())) {
        piece.pop_back();
        --to;
    }
    m_made = to;
    const QStringView view(piece.data(), qsizetype(piece.size()));
    return m_encoding == Encoding::Utf8 ? view.toUtf8() : view.toLatin1();
}
