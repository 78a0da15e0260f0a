// A program that owns the X clipboard and fails the way a real one can: it offers its text as
// UTF-8 in pieces (the INCR protocol, as large transfers go), sends the first pieces, and then
// either stops answering or exits, as a program that hangs or crashes mid-transfer does; or it
// sends pieces of 8 MB for ever, as a broken one may: pieces that large need as large a reply
// from the X server each time, which a program short of memory may fail to get. Or it answers
// the question what it offers with five bytes that are no list, and gives its text, all at once,
// to whoever asks for UTF-8 all the same; or, told "nothing", gives nothing at all.
//
// usage: charcount_clipboardowner stall|die|endless|nolist|nothing BYTES
// Prints "ready" once it owns the clipboard, and "stopped" when it stops sending.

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

} // namespace

int main(int argc, char **argv) {
    const std::string_view how = argc == 3 ? argv[1] : "";
    if (how != "stall" && how != "die" && how != "endless" && how != "nolist" && how != "nothing") {
        std::fprintf(stderr, "usage: %s stall|die|endless|nolist|nothing BYTES\n", argv[0]);
        return 2;
    }
    // Both answer the list with bytes that are no list; only one has text to give.
    const bool noList = how == "nolist" || how == "nothing";
    const bool nothing = how == "nothing";
    const bool die = how == "die";
    const bool endless = how == "endless";
    std::string text;
    const std::size_t size = endless ? kEndlessPiece : std::strtoul(argv[2], nullptr, 10);
    while (text.size() < size)
        text += "Строка текста, который не дойдёт до конца. ";
    text.resize(size);

    connection = connectOrExit();
    const xcb_window_t window = hiddenWindow(connection, XCB_EVENT_MASK_NO_EVENT);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t incr = atom("INCR");
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);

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
                } else if (pieces == kPiecesSent) {
                    std::printf("stopped\n");
                    std::fflush(stdout);
                    if (die)
                        _exit(0);
                    stopped = true;
                } else {
                    const std::size_t piece = std::min(kPiece, text.size() - sent);
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                                        utf8, 8, std::uint32_t(piece), text.data() + sent);
                    sent += piece;
                    ++pieces;
                }
            }
        }
        std::free(event);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return 0;
}
