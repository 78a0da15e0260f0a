// A program that reads the X clipboard and stops in the middle, as one that hangs does: it asks
// for UTF-8, takes the first pieces of a transfer in increments (INCR), and then takes no more,
// leaving the last piece on its property, until it is killed.
//
// With --drop-target it is a window that takes drops of text instead, as an editor does: it
// speaks the drag-and-drop protocol itself, accepts any drag that offers UTF-8 as a copy, reads
// the text of the drop whole and writes it to FILE, and only then tells the source the drop is
// done.
//
// usage: charcount_clipboardreader PIECES
//        charcount_clipboardreader --drop-target FILE
// Prints "stopped" once it has taken the pieces and stops, or "whole" if the text came at once;
// as a drop target, "ready X Y WIDTH HEIGHT" once its window is shown there (screen
// coordinates), and "dropped BYTES" once a drop's text is in FILE.

#include "XHelpers.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

xcb_connection_t *connection;

xcb_atom_t atom(const char *name) {
    return internAtom(connection, name);
}

// Takes the property's value and deletes it, which asks the owner for the next piece; gives its
// type, and adds its bytes to those kept, if any are.
xcb_atom_t take(xcb_window_t window, xcb_atom_t property, std::string *kept = nullptr) {
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 1, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr);
    const xcb_atom_t type = reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
    if (reply && kept)
        kept->append(static_cast<const char *>(xcb_get_property_value(reply)),
                     std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    xcb_flush(connection);
    return type;
}

void say(const char *what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

int readAndStop(int wanted) {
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
        if (type == XCB_SELECTION_NOTIFY) {
            const auto &notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (notify.property == XCB_ATOM_NONE) {
                say("refused");
                return 1;
            }
            incremental = take(window, property) == incr;
            if (!incremental)
                say("whole");
        } else if (type == XCB_PROPERTY_NOTIFY && incremental) {
            const auto &change = *reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE) {
                if (pieces == wanted) {
                    say("stopped");
                    incremental = false;
                } else {
                    take(window, property);
                    ++pieces;
                }
            }
        }
        std::free(event);
    }
    return 0;
}

// A window of 300 by 200 that the window manager places and shows, saying it takes drops.
xcb_window_t shownDropWindow() {
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::uint32_t version = 5;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("XdndAware"), XCB_ATOM_ATOM,
                        32, 1, &version);
    const char title[] = "Drop target";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

void sayWhereShown(xcb_window_t window) {
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    std::printf("ready %d %d 300 200\n", at ? at->dst_x : 0, at ? at->dst_y : 0);
    std::fflush(stdout);
    std::free(at);
}

int takeDrops(const char *path) {
    const xcb_window_t window = shownDropWindow();
    const xcb_atom_t enter = atom("XdndEnter"), position = atom("XdndPosition"),
                     status = atom("XdndStatus"), drop = atom("XdndDrop"),
                     finished = atom("XdndFinished"), copy = atom("XdndActionCopy"),
                     selection = atom("XdndSelection"), utf8 = atom("UTF8_STRING"),
                     incr = atom("INCR"), property = atom("CHARCOUNT_DROPPED");
    bool shown = false;
    xcb_window_t source = XCB_NONE;
    bool incremental = false;
    std::string text;

    const auto done = [&](bool taken) {
        if (taken) {
            std::FILE *out = std::fopen(path, "wb");
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        sendClientMessage(connection, source, finished,
                          {window, taken ? 1u : 0u, taken ? copy : xcb_atom_t(XCB_ATOM_NONE)});
        std::printf(taken ? "dropped %zu\n" : "refused\n", text.size());
        std::fflush(stdout);
        text.clear();
        incremental = false;
    };

    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const int type = event->response_type & 0x7F;
        if (type == XCB_EXPOSE && !shown) {
            shown = true;
            sayWhereShown(window);
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto &message = *reinterpret_cast<xcb_client_message_event_t *>(event);
            const std::uint32_t *data = message.data.data32;
            if (message.type == enter) {
                source = data[0];
            } else if (message.type == position) {
                // Accepted anywhere in the window, as a copy.
                sendClientMessage(connection, source, status, {window, 1, 0, 0, copy});
            } else if (message.type == drop) {
                xcb_convert_selection(connection, window, selection, utf8, property, data[2]);
                xcb_flush(connection);
            }
        } else if (type == XCB_SELECTION_NOTIFY) {
            const auto &notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (notify.property == XCB_ATOM_NONE) {
                done(false);
            } else {
                incremental = take(window, property, &text) == incr;
                if (incremental)
                    text.clear();
                else
                    done(true);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && incremental) {
            const auto &change = *reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE) {
                const std::size_t before = text.size();
                take(window, property, &text);
                // An empty piece ends the transfer.
                if (text.size() == before)
                    done(true);
            }
        }
        std::free(event);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--drop-target") {
        connection = connectOrExit();
        return takeDrops(argv[2]);
    }
    const int wanted = argc == 2 ? std::atoi(argv[1]) : 0;
    if (wanted < 1) {
        std::fprintf(stderr, "usage: %s PIECES | --drop-target FILE\n", argv[0]);
        return 2;
    }
    connection = connectOrExit();
    return readAndStop(wanted);
}
