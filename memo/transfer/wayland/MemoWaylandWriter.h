#pragma once

// A copy of ours on its way to a program that asked for it: its UTF-8 made a piece at a time from
// the snapshot, and written to the program's pipe whenever the pipe has room, from the event loop,
// so that neither a huge copy nor a reader that reads nothing holds the window. It deletes itself
// once all is written, or the reader went away.

#include "TextBuffer.h"
#include "transfer/MemoServedText.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

class MemoWaylandWriter : public QObject {
    Q_OBJECT

public:
    // Takes the pipe's end, which it closes.
    MemoWaylandWriter(int fd, text::TextSnapshot text, QObject *parent);
    ~MemoWaylandWriter() override;

private:
    // The next piece of UTF-8; false once all is made.
    bool makeMore();
    void write();

    int m_fd;
    MemoServedText m_text;
    QByteArray m_pending;
    qsizetype m_written = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
