#include "MemoXSource.h"

#include "transfer/MemoTransfer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTimerEvent>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A copy that makes at most this many bytes goes on the reader's property at once; a longer one
// goes in increments.
constexpr std::size_t kWholeBytes = std::size_t(256) << 10;
// Units a piece of a long copy holds: up to a megabyte of UTF-8 for Russian text, about what other
// owners send.
constexpr std::size_t kPieceUnits = std::size_t(1) << 19;
// A reader that has taken nothing for this long is given up.
constexpr int kPatienceMs = 30000;
constexpr int kPatienceCheckMs = 1000;

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// The time of the last event the program had, the key or click that made the copy.
xcb_timestamp_t lastEventTime() {
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    return native && screen
               ? xcb_timestamp_t(quintptr(native->nativeResourceForScreen("apptime", screen)))
               : xcb_timestamp_t(XCB_CURRENT_TIME);
}

} // namespace

MemoXSource::MemoXSource(xcb_connection_t *connection, xcb_window_t root)
    : m_connection(connection) {
    m_window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The largest request the X server takes holds the piece, in UTF-8's longest form.
    const std::size_t largest = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    m_pieceUnits = std::clamp<std::size_t>((largest - 64) / 3, 1024, kPieceUnits);
    m_clipboard = atom("CLIPBOARD");
    m_targets = atom("TARGETS");
    m_multiple = atom("MULTIPLE");
    m_timestamp = atom("TIMESTAMP");
    m_saveTargets = atom("SAVE_TARGETS");
    m_incr = atom("INCR");
    m_utf8 = atom("UTF8_STRING");
    m_plain = atom("text/plain");
    m_plainUtf8 = atom("text/plain;charset=utf-8");
    m_text = atom("TEXT");
    m_manager = atom("CLIPBOARD_MANAGER");
    m_drag = atom("XdndSelection");
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &MemoXSource::leaveToQt);
    sources().push_back(this);
}

MemoXSource::~MemoXSource() {
    sources().erase(std::find(sources().begin(), sources().end(), this));
    // The selections go with the window.
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
}

std::vector<MemoXSource *> &MemoXSource::sources() {
    static std::vector<MemoXSource *> all;
    return all;
}

xcb_atom_t MemoXSource::atom(const char *name) const {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool MemoXSource::own(xcb_atom_t selection, text::TextSnapshot text) {
    const xcb_timestamp_t since = lastEventTime();
    xcb_set_selection_owner(m_connection, m_window, selection, since);
    if (ownerOf(selection) != m_window) {
        m_owned.erase(selection);
        return false;
    }
    m_owned[selection] = {std::move(text), since};
    return true;
}

void MemoXSource::serveDrag(text::TextSnapshot text) {
    // The drag before, from whichever box, is over.
    for (MemoXSource *source : sources())
        source->m_owned.erase(m_drag);
    m_owned[m_drag] = {std::move(text), XCB_CURRENT_TIME};
}

std::optional<text::TextSnapshot> MemoXSource::owned(xcb_atom_t selection) {
    // Asked of the X server: another program may have taken it, and we not yet been told.
    const xcb_window_t owner = ownerOf(selection);
    for (const MemoXSource *source : sources()) {
        const auto copy = source->m_owned.find(selection);
        if (owner == source->m_window && copy != source->m_owned.end())
            return copy->second.text;
    }
    return std::nullopt;
}

xcb_window_t MemoXSource::ownerOf(xcb_atom_t selection) const {
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return owner ? owner->owner : xcb_window_t(XCB_NONE);
}

bool MemoXSource::handle(const xcb_generic_event_t *event) {
    switch (event->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST: {
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        const bool dragged = request->selection == m_drag && m_owned.contains(m_drag);
        if (request->owner != m_window && !dragged)
            return false;
        answer(*request);
        return true;
    }
    case XCB_SELECTION_CLEAR: {
        const auto *clear = reinterpret_cast<const xcb_selection_clear_event_t *>(event);
        // Another program's drag took the selection of ours, Qt's to handle as well.
        if (clear->selection == m_drag)
            m_owned.erase(m_drag);
        if (clear->owner != m_window)
            return false;
        // Transfers under way go on: what they send was asked for while the copy was ours.
        m_owned.erase(clear->selection);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->state != XCB_PROPERTY_DELETE ||
            find(notify->window, notify->atom) == m_transfers.end())
            return false;
        // The reader took the last piece. The next is sent from the event loop, so that the input
        // and paints waiting behind a reader that reads as fast as we send get their turn.
        QMetaObject::invokeMethod(
            this,
            [this, requestor = notify->window, property = notify->atom] {
                sendNext(requestor, property);
            },
            Qt::QueuedConnection);
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        bool ours = false;
        for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
            if ((*transfer)->requestor == destroyed->window) {
                transfer = m_transfers.erase(transfer);
                ours = true;
            } else {
                ++transfer;
            }
        }
        return ours;
    }
    default:
        return false;
    }
}

