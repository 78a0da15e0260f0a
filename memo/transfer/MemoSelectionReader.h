#pragma once

// What another program holds on the clipboard or the primary selection, read for a paste. The
// box reads it itself where it can (MemoXSelection on X11, MemoWaylandSelection on Wayland): it
// asks for UTF-8, decodes and stores each piece while the owner sends the next, and lets the
// event loop run in between, so a paste of tens of megabytes costs about what the transfer does,
// and an owner that stalls or dies freezes nothing and loses nothing. Elsewhere Qt's own reader
// (MemoQtSelection) reads it, and our own copies come in as parts of their snapshots. On X11 the
// text another program drops on the box is read the same way.

#include "TextBuffer.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QImage;
class QMimeData;
class QWindow;

class MemoSelectionReader : public QObject {
    Q_OBJECT

public:
    enum class Failure { NoAnswer, NoMemory };

    // The box's own reader for the display the program runs on; nothing where it has none.
    static std::unique_ptr<MemoSelectionReader> forDisplay();

    // Asks whoever holds the clipboard or the primary selection for its text; one of the signals
    // below answers. The box's own readers never answer from inside this call. A read under way
    // is given up first.
    virtual void read(QClipboard::Mode mode, std::size_t maxLeafUnits) = 0;
    // Gives up the read under way, if any, and says nothing of it.
    virtual void cancel() = 0;

    // Where the box's reader serves the box's own copies too (X11 and Wayland, where Qt's owner
    // would make the whole text at once with the window waiting): puts the text on the clipboard
    // or the primary selection and tells true; false leaves the copy to Qt.
    virtual bool serve(QClipboard::Mode, const text::TextSnapshot &) { return false; }
    // A drag of ours that Qt carries begins: where the box's reader serves copies, it serves the
    // drag's text the same way to the program it is dropped on.
    virtual void serveDrag(const text::TextSnapshot &) {}
    // Where the box's reader carries drags of ours itself (Wayland, where Qt's drag source writes
    // the whole text at once to the program it is dropped on, the window waiting till that program
    // has read it all): begins a drag of the text from the window, as the button held down allows,
    // offering a move as well when movable, the picture following the pointer, and tells ended,
    // from the event loop, what the drop took: Qt::CopyAction, Qt::MoveAction, or
    // Qt::IgnoreAction when nothing took it. False leaves the drag to Qt.
    virtual bool drag(QWindow * /*window*/, const text::TextSnapshot & /*text*/, bool /*movable*/,
                      const QImage & /*picture*/, std::function<void(Qt::DropAction)> /*ended*/) {
        return false;
    }
    // The text of a drag that a box of the program carries itself, when that is what the drag
    // over a box offers: it goes in as it is, with no transfer.
    virtual std::optional<text::TextSnapshot> ownDrag(const QMimeData *) { return std::nullopt; }
    // A copy it serves that is still the selection: pasted as it is, with no transfer.
    virtual std::optional<text::TextSnapshot> ownCopy(QClipboard::Mode) { return std::nullopt; }

    // While another program drags text over a box of the window, and the box would take it:
    // where the box's reader reads drops too (X11), the drop then comes to it rather than to Qt,
    // whose reader would stop the event loop for the whole transfer. It reads the drag's text as
    // it reads a paste, says dropTaken() as it begins, and answers as for a paste. No window: no
    // box takes a drop.
    virtual void expectDrop(QWindow * /*window*/, std::size_t /*maxLeafUnits*/) {}

    // The bytes the read under way has been sent so far: what a progress shown can tell, as no
    // owner says beforehand how much is to come.
    qint64 bytesReceived() const { return m_received; }

    // How long an owner may go without sending anything before the read is given up.
    static constexpr int kPatienceMs = 5000;

protected:
    // Ends the read under way and tells how it ended, from the event loop, never from inside the
    // handling of the platform's events; not at all if the read was given up or another began.
    void answer(std::function<void()> signal);
    // Lets go of what the read under way holds.
    virtual void end() {}
    // What was asked so far is not answered any more: a read begins, or is given up.
    void forgetAnswers() {
        ++m_generation;
        m_received = 0;
    }
    void received(std::size_t bytes) { m_received += qint64(bytes); }
    unsigned generation() const { return m_generation; }
    // The owner has kPatienceMs to send something more, or the read is given up.
    void waitForOwner() { m_patience.start(kPatienceMs, this); }
    void stopWaiting() { m_patience.stop(); }
    void timerEvent(QTimerEvent *event) override;

signals:
    void dropTaken();
    void arrived(const text::TextSnapshot &text);
    // The owner has no text as UTF-8, or there is no owner: Qt's own reader may know better.
    void notOffered();
    void failed(MemoSelectionReader::Failure failure);

private:
    QBasicTimer m_patience;
    unsigned m_generation = 0;
    qint64 m_received = 0;
};
