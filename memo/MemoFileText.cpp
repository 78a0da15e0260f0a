#include "MemoFileText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <uchardet.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace memo_file {

namespace {

// Reading needs the bytes, the decoded text and the copy that goes into the text box.
bool roomFor(qint64 bytes) {
    const std::size_t need = std::size_t(bytes) * 5;
    return std::unique_ptr<char[]>(new (std::nothrow) char[need]) != nullptr;
}

// What a path that is no regular file is, for the message.
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("папка");
    if (S_ISFIFO(mode))
        return QStringLiteral("именованный канал");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("устройство");
    if (S_ISSOCK(mode))
        return QStringLiteral("сокет");
    return QStringLiteral("особый файл");
}

QString openFailure(int error, const QString &name) {
    if (error == ENOENT)
        return QStringLiteral("Файл «%1» не найден").arg(name);
    if (error == EACCES || error == EPERM)
        return QStringLiteral("Нет доступа к файлу «%1»").arg(name);
    return QStringLiteral("Не удалось прочитать файл «%1»").arg(name);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to `size` bytes; fewer only at the end of the file.
qint64 readUpTo(int fd, char *into, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, std::size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The single-byte Cyrillic encodings the detector may name and we read.
constexpr const char *kCyrillicEncodings[] = {"WINDOWS-1251", "KOI8-R", "IBM866"};

// The detector reads about 20 MB a second, so a big file is told by its start: a megabyte of text
// is far more than its statistics need.
constexpr qsizetype kDetectedBytes = 1024 * 1024;

QByteArray detectedEncoding(const QByteArray &bytes) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (uchardet_handle_data(detector.get(), bytes.constData(),
                             std::size_t(std::min(bytes.size(), kDetectedBytes))) != 0)
        return {};
    uchardet_data_end(detector.get());
    return QByteArray(uchardet_get_charset(detector.get()));
}

// Decodes all of the bytes, or gives a null string when any of them is not of the encoding.
QString decodeAll(QByteArrayView bytes, const char *encoding) {
    // The byte order mark is taken off before this, so one more at the start is text.
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom |
                                         QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return {};
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

// Whether the start of the bytes may be UTF-8, so that a file that is not UTF-8 is seldom decoded
// whole for nothing. Cut after a byte below 0x80, which never lies inside a sequence.
bool startMayBeUtf8(QByteArrayView bytes) {
    constexpr qsizetype kLook = 64 * 1024;
    if (bytes.size() <= kLook)
        return true;
    qsizetype cut = kLook;
    while (cut > 0 && static_cast<unsigned char>(bytes[cut - 1]) >= 0x80)
        --cut;
    return !decodeAll(bytes.first(cut), "UTF-8").isNull();
}

// The text the bytes hold, or a null string when they are no text in an encoding told apart for
// sure; sure is then false when they may well be text, in an encoding that could not be told.
QString decodeText(const QByteArray &bytes, bool &sure) {
    sure = true;
    const QByteArrayView all(bytes);
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = decodeAll(all.sliced(3), "UTF-8");
    } else if (utf16) {
        // Qt's decoder lets a last odd byte, half a unit, pass without an error.
        if (bytes.size() % 2 == 0)
            text = decodeAll(all.sliced(2), bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE");
    } else if (startMayBeUtf8(all)) {
        text = decodeAll(all, "UTF-8");
    }
    // No byte order mark and not UTF-8: one of the single-byte encodings, if the detector is sure
    // which. A NUL byte is the mark of a binary file; text files have none.
    if (text.isNull() && !bytes.startsWith("\xEF\xBB\xBF") && !utf16 && !bytes.contains('\0')) {
        const QByteArray encoding = detectedEncoding(bytes);
        for (const char *known : kCyrillicEncodings)
            if (encoding == known)
                return decodeAll(all, known);
        sure = false;
        return {};
    }
    if (text.contains(QChar(u'\0')))
        return {};
    return text;
}

} // namespace

FileText readTextFile(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const auto refused = [](const QString &why) { return FileText{{}, why}; };
    // Opened without waiting for a writer, as a pipe's open would; a regular file ignores it.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return refused(openFailure(errno, name));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return refused(openFailure(errno, name));
    if (!S_ISREG(status.st_mode))
        return refused(
            QStringLiteral("«%1» — это %2, а не файл с текстом").arg(name, kindOf(status.st_mode)));
    const qint64 size = status.st_size;
    if (size > qint64(std::numeric_limits<int>::max()) || !roomFor(size))
        return refused(
            QStringLiteral("Недостаточно памяти, чтобы вставить текст файла «%1»").arg(name));
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 got = readUpTo(file.get(), bytes.data(), size);
    if (got < 0)
        return refused(QStringLiteral("Не удалось прочитать файл «%1»").arg(name));
    char more = 0;
    if (got != size || readUpTo(file.get(), &more, 1) != 0)
        return refused(QStringLiteral("Файл «%1» изменился, пока его читали").arg(name));
    bool sure = true;
    QString text = decodeText(bytes, sure);
    if (!text.isNull())
        return {text, {}};
    if (!sure)
        return refused(QStringLiteral("Не удалось уверенно определить кодировку файла «%1». "
                                      "Вставить можно текст в кодировке UTF-8, UTF-16, "
                                      "Windows-1251, KOI8-R или CP866")
                           .arg(name));
    return refused(QStringLiteral("Файл «%1» не является текстом").arg(name));
}

} // namespace memo_file
