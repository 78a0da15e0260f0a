#pragma once

// The text of a file dropped on the text box or named on the command line. Only a regular file is
// read, so nothing can block (a pipe with no writer) or never end (a device). Its encoding is one
// of those a Russian user's files are kept in: UTF-8, UTF-16 with a byte order mark, Windows-1251,
// KOI8-R or CP866; a byte order mark is never part of the text.
//
// A file is read a piece at a time, each piece decoded straight into the storage's leaves, so no
// copy of the whole file or of its text is ever made, and whoever reads it can let the event loop
// run between the pieces.

#include "TextBuffer.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

class MemoFileReading {
public:
    // A megabyte: a few milliseconds' work, small enough to stay in the cache on its way into the
    // leaves, and far more than the encoding detector needs of a file's start.
    static constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

    // Opens the file and looks at what it is; a file that cannot be read at all is refused here.
    // Its encoding is told from its first piece; smaller pieces let tests cut short files.
    MemoFileReading(const QString &path, std::size_t maxLeafUnits,
                    std::size_t pieceBytes = kPieceBytes);
    ~MemoFileReading();
    MemoFileReading(const MemoFileReading &) = delete;
    MemoFileReading &operator=(const MemoFileReading &) = delete;

    enum class State { Reading, Read, Refused };
    State state() const { return m_state; }
    // Reads and decodes the next piece, a megabyte at the most.
    State step();
    enum class Refusal {
        None,
        NotFound,
        NoAccess,
        Unreadable,
        NotAFile, // a folder, a pipe, a device
        NoMemory,
        Changed, // the file's size is not what it holds
        NoText,
        EncodingUnknown,
    };
    // What a path that is no file is.
    enum class PathKind { Folder, Pipe, Device, Socket, Other };
    // Why a file is refused, and which it is; what the user is told is made of these.
    struct Why {
        Refusal reason = Refusal::None;
        // Empty when no one file is to blame.
        QString name;
        PathKind kind = PathKind::Other;
    };
    const Why &why() const { return m_why; }
    // The whole text, once read.
    text::TextSnapshot text() const { return m_text; }
    // The bytes read so far, a piece read again counted again: the work done.
    qint64 bytesRead() const { return m_read; }
    // How far into the file the reading is, of its size: back at the start once when a file
    // taken for UTF-8 turns out to be in a single-byte encoding.
    qint64 bytesDone() const { return m_done; }
    qint64 size() const { return m_size; }

private:
    struct Decoding;

    void open(const QString &path);
    // Looks at the start of the file for its encoding and decodes it; the first step.
    void start();
    // Every further step, up to the end of the file.
    void decodeNext();
    void decodeBytes(QByteArrayView bytes);
    void finish();
    // A byte that is not UTF-8 in a file read as UTF-8.
    void notUtf8();
    // Read as UTF-8 so far, the file is not: it is read again from its start as what the
    // detector says it is.
    void readAgainAsSingleByte();
    // The next bytes of the file, into the piece's room; false when refused.
    bool readPiece(qint64 size);
    void refuse(Refusal why, PathKind kind = PathKind::Other);
    void refuseAsNoText();

    QString m_name;
    std::size_t m_maxLeaf;
    qint64 m_piece;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_done = 0;
    qint64 m_read = 0;
    State m_state = State::Reading;
    Why m_why;
    text::TextSnapshot m_text;
    std::unique_ptr<Decoding> m_decoding;
};

// Several files read one after the other as one text, as several dropped at once.
class MemoFilesReading {
public:
    MemoFilesReading(QStringList paths, std::size_t maxLeafUnits);
    ~MemoFilesReading();

    using State = MemoFileReading::State;
    // Reads the next piece of the file under way, and goes on to the next file once it is read.
    State step();
    State state() const { return m_state; }
    const MemoFileReading::Why &why() const { return m_why; }
    text::TextSnapshot text() const;
    // The bytes read so far, of every file.
    qint64 bytesRead() const;
    // How much of the files' bytes is read, from 0 to 1, for a progress shown.
    double shareDone() const;

private:
    QStringList m_paths;
    std::size_t m_maxLeaf;
    State m_state = State::Reading;
    MemoFileReading::Why m_why;
    std::unique_ptr<MemoFileReading> m_file;
    // The bytes read of the files done with.
    qint64 m_readBefore = 0;
    // The sizes of the files read, and of every file as they stood when the reading began.
    qint64 m_sizesBefore = 0;
    qint64 m_sizes = 0;
    // The texts of the files read so far, joined.
    text::TextBuffer m_joined;
};
