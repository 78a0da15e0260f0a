#pragma once

// How the bytes of a file are read, told from its start: a byte order mark says it outright;
// without one, a start that reads as UTF-8 is read as UTF-8, and anything else is one of the
// single-byte Cyrillic encodings, if the detector is sure which.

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

// The single-byte encoding the detector is sure of from the start of a file, in Qt's name for it:
// Windows-1251, KOI8-R or CP866; null when it is none of them, or unsure.
const char *singleByteEncoding(QByteArrayView start);

} // namespace MemoFileEncoding
