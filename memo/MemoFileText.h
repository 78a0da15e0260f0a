#pragma once

// The text of a file dropped on the text box. Only a regular file is read, so nothing dropped can
// block (a pipe with no writer) or never end (a device). Its encoding is one of those a Russian
// user's files are kept in: UTF-8, UTF-16 with a byte order mark, Windows-1251, KOI8-R or CP866;
// a byte order mark is never part of the text.

#include <QString>

namespace memo_file {

// The text, or a message that names the file and says why it is refused.
struct FileText {
    QString text;
    QString refusal;
};

FileText readTextFile(const QString &path);

} // namespace memo_file
