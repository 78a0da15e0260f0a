/*
 * Builds the Russian sentences and amounts the user is told, as plain strings with no state beyond
 * two shared constants. A refused file goes through fileRefused to why, which turns the reason
 * into a sentence around the file's name and asks pathKind for a noun when the path is no regular
 * file. Refusals and a cancelled load end with kUnchanged; loadingBegan and amountRead do not, as
 * they tell of a read still going on.
 */
#include "MemoMessages.h"

#include <QLocale>

namespace MemoMessages {

namespace {

// Begins with a semicolon because it is joined to a finished sentence, so the texts before it must
// carry no full stop.
const QString kUnchanged = QStringLiteral("; текст в поле не изменён");
const QString kNoMemory = QStringLiteral("Недостаточно памяти, чтобы вставить этот текст");

QString pathKind(MemoFileReading::PathKind kind) {
    switch (kind) {
    case MemoFileReading::PathKind::Folder:
        return QStringLiteral("папка");
    case MemoFileReading::PathKind::Pipe:
        return QStringLiteral("именованный канал");
    case MemoFileReading::PathKind::Device:
        return QStringLiteral("устройство");
    case MemoFileReading::PathKind::Socket:
        return QStringLiteral("сокет");
    case MemoFileReading::PathKind::Other:
        break;
    }
    return QStringLiteral("особый файл");
}

// Gives the reason alone; fileRefused adds the ending. None, or a value outside the list, falls
// through to the general sentence about an unreadable file.
QString why(const MemoFileReading::Why &why) {
    using Refusal = MemoFileReading::Refusal;
    const QString &name = why.name;
    switch (why.reason) {
    case Refusal::None:
        break;
    case Refusal::NotFound:
        return QStringLiteral("Файл «%1» не найден").arg(name);
    case Refusal::NoAccess:
        return QStringLiteral("Нет доступа к файлу «%1»").arg(name);
    case Refusal::Unreadable:
        return QStringLiteral("Не удалось прочитать файл «%1»").arg(name);
    case Refusal::NotAFile:
        // Both values go in by one arg() call, which replaces them in a single pass: a file named
        // "a%2.txt" keeps its name, where chained calls would put the kind inside it.
        return QStringLiteral("«%1» — это %2, а не файл с текстом").arg(name, pathKind(why.kind));
    case Refusal::NoMemory:
        // With no name the file sentence would show empty quotes, so the general one is used.
        if (name.isEmpty())
            return kNoMemory;
        return QStringLiteral("Недостаточно памяти, чтобы вставить текст файла «%1»").arg(name);
    case Refusal::Changed:
        return QStringLiteral("Файл «%1» изменился, пока его читали").arg(name);
    case Refusal::NoText:
        return QStringLiteral("Файл «%1» не является текстом").arg(name);
    case Refusal::EncodingUnknown:
        return QStringLiteral("Не удалось уверенно определить кодировку файла «%1». "
                              "Вставить можно текст в кодировке UTF-8, UTF-16, "
                              "Windows-1251, KOI8-R или CP866")
            .arg(name);
    }
    return QStringLiteral("Не удалось прочитать файл «%1»").arg(name);
}

} // namespace

QString noMemory() {
    return kNoMemory + kUnchanged;
}

QString notReceived() {
    return QStringLiteral("Текст не получен: программа, из которой он скопирован, не ответила "
                          "или закрылась") +
           kUnchanged;
}

QString dropNotReceived() {
    return QStringLiteral("Текст не получен: программа, из которой он перетащен, не ответила "
                          "или закрылась") +
           kUnchanged;
}

QString fileRefused(const MemoFileReading::Why &refusal) {
    return why(refusal) + kUnchanged;
}

QString notLocal(const QString &address) {
    return QStringLiteral("Перетащенный адрес «%1» не указывает на файл на этом компьютере, а "
                          "вставить можно только текст файла")
               .arg(address) +
           kUnchanged;
}

QString loadingBegan() {
    return QStringLiteral("Текст загружается; отменить — клавиша Esc");
}

QString loadingCancelled() {
    return QStringLiteral("Загрузка отменена") + kUnchanged;
}

QString amountRead(qint64 bytes) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    constexpr double kMegabyte = 1024.0 * 1024.0;
    // Whole kilobytes, rounded down: 1000 bytes give 0 and 1048575 give 1023. From 1048576 on,
    // megabytes with one decimal and the Russian comma: 1572864 bytes give "1,5 МБ".
    if (bytes < qint64(kMegabyte))
        return QStringLiteral("%1 КБ").arg(russian.toString(bytes / 1024));
    return QStringLiteral("%1 МБ").arg(russian.toString(double(bytes) / kMegabyte, 'f', 1));
}

} // namespace MemoMessages
