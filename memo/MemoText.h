#pragma once

// Between Qt's strings and the text storage's UTF-16 units.

#include <QString>

#include <string>
#include <string_view>

namespace memo_text {

inline std::u16string_view units(QStringView text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

inline QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// Units the text takes once stored: CR LF becomes one line break, every other unit stays one.
inline std::size_t storedSize(QStringView text) {
    std::size_t size = std::size_t(text.size());
    for (qsizetype i = 1; i < text.size(); ++i)
        size -= text[i] == u'\n' && text[i - 1] == u'\r';
    return size;
}

} // namespace memo_text
