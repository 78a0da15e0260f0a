/*
 * Turns what a paste or a drop offers into plain text. Dropped addresses are read in turn as local
 * UTF-8 files and their texts joined; the first that fails ends the reading, and its message comes
 * back instead of text. Nothing here changes the text box: results are returned by value.
 */
#include "MemoTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QUrl>

#include <memory>
#include <new>

namespace memo_transfer {

namespace {

const QString kUnchanged = QStringLiteral("; текст в поле не изменён");

Dropped refused(const QString &why) {
    return {{}, why + kUnchanged};
}

// Reading needs the bytes, the decoded text and the copy that goes into the text box.
bool roomFor(qint64 bytes) {
    // An ASCII byte takes 1 byte as read, 2 as UTF-16 and 2 more in the copy, so 1000 bytes need
    // 5000. The block is only a probe, freed at once.
    const std::size_t need = std::size_t(bytes) * 5;
    return std::unique_ptr<char[]>(new (std::nothrow) char[need]) != nullptr;
}

Dropped fileText(const QUrl &url) {
    if (!url.isLocalFile())
        return refused(QStringLiteral("Перетащенный адрес «%1» не указывает на файл на этом "
                                      "компьютере, а вставить можно только текст файла")
                           .arg(url.toDisplayString()));
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    QFile file(url.toLocalFile());
    if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("Не удалось прочитать файл «%1»").arg(name));
    if (file.size() > qint64(std::numeric_limits<int>::max()) || !roomFor(file.size()))
        return refused(
            QStringLiteral("Недостаточно памяти, чтобы вставить текст файла «%1»").arg(name));
    const QByteArray bytes = file.readAll();
    // readAll returns no error, only fewer bytes, so comparing sizes keeps out a partly read file.
    if (bytes.size() != file.size())
        return refused(QStringLiteral("Не удалось прочитать файл «%1»").arg(name));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // A NUL byte is the mark of a binary file; text files have none.
    if (decoder.hasError() || bytes.contains('\0'))
        return refused(QStringLiteral("Файл «%1» не является текстом в кодировке UTF-8").arg(name));
    return {text, {}};
}

} // namespace

QString plainText(const QMimeData *source) {
    if (source->hasText())
        return source->text();
    if (source->hasHtml())
        return QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    return {};
}

std::optional<Dropped> droppedFiles(const QMimeData *source) {
    if (!source->hasUrls())
        return std::nullopt;
    Dropped all;
    for (const QUrl &url : source->urls()) {
        Dropped one = fileText(url);
        // The refusal, not the text, marks failure: an empty file passes and adds nothing. One
        // refusal also discards the texts already gathered.
        if (!one.refusal.isEmpty())
            return one;
        all.text += one.text;
    }
    return all;
}

} // namespace memo_transfer