void MemoXSource::answer(const xcb_selection_request_event_t &request) {
    // A reader of the oldest kind names no property: the target is the property then.
    const xcb_atom_t property =
        request.property == XCB_ATOM_NONE ? request.target : request.property;
    const auto copy = m_owned.find(request.selection);
    // A request made before the copy was ours is for the one before it. The server's clock wraps
    // after 49 days: what counts is which way the difference goes.
    const bool current =
        copy != m_owned.end() &&
        (request.time == XCB_CURRENT_TIME || copy->second.since == XCB_CURRENT_TIME ||
         std::int32_t(request.time - copy->second.since) >= 0);
    const bool given =
        current && (request.target == m_multiple
                        ? request.property != XCB_ATOM_NONE &&
                              convertEach(request.requestor, property, copy->second)
                        : convert(request.requestor, request.target, property, copy->second));
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = given ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(m_connection);
}

bool MemoXSource::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property,
                          const Copy &copy) {
    if (target == m_targets) {
        // What Qt offers for a text, in its order.
        const xcb_atom_t offered[] = {m_plain,    m_utf8,      XCB_ATOM_STRING,
                                      m_text,     m_plainUtf8, m_targets,
                                      m_multiple, m_timestamp, m_saveTargets};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM,
                            32, std::uint32_t(std::size(offered)), offered);
        return true;
    }
    if (target == m_timestamp) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property,
                            XCB_ATOM_INTEGER, 32, 1, &copy.since);
        return true;
    }
    if (target == m_utf8 || target == m_plain || target == m_plainUtf8) {
        send(requestor, property, target,
             MemoServedText(copy.text, MemoServedText::Encoding::Utf8));
        return true;
    }
    if (target == XCB_ATOM_STRING || target == m_text) {
        send(requestor, property, XCB_ATOM_STRING,
             MemoServedText(copy.text, MemoServedText::Encoding::Latin1));
        return true;
    }
    return false;
}

// MULTIPLE: the property holds pairs of a target and the property to put it on; a pair that
// cannot be given gets no property.
bool MemoXSource::convertEach(xcb_window_t requestor, xcb_atom_t property, const Copy &copy) {
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *pairs = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    std::vector<xcb_atom_t> answered(pairs, pairs + (reply->value_len & ~1u));
    for (std::size_t i = 0; i < answered.size(); i += 2)
        if (answered[i] == m_multiple || answered[i + 1] == XCB_ATOM_NONE ||
            !convert(requestor, answered[i], answered[i + 1], copy))
            answered[i + 1] = XCB_ATOM_NONE;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32,
                        std::uint32_t(answered.size()), answered.data());
    return true;
}

