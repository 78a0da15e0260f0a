// A program that owns the X clipboard and fails the way a real one can: it offers its text as
// UTF-8 in pieces (the INCR protocol, as large transfers go), sends the first pieces, and then
// either stops answering or exits, as a program that hangs or crashes mid-transfer does; or it
// sends pieces of 8 MB for ever, as a broken one may: pieces that large need as large a reply
// from the X server each time, which a program short of memory may fail to get. Or it answers
// the question what it offers with five bytes that are no list, and gives its text, all at once,
// to whoever asks for UTF-8 all the same; or, told "nothing", gives nothing at all. Told
// "whole", it sends its text whole, in pieces of a megabyte; told "file", it sends the bytes of
// the file named in place of BYTES that way.
//
// With --drop X Y it is a drag source instead: it owns the drag's selection and drops its text,
// offered as UTF-8, on the window at X, Y of the screen, speaking the drag-and-drop protocol
// itself, as a program that drags does once the user lets go over that window.
//
// usage: charcount_clipboardowner [--on-cue] [--drop X Y] stall|die|endless|nolist|nothing|whole
// BYTES
//        charcount_clipboardowner [--on-cue] [--drop X Y] file PATH
// With --on-cue, a drop waits for a line on standard input, once "set" is printed.
// Prints "ready" once it owns the clipboard (with --drop: once it dropped its text),
// "stopped" when it stops sending, and, for a drop, "finished accepted" or "finished refused" as
// the window tells it, and then exits.

#include "XHelpers.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// Pieces sent before it stops.
constexpr int kPiecesSent = 2;
// What an owner that never stops sends each time.
constexpr std::size_t kEndlessPiece = 8 * 1024 * 1024;
// What an owner that sends it all sends each time.
constexpr std::size_t kWholePiece = 1024 * 1024;

xcb_connection_t *connection;

xcb_atom_t atom(const char *name) {
    return internAtom(connection, name);
}

void notify(const xcb_selection_request_event_t &request, xcb_atom_t property) {
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
}

void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The window that takes drops at a place on the screen: the deepest one there that says it
// speaks the protocol, as a drag source finds it.
xcb_window_t dropTargetAt(xcb_window_t root, int x, int y) {
    const xcb_atom_t aware = atom("XdndAware");
    xcb_window_t window = root;
    xcb_window_t found = XCB_NONE;
    while (window != XCB_NONE) {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, aware, XCB_ATOM_ATOM, 0, 1),
            nullptr);
        if (property && property->type != XCB_NONE)
            found = window;
        std::free(property);
        xcb_translate_coordinates_reply_t *below = xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, root, window, std::int16_t(x), std::int16_t(y)),
            nullptr);
        window = below ? below->child : XCB_NONE;
        std::free(below);
    }
    return found;
}

// The drag protocol's messages, version 5.
struct Drag {
    xcb_window_t source = XCB_NONE;
    xcb_window_t target = XCB_NONE;
    xcb_atom_t enter, position, status, drop, finished, copy;
};

Drag beginDrag(xcb_window_t source, xcb_window_t root, int x, int y, xcb_atom_t utf8) {
    Drag drag;
    drag.source = source;
    drag.enter = atom("XdndEnter");
    drag.position = atom("XdndPosition");
    drag.status = atom("XdndStatus");
    drag.drop = atom("XdndDrop");
    drag.finished = atom("XdndFinished");
    drag.copy = atom("XdndActionCopy");
    drag.target = dropTargetAt(root, x, y);
    if (drag.target == XCB_NONE) {
        std::fprintf(stderr, "no window takes drops at %d, %d\n", x, y);
        std::exit(1);
    }
    const xcb_atom_t plain = atom("text/plain;charset=utf-8");
    sendClientMessage(connection, drag.target, drag.enter,
                      {source, 5u << 24, utf8, plain, XCB_NONE});
    sendClientMessage(
        connection, drag.target, drag.position,
        {source, 0, std::uint32_t(x) << 16 | std::uint32_t(y), XCB_CURRENT_TIME, drag.copy});
    xcb_flush(connection);
    return drag;
}

} // namespace

