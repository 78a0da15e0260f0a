#pragma once

// A paste on its way into the text box. What another program owns is read by the box's own
// reader for the display (transfer/) while the event loop runs; meanwhile the keys, clicks and
// input methods meant for the box wait, and are handed to it once the text is in, so that what is
// typed after Ctrl+V acts on the pasted text, as it would had the paste been instant. Escape gives
// the paste up. What the program owns itself, and everything the box has no reader for, Qt's own
// reader pastes at once; a copy of our own goes in as the storage's leaves, with no text made.
//
// Text another program drops on the box goes in as a paste does, where the box's reader reads
// drops; files dropped or named on the command line go in the same way: past their first few
// megabytes, or their first few dozen files, they are read on from the event loop, a piece at a
// time, under the busy pointer, with the input held and Escape to give it up.
//
// A read still going after half a second shows how far it is, along the box's bottom edge, with a
// button that gives it up; screen readers are told that the text is loading.

#include "TextBuffer.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class MemoFilesReading;

class MemoBox;
class MemoSelectionReader;
class QEvent;
class QImage;
class QMimeData;

class MemoPaste : public QObject {
    Q_OBJECT

public:
    explicit MemoPaste(MemoBox &box);
    ~MemoPaste() override;

    void start(QClipboard::Mode mode);
    // Puts a copy of ours on the clipboard or primary selection through the box's own reader,
    // where it serves copies; false leaves it to Qt.
    bool serve(QClipboard::Mode mode, const text::TextSnapshot &text);
    // A drag of ours begins: the box's own reader serves its text, where it serves copies.
    void serveDrag(const text::TextSnapshot &text);
    // Carries a drag of ours through the box's own reader, where it carries drags, the picture
    // following the pointer: ended is told what the drop took. False leaves the drag to Qt.
    bool drag(const text::TextSnapshot &text, bool movable, const QImage &picture,
              std::function<void(Qt::DropAction)> ended);
    // The text of a drag a box of ours carries, when that is what the data stands for.
    std::optional<text::TextSnapshot> ownDrag(const QMimeData *data);
    // Reads the files into the box as one text: at a position, the text then selected, or over
    // the selection. False when nothing is read: the files were refused at once (the user is told
    // why once the event loop runs), or a paste is under way.
    bool readFiles(const QStringList &paths, std::optional<std::size_t> at);
    // While another program drags text over the box: where it would go, or nothing once the drag
    // leaves or is of something else. The box's own reader may then take the drop from Qt.
    void expectDrop(std::optional<std::size_t> at);
    bool underway() const { return m_underway; }
    // Gives up the paste or the reading of files under way, as Escape does: the text stays as it
    // was, and the input held meanwhile goes in.
    void giveUp();

    // Keeps input for the box or its viewport while a paste is under way; false for anything
    // else, which goes its way.
    bool hold(QObject *target, QEvent *event);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Answers of every reader go here.
    void listenTo(MemoSelectionReader &reader);
    // Reads the files' first few megabytes or dozen files; true once the files are in or refused.
    bool readFilesAtOnce();
    // Reads on for about the time given; true once the files are in or refused.
    bool readFilesFor(int milliseconds);
    void filesEnded();
    // The reading from the event loop stops, and so does the busy pointer it shows.
    void stopFilesTimer();
    // The paste is over, one way or another: the input held meanwhile goes in.
    void ended();
    // The paste or the reading of files goes on from the event loop: a while on, it shows how far
    // it is.
    void begun();
    void showProgress();

    MemoBox &m_box;
    // The box's own reader for the display; nothing where it has none.
    std::unique_ptr<MemoSelectionReader> m_displayReader;
    std::unique_ptr<MemoSelectionReader> m_qtReader;
    // The reader of the paste under way.
    MemoSelectionReader *m_reader = nullptr;
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    bool m_underway = false;
    // Where a drop would go, and where the drop under way goes.
    std::optional<std::size_t> m_expectedDropAt;
    std::optional<std::size_t> m_dropAt;

    std::unique_ptr<MemoFilesReading> m_files;
    std::optional<std::size_t> m_filesAt;
    QBasicTimer m_filesTimer;

    QBasicTimer m_progressTimer;
    QElapsedTimer m_since;

    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    std::deque<Held> m_held;
};
