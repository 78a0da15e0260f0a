#pragma once

// How the bytes of a file are read, told from its start: a byte order mark says it outright;
// without one, a start that reads as UTF-8 is read as UTF-8, and anything else is one of the
// single-byte Cyrillic encodings, if the detector is sure which.

#include "CodePages.h"

#include <QByteArrayView>

namespace MemoFileEncoding {

enum class StartEncoding {
    Utf8Marked, // a UTF-8 byte order mark: UTF-8 it must be
    Utf16LE,    // with its byte order mark
    Utf16BE,    // with its byte order mark
    Utf8Guess,  // no mark, and the start reads as UTF-8: the rest may prove it is not
    SingleByte, // no mark, and the start is not UTF-8
};

// What the first piece of a file says of its encoding.
StartEncoding startEncoding(QByteArrayView start);

// A single-byte encoding we read: its table, and Qt's name for the same encoding.
struct SingleByte {
    text::CodePage page;
    const char *name;
};

// The single-byte encoding the detector is sure of from the start of a file: Windows-1251, KOI8-R
// or CP866; null when it is none of them, or unsure.
const SingleByte *singleByteEncoding(QByteArrayView start);

} // namespace MemoFileEncoding