int main(int argc, char **argv) {
    int dropX = -1;
    int dropY = -1;
    // Told so, it drags only once a line comes on its standard input, all else made ready: the
    // benchmark's clock starts there.
    const bool onCue = argc > 1 && std::string_view(argv[1]) == "--on-cue";
    if (onCue) {
        ++argv;
        --argc;
    }
    if (argc == 6 && std::string_view(argv[1]) == "--drop") {
        dropX = std::atoi(argv[2]);
        dropY = std::atoi(argv[3]);
        argv += 3;
        argc -= 3;
    }
    const bool dropping = dropX >= 0;
    const std::string_view how = argc == 3 ? argv[1] : "";
    if (how != "stall" && how != "die" && how != "endless" && how != "nolist" && how != "nothing" &&
        how != "whole" && how != "file") {
        std::fprintf(stderr,
                     "usage: %s [--drop X Y] stall|die|endless|nolist|nothing|whole BYTES\n"
                     "       %s [--drop X Y] file PATH\n",
                     argv[0], argv[0]);
        return 2;
    }
    // Both answer the list with bytes that are no list; only one has text to give.
    const bool noList = how == "nolist" || how == "nothing";
    const bool nothing = how == "nothing";
    const bool die = how == "die";
    const bool endless = how == "endless";
    const bool file = how == "file";
    const bool whole = how == "whole" || file;
    std::string text;
    if (file) {
        std::FILE *in = std::fopen(argv[2], "rb");
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        char buffer[65536];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            text.append(buffer, read);
        std::fclose(in);
    } else {
        const std::size_t size = endless ? kEndlessPiece : std::strtoul(argv[2], nullptr, 10);
        const char *line = whole ? "Строка текста, пришедшего целиком; Latin words as well.\n"
                                 : "Строка текста, который не дойдёт до конца. ";
        while (text.size() < size)
            text += line;
        text.resize(size);
    }
    const std::size_t piece = whole ? kWholePiece : kPiece;

    connection = connectOrExit();
    const xcb_window_t window = hiddenWindow(connection, XCB_EVENT_MASK_NO_EVENT);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t selection = atom(dropping ? "XdndSelection" : "CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t incr = atom("INCR");
    xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
    xcb_flush(connection);
    Drag drag;
    if (dropping && onCue) {
        say("set");
        for (int c = std::getchar(); c != '\n' && c != EOF;)
            c = std::getchar();
    }
    if (dropping)
        drag = beginDrag(window, root, dropX, dropY, utf8);
    else
        say("ready");

    // The transfer under way: who asks, on which property, how far it has come.
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t sent = 0;
    int pieces = 0;
    bool stopped = false;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_CLIENT_MESSAGE && dropping) {
            const auto &message = *reinterpret_cast<xcb_client_message_event_t *>(event);
            // The window answers where the text would go: the user lets go there.
            if (message.type == drag.status && (message.data.data32[1] & 1) && drag.target) {
                sendClientMessage(connection, drag.target, drag.drop,
                                  {window, 0, XCB_CURRENT_TIME, 0, 0});
                drag.target = XCB_NONE;
                say("ready");
            } else if (message.type == drag.finished) {
                say(message.data.data32[1] & 1 ? "finished accepted" : "finished refused");
                std::free(event);
                break;
            }
        }
        if (type == XCB_SELECTION_REQUEST && !stopped) {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            if (noList && request.target == targets) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, XCB_ATOM_STRING, 8, 5, "12345");
                notify(request, request.property);
            } else if (noList) {
                if (request.target == utf8 && !nothing) {
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor,
                                        request.property, utf8, 8, std::uint32_t(text.size()),
                                        text.data());
                    notify(request, request.property);
                } else {
                    notify(request, XCB_NONE);
                }
            } else if (request.target == targets) {
                const xcb_atom_t offered[] = {targets, utf8};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, XCB_ATOM_ATOM, 32, 2, offered);
                notify(request, request.property);
            } else if (request.target == utf8) {
                requestor = request.requestor;
                property = request.property;
                sent = 0;
                pieces = 0;
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &events);
                const auto length = std::uint32_t(text.size());
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, incr,
                                    32, 1, &length);
                notify(request, property);
            } else {
                notify(request, XCB_NONE);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && !stopped) {
            const auto &change = *reinterpret_cast<xcb_property_notify_event_t *>(event);
            // The requestor took the last piece: the next one is due.
            if (change.window == requestor && change.atom == property &&
                change.state == XCB_PROPERTY_DELETE) {
                if (endless) {
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                                        utf8, 8, std::uint32_t(text.size()), text.data());
                } else if (pieces == kPiecesSent && !whole) {
                    say("stopped");
                    if (die)
                        _exit(0);
                    stopped = true;
                } else {
                    // The last, empty, piece ends the transfer.
                    const std::size_t next = std::min(piece, text.size() - sent);
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                                        utf8, 8, std::uint32_t(next), text.data() + sent);
                    sent += next;
                    ++pieces;
                    if (next == 0)
                        requestor = XCB_NONE;
                }
            }
        }
        std::free(event);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return 0;
}
