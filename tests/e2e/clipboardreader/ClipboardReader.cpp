// A program that reads the X clipboard and stops in the middle, as one that hangs does: it asks
// for UTF-8, takes the first pieces of a transfer in increments (INCR), and then takes no more,
// leaving the last piece on its property, until it is killed.
//
// usage: charcount_clipboardreader PIECES
// Prints "stopped" once it has taken the pieces and stops, or "whole" if the text came at once.

#include "XHelpers.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t *connection;

xcb_atom_t atom(const char *name) {
    return internAtom(connection, name);
}

// Takes the property's value and deletes it, which asks the owner for the next piece; gives its
// type, and the number of its bytes.
xcb_atom_t take(xcb_window_t window, xcb_atom_t property, std::uint32_t &bytes) {
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 1, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr);
    const xcb_atom_t type = reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
    bytes = reply ? std::uint32_t(xcb_get_property_value_length(reply)) : 0;
    std::free(reply);
    xcb_flush(connection);
    return type;
}

void say(const char *what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    const int wanted = argc == 2 ? std::atoi(argv[1]) : 0;
    if (wanted < 1) {
        std::fprintf(stderr, "usage: %s PIECES\n", argv[0]);
        return 2;
    }
    connection = connectOrExit();
    const xcb_window_t window = hiddenWindow(connection, XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_atom_t property = atom("CHARCOUNT_STALLED_READ");
    const xcb_atom_t incr = atom("INCR");
    xcb_convert_selection(connection, window, atom("CLIPBOARD"), atom("UTF8_STRING"), property,
                          XCB_CURRENT_TIME);
    xcb_flush(connection);

    bool incremental = false;
    int pieces = 0;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const int type = event->response_type & 0x7F;
        std::uint32_t bytes = 0;
        if (type == XCB_SELECTION_NOTIFY) {
            const auto &notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (notify.property == XCB_ATOM_NONE) {
                say("refused");
                return 1;
            }
            incremental = take(window, property, bytes) == incr;
            if (!incremental)
                say("whole");
        } else if (type == XCB_PROPERTY_NOTIFY && incremental) {
            const auto &change = *reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE) {
                if (pieces == wanted) {
                    say("stopped");
                    incremental = false;
                } else {
                    take(window, property, bytes);
                    ++pieces;
                }
            }
        }
        std::free(event);
    }
    return 0;
}
