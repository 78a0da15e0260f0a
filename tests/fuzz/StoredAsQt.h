#pragma once

// What the decoders' fuzz targets hold a stored text to: Qt's reading of the same bytes with its
// line breaks normalised, in leaves that keep the tree's shape.

#include "FlatModel.h"
#include "TextBuffer.h"

#include <QString>

#include <cstddef>

inline bool storedAsQt(const text::TextSnapshot &text, const QString &qt, std::size_t maxLeaf) {
    const std::u16string expected =
        model::normalized({reinterpret_cast<const char16_t *>(qt.utf16()), std::size_t(qt.size())});
    if (text.text(0, text.size()) != expected)
        return false;
    text::TextBuffer buffer(maxLeaf);
    buffer.replace(0, 0, text, text::EditKind::Other, {}, {});
    return buffer.structureFault().empty();
}
