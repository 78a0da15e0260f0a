#pragma once

// A copy of ours made into the bytes another program asked for, a piece at a time as it reads
// them, so that no copy is ever made whole: UTF-8, or Latin-1 for the older X targets, where each
// unit past U+00FF becomes '?', as Qt makes them.

#include "TextBuffer.h"

#include <QByteArray>

#include <cstddef>

class MemoServedText {
public:
    enum class Encoding { Utf8, Latin1 };

    MemoServedText(text::TextSnapshot text, Encoding encoding);

    // The bytes of about the next `units` units, a surrogate pair never cut; empty once all are
    // made.
    QByteArray next(std::size_t units);
    bool done() const { return m_made >= m_text.size(); }
    // Each unit gives a byte at least: how long the bytes are at the least.
    std::size_t units() const { return m_text.size(); }
    // The most bytes a unit gives.
    std::size_t mostBytesPerUnit() const { return m_encoding == Encoding::Utf8 ? 3 : 1; }

private:
    text::TextSnapshot m_text;
    Encoding m_encoding;
    std::size_t m_made = 0;
};
