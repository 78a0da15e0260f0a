#pragma once

// Our own copies on the X clipboard and primary selection, served by the text box itself. Qt's
// owner makes the whole text in every format asked for and writes it out with the event loop
// stopped, which a reader that reads slowly or stops holds for as long as it likes; this one makes
// the bytes a piece at a time as the reader takes them (in increments, INCR, for a long copy),
// from the event loop, so no reader holds the window. It offers what Qt offers for text.
//
// At exit a copy still on the clipboard goes back to Qt, which hands it to a clipboard manager if
// one runs, as it does with its own copies.

#include "TextBuffer.h"
#include "transfer/MemoServedText.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class MemoXSource : public QObject {
    Q_OBJECT

public:
    MemoXSource(xcb_connection_t *connection, xcb_window_t root);
    ~MemoXSource() override;

    // Makes the text the selection's (the clipboard's or the primary selection's); false when the
    // X server gave the selection to nobody.
    bool own(xcb_atom_t selection, text::TextSnapshot text);
    // Serves the text of a drag of ours to the program it is dropped on. Qt owns the drag's
    // selection and speaks the protocol, but would make the whole text in one request, which
    // past the largest the X server takes breaks the program's connection; its readers' requests
    // are answered here instead, as a copy's are, until another drag takes the selection.
    void serveDrag(text::TextSnapshot text);
    // The copy of ours, made in any box of the program, that is still the selection, if any.
    std::optional<text::TextSnapshot> owned(xcb_atom_t selection);
    // The events of the selections we own and of their transfers; true for those it took.
    bool handle(const xcb_generic_event_t *event);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Copy {
        text::TextSnapshot text;
        xcb_timestamp_t since = XCB_CURRENT_TIME;
    };
    // A long copy on its way to a reader, a piece each time the reader deletes the last one.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        MemoServedText bytes;
        // The piece the reader takes next, made while it reads the one before.
        std::optional<QByteArray> ready;
        QElapsedTimer idle;
    };

    // Every source of the program: each box has its own.
    static std::vector<MemoXSource *> &sources();
    xcb_atom_t atom(const char *name) const;
    xcb_window_t ownerOf(xcb_atom_t selection) const;
    void answer(const xcb_selection_request_event_t &request);
    // Puts what the target asks for on the requestor's property; false for what is not offered.
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const Copy &copy);
    bool convertEach(xcb_window_t requestor, xcb_atom_t property, const Copy &copy);
    void send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, MemoServedText bytes);
    void sendNext(xcb_window_t requestor, xcb_atom_t property);
    void makeNext(xcb_window_t requestor, xcb_atom_t property);
    void forget(std::vector<std::unique_ptr<Transfer>>::iterator transfer);
    // Events of the requestor's window are asked for while a transfer to it goes on.
    void watch(xcb_window_t requestor, bool watched);
    std::vector<std::unique_ptr<Transfer>>::iterator find(xcb_window_t requestor,
                                                          xcb_atom_t property);
    // Gives Qt the clipboard's copy for a clipboard manager to keep, if one runs.
    void leaveToQt();

    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    std::size_t m_pieceUnits;
    xcb_atom_t m_clipboard, m_targets, m_multiple, m_timestamp, m_saveTargets, m_incr, m_utf8,
        m_plain, m_plainUtf8, m_text, m_manager, m_drag;
    std::map<xcb_atom_t, Copy> m_owned;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    QBasicTimer m_patience;
};
