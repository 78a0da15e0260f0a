#include "MemoXSelection.h"

#include "common/MemoMemory.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The property the owner puts the text on; a name of our own, as the protocol asks.
constexpr char kProperty[] = "CHARCOUNT_PASTE";
// The most one property can hold: what the largest request the X server takes can set.
constexpr std::size_t kLargestPiece = std::size_t(16) << 20;

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

} // namespace

std::unique_ptr<MemoXSelection> MemoXSelection::create() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return std::unique_ptr<MemoXSelection>(new MemoXSelection(connection));
}

MemoXSelection::MemoXSelection(xcb_connection_t *connection)
    : m_connection(connection), m_replies(atom("UTF8_STRING"), atom("INCR")), m_drop(connection) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_utf8 = atom("UTF8_STRING");
    m_property = atom(kProperty);
    m_clipboard = atom("CLIPBOARD");
    m_targets = atom("TARGETS");
    m_source = std::make_unique<MemoXSource>(connection, m_root);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

MemoXSelection::~MemoXSelection() {
    end();
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::uint32_t MemoXSelection::atom(const char *name) const {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

void MemoXSelection::read(QClipboard::Mode mode, std::size_t maxLeafUnits) {
    begin(selectionFor(mode), XCB_CURRENT_TIME, maxLeafUnits, false);
}

void MemoXSelection::expectDrop(QWindow *window, std::size_t maxLeafUnits) {
    m_drop.expect(window ? std::uint32_t(window->winId()) : 0);
    m_dropLeafUnits = maxLeafUnits;
}

void MemoXSelection::begin(std::uint32_t selection, std::uint32_t time, std::size_t maxLeafUnits,
                           bool offersUtf8) {
    end();
    forgetAnswers();
    m_replies.start(maxLeafUnits);
    m_window = xcb_generate_id(m_connection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    m_selection = selection;
    m_time = time;
    watchOwner();
    // What it offers first: some owners answer any target with what they hold, HTML included.
    ask(offersUtf8 ? m_utf8 : m_targets);
}

void MemoXSelection::watchOwner() {
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    m_owner = owner ? owner->owner : std::uint32_t(XCB_NONE);
    if (m_owner == XCB_NONE)
        return;
    // Added to what the program asks of the window already (it may be reading a copy of ours),
    // and left so: the events of a window not ours are let pass.
    const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, m_owner), nullptr));
    if (!attributes) {
        m_owner = XCB_NONE;
        return;
    }
    const std::uint32_t events = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The owner may be gone by now, which is no error of ours.
    const xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(m_connection, m_owner, XCB_CW_EVENT_MASK, &events);
    xcb_discard_reply(m_connection, cookie.sequence);
}

std::uint32_t MemoXSelection::selectionFor(QClipboard::Mode mode) const {
    return mode == QClipboard::Selection ? std::uint32_t(XCB_ATOM_PRIMARY) : m_clipboard;
}

bool MemoXSelection::serve(QClipboard::Mode mode, const text::TextSnapshot &text) {
    return m_source->own(selectionFor(mode), text);
}

std::optional<text::TextSnapshot> MemoXSelection::ownCopy(QClipboard::Mode mode) {
    return m_source->owned(selectionFor(mode));
}

void MemoXSelection::ask(std::uint32_t target) {
    m_asked = target;
    xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, m_time);
    xcb_flush(m_connection);
    waitForOwner();
}

void MemoXSelection::takeTargets() {
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    const MemoXReplies::Offer offer =
        reply ? m_replies.offer(reply->format, xcb_get_property_value(reply.get()),
                                std::size_t(xcb_get_property_value_length(reply.get())))
              : MemoXReplies::Offer::NoList;
    switch (offer) {
    case MemoXReplies::Offer::Utf8:
        ask(m_utf8);
        break;
    case MemoXReplies::Offer::NoUtf8:
        answer([this] { emit notOffered(); });
        break;
    case MemoXReplies::Offer::NoList:
        // It tells nothing: UTF-8 is asked for all the same, as readers that never ask for the
        // list do.
        m_targetsUnknown = true;
        ask(m_utf8);
        break;
    }
}

