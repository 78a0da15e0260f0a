#pragma once

// Between Qt's strings and the text storage's UTF-16 units.

#include "TextBuffer.h"

#include <QString>

#include <string>
#include <string_view>

namespace MemoStrings {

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

// The start of the code point that holds a position: never between the halves of a surrogate pair.
inline std::size_t codePointStart(const text::TextBuffer &buffer, std::size_t position) {
    if (position > 0 && position < buffer.size() && QChar::isLowSurrogate(buffer.at(position)) &&
        QChar::isHighSurrogate(buffer.at(position - 1)))
        return position - 1;
    return position;
}

} // namespace MemoStrings
