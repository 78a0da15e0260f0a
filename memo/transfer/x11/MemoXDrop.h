#pragma once

// The drag-and-drop side of a drop from another program that the box reads itself: which drags
// offer UTF-8, which drop is the box's to take, and the messages that tell Qt the drag has left
// and the source that the drop is done. Qt's own handling would read the text while the event
// loop waits, and tell the source the drop is done the moment it hands the drop to the box, so a
// drop the box reads after that would find its source gone.

#include <xcb/xcb.h>

#include <cstdint>

class MemoXDrop {
public:
    explicit MemoXDrop(xcb_connection_t *connection);

    // The selection a drag's text is read from.
    std::uint32_t selection() const { return m_selection; }
    // The top-level window of the box a drop would go in, while a drag is over it; 0 for none.
    void expect(std::uint32_t window) { m_expected = window; }

    // Looks at each client message before Qt does, and tells whether it is a drop of UTF-8 text
    // on the window expected, for the box to take; Qt handles every other message.
    bool wanted(const xcb_client_message_event_t &message);
    // Takes the drop from Qt, which is told that the drag left. The text is to be asked for at
    // the drop's time (its third word).
    void take(const xcb_client_message_event_t &drop);
    // The text of the drop taken is in.
    void accepted() { m_accepted = true; }
    // Tells the source of the drop taken, if any, that it is over: taken, or not.
    void finish();

private:
    std::uint32_t atom(const char *name) const;
    // Whether the drag the source begins offers UTF-8, among the three types the message names
    // or, for more, on the list on the source's window.
    bool offersUtf8(const xcb_client_message_event_t &enter) const;
    void send(std::uint32_t window, std::uint32_t type, std::uint32_t first, std::uint32_t second,
              std::uint32_t third);

    xcb_connection_t *m_connection;
    std::uint32_t m_selection;
    std::uint32_t m_enter;
    std::uint32_t m_leave;
    std::uint32_t m_drop;
    std::uint32_t m_finished;
    std::uint32_t m_typeList;
    std::uint32_t m_copy;
    std::uint32_t m_utf8;

    std::uint32_t m_expected = 0;
    // The source of the drag under way, where it offers UTF-8.
    std::uint32_t m_utf8Source = 0;

    // The drop taken, until its source is told it is over.
    std::uint32_t m_takenSource = 0;
    std::uint32_t m_takenTarget = 0;
    bool m_accepted = false;
};