void MemoXSource::send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                       MemoServedText bytes) {
    if (bytes.units() * bytes.mostBytesPerUnit() <= kWholeBytes) {
        const QByteArray all = bytes.next(bytes.units());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            std::uint32_t(all.size()), all.constData());
        return;
    }
    if (const auto before = find(requestor, property); before != m_transfers.end())
        m_transfers.erase(before);
    watch(requestor, true);
    // The size told is the least the bytes can be, as the protocol allows: a byte a unit.
    const auto least = std::uint32_t(std::min<std::size_t>(bytes.units(), UINT32_MAX));
    m_transfers.push_back(std::make_unique<Transfer>(
        Transfer{requestor, property, type, std::move(bytes), std::nullopt, QElapsedTimer()}));
    m_transfers.back()->idle.start();
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_incr, 32, 1,
                        &least);
    if (!m_patience.isActive())
        m_patience.start(kPatienceCheckMs, this);
}

void MemoXSource::sendNext(xcb_window_t requestor, xcb_atom_t property) {
    const auto transfer = find(requestor, property);
    if (transfer == m_transfers.end())
        return;
    Transfer &to = **transfer;
    // The piece after the last is empty, which ends the transfer.
    const QByteArray piece =
        to.ready ? *std::exchange(to.ready, std::nullopt) : to.bytes.next(m_pieceUnits);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, to.requestor, to.property, to.type, 8,
                        std::uint32_t(piece.size()), piece.constData());
    xcb_flush(m_connection);
    to.idle.restart();
    if (piece.isEmpty()) {
        forget(transfer);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, requestor, property] { makeNext(requestor, property); }, Qt::QueuedConnection);
}

void MemoXSource::makeNext(xcb_window_t requestor, xcb_atom_t property) {
    const auto transfer = find(requestor, property);
    if (transfer != m_transfers.end() && !(*transfer)->ready)
        (*transfer)->ready = (*transfer)->bytes.next(m_pieceUnits);
}

void MemoXSource::forget(std::vector<std::unique_ptr<Transfer>>::iterator transfer) {
    const xcb_window_t requestor = (*transfer)->requestor;
    m_transfers.erase(transfer);
    if (std::none_of(m_transfers.begin(), m_transfers.end(),
                     [requestor](const auto &other) { return other->requestor == requestor; }))
        watch(requestor, false);
    if (m_transfers.empty())
        m_patience.stop();
}

void MemoXSource::watch(xcb_window_t requestor, bool watched) {
    // A window of our own (a box of ours reading) keeps the events its reader asked for.
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    if ((requestor & ~setup->resource_id_mask) == setup->resource_id_base)
        return;
    const std::uint32_t events =
        watched ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                : XCB_EVENT_MASK_NO_EVENT;
    // A reader gone already is no error of ours.
    const xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(m_connection, requestor, XCB_CW_EVENT_MASK, &events);
    xcb_discard_reply(m_connection, cookie.sequence);
}

std::vector<std::unique_ptr<MemoXSource::Transfer>>::iterator
MemoXSource::find(xcb_window_t requestor, xcb_atom_t property) {
    return std::find_if(m_transfers.begin(), m_transfers.end(), [&](const auto &transfer) {
        return transfer->requestor == requestor && transfer->property == property;
    });
}

void MemoXSource::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_patience.timerId())
        return QObject::timerEvent(event);
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        if ((*transfer)->idle.elapsed() < kPatienceMs) {
            ++transfer;
            continue;
        }
        forget(transfer);
        transfer = m_transfers.begin();
    }
}

void MemoXSource::leaveToQt() {
    const auto copy = m_owned.find(m_clipboard);
    if (copy == m_owned.end())
        return;
    if (ownerOf(m_manager) == XCB_NONE || ownerOf(m_clipboard) != m_window)
        return;
    const text::TextSnapshot &text = copy->second.text;
    QGuiApplication::clipboard()->setMimeData(new MemoTransfer::SelectionData(text, 0, text.size()),
                                              QClipboard::Clipboard);
}
