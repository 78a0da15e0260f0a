/*
 * Picks out of the XDND messages the drops of UTF-8 text on one expected window, and answers their
 * source in place of Qt. wanted() has to see the enter messages as well as the drops, since an
 * enter is what records a source that offers UTF8_STRING. take() then claims the drop, and
 * finish() reports its outcome to the source and forgets it. Both send their messages through
 * send() and flush, so nothing waits in XCB's buffer.
 */
#include "MemoXDrop.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A message names up to three types; more are on the source's list.
constexpr std::uint32_t kMoreTypes = 1;
constexpr std::uint32_t kMostTypesRead = 1024;

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

} // namespace

MemoXDrop::MemoXDrop(xcb_connection_t *connection)
    : m_connection(connection), m_selection(atom("XdndSelection")), m_enter(atom("XdndEnter")),
      m_leave(atom("XdndLeave")), m_drop(atom("XdndDrop")), m_finished(atom("XdndFinished")),
      m_typeList(atom("XdndTypeList")), m_copy(atom("XdndActionCopy")),
      m_utf8(atom("UTF8_STRING")) {}

// Waits for the server's reply. The 0 has a missing atom created, so XCB_ATOM_NONE comes back only
// when the request fails.
std::uint32_t MemoXDrop::atom(const char *name) const {
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

bool MemoXDrop::wanted(const xcb_client_message_event_t &message) {
    if (message.format != 32)
        return false;
    const std::uint32_t *data = message.data.data32;
    // Each enter replaces the last: after one from window 7 with UTF-8, only a drop whose data[0]
    // is 7 matches, and an enter without UTF-8 resets this to 0.
    if (message.type == m_enter)
        m_utf8Source = offersUtf8(message) ? data[0] : 0;
    return message.type == m_drop && m_expected != 0 && message.window == m_expected &&
           m_utf8Source != 0 && data[0] == m_utf8Source;
}

void MemoXDrop::take(const xcb_client_message_event_t &drop) {
    // An earlier drop still open is answered before its fields are overwritten.
    finish();
    m_takenSource = drop.data.data32[0];
    m_takenTarget = drop.window;
    // Until this is set, finish() reports the drop as refused. Clearing the two fields below means
    // another drop needs a new enter and a new expected window.
    m_accepted = false;
    m_utf8Source = 0;
    m_expected = 0;
    // Qt saw the drag come in and move, so it is the one to tell the box it has gone.
    send(drop.window, m_leave, m_takenSource, 0, 0);
    xcb_flush(m_connection);
}

bool MemoXDrop::offersUtf8(const xcb_client_message_event_t &enter) const {
    const std::uint32_t *data = enter.data.data32;
    if (!(data[1] & kMoreTypes))
        return data[2] == m_utf8 || data[3] == m_utf8 || data[4] == m_utf8;
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, data[0], m_typeList, XCB_ATOM_ATOM, 0, kMostTypesRead),
        nullptr));
    // The reply is null if the source's window is gone, and its format is 0 if the property is
    // missing.
    if (!reply || reply->format != 32)
        return false;
    const auto *types = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes are 3 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (types[i] == m_utf8)
            return true;
    return false;
}

// Does nothing with no drop taken, so a repeated call sends no second answer.
void MemoXDrop::finish() {
    if (m_takenSource == 0)
        return;
    send(m_takenSource, m_finished, m_takenTarget, m_accepted ? 1 : 0,
         m_accepted ? m_copy : std::uint32_t(XCB_ATOM_NONE));
    xcb_flush(m_connection);
    m_takenSource = 0;
    m_takenTarget = 0;
}

void MemoXDrop::send(std::uint32_t window, std::uint32_t type, std::uint32_t first,
                     std::uint32_t second, std::uint32_t third) {
    // Zeroed so that the data words not set below go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    message.data.data32[2] = third;
    // The source may have closed meanwhile, which is no error of ours.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    // Without this, XCB would keep the error of the checked request, waiting for someone to ask
    // for it.
    xcb_discard_reply(m_connection, cookie.sequence);
}