void MemoXSelection::cancel() {
    end();
    forgetAnswers();
}

void MemoXSelection::end() {
    stopWaiting();
    m_drop.finish();
    if (m_window != 0) {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    m_window = 0;
    m_owner = XCB_NONE;
    m_targetsUnknown = false;
    m_replies.reset();
}

bool MemoXSelection::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (m_source->handle(event))
        return true;
    if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto &message = *reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (!m_drop.wanted(message))
            return false;
        // Any read under way ends first, and with it a drop taken earlier. A drag names what it
        // offers as it begins, and its source need not answer the question again.
        begin(m_drop.selection(), message.data.data32[2], m_dropLeafUnits, true);
        m_drop.take(message);
        emit dropTaken();
        return true;
    }
    if (m_window == 0)
        return false;
    switch (event->response_type & 0x7F) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (notify->requestor != m_window)
            return false;
        // Watched again: Qt, told that a drag left, stops the events it asked of the drag's
        // source, and ours go with them.
        if (notify->property != XCB_ATOM_NONE)
            watchOwner();
        // An owner whose list was no list, refusing UTF-8 too, has nothing Qt's reader would
        // read either.
        if (notify->property == XCB_ATOM_NONE && m_targetsUnknown && m_asked == m_utf8)
            answer([this] { emit failed(Failure::NoAnswer); });
        else if (notify->property == XCB_ATOM_NONE)
            answer([this] { emit notOffered(); });
        else if (m_asked == m_targets)
            takeTargets();
        else
            takeProperty();
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (m_owner == XCB_NONE || destroyed->window != m_owner)
            return false;
        // The owner closed or crashed: what it sent before is on our property still, and its
        // pieces already told are taken first; then nothing more can come.
        m_owner = XCB_NONE;
        QMetaObject::invokeMethod(
            this,
            [this, generation = generation()] {
                if (generation == this->generation() && m_window != 0)
                    answer([this] { emit failed(Failure::NoAnswer); });
            },
            Qt::QueuedConnection);
        return false;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window != m_window)
            return false;
        // Each new value is the next piece. Our own deletes are told too, and left to whoever
        // sends to the window: another box of the program, serving a copy of its own.
        if (!m_replies.incremental() || notify->atom != m_property ||
            notify->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        // Taken from the event loop, so that the input and paints waiting behind an owner that
        // sends as fast as it is read get their turn, Escape among them.
        QMetaObject::invokeMethod(
            this,
            [this, generation = generation()] {
                if (generation == this->generation() && m_window != 0)
                    takeProperty();
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

void MemoXSelection::takeProperty() {
    // A text that cannot fit is stopped while the program still has room for the X server's
    // replies: one that cannot be had breaks the connection, and the program with it.
    if (!MemoMemory::roomForPiece(kLargestPiece)) {
        answer([this] { emit failed(Failure::NoMemory); });
        return;
    }
    // Deleting the property as it is read tells the owner to send the next piece, which it does
    // while this one is decoded.
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 1, m_window, m_property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply) {
        answer([this] { emit failed(Failure::NoAnswer); });
        return;
    }
    waitForOwner();
    received(std::size_t(xcb_get_property_value_length(reply.get())));
    try {
        if (!m_replies.take(reply->type,
                            static_cast<const char *>(xcb_get_property_value(reply.get())),
                            std::size_t(xcb_get_property_value_length(reply.get()))))
            return;
        m_drop.accepted();
        answer([this, text = m_replies.finish()] { emit arrived(text); });
    } catch (const std::bad_alloc &) {
        answer([this] { emit failed(Failure::NoMemory); });
    }
}
