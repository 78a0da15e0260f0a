#pragma once

// A paste on its way into the text box. What another program owns is read by the box's own
// reader (MemoXSelection) while the event loop runs; meanwhile the keys, clicks and input methods
// meant for the box wait, and are handed to it once the text is in, so that what is typed after
// Ctrl+V acts on the pasted text, as it would had the paste been instant. Escape gives the paste
// up. What the program owns itself, and everything where there is no X11, is pasted at once; a
// copy of our own goes in as the storage's leaves, with no text made.

#include <QClipboard>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class MemoBox;
class MemoXSelection;
class QEvent;

class MemoPaste : public QObject {
    Q_OBJECT

public:
    explicit MemoPaste(MemoBox &box);
    ~MemoPaste() override;

    void start(QClipboard::Mode mode);
    bool underway() const { return m_underway; }

    // Keeps input for the box or its viewport while a paste is under way; false for anything
    // else, which goes its way.
    bool hold(QObject *target, QEvent *event);

private:
    MemoXSelection *reader();
    // The paste is over, one way or another: the input held meanwhile goes in.
    void ended();

    MemoBox &m_box;
    std::unique_ptr<MemoXSelection> m_reader;
    bool m_readerTried = false;
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    bool m_underway = false;

    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    std::deque<Held> m_held;
};
