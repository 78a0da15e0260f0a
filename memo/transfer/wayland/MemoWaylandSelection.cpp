#include "MemoWaylandSelection.h"

#include "common/MemoMemory.h"

#include "primary-selection-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// What one look at the pipe takes at most, so the event loop runs between pieces of a long text.
constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kPiecesPerLook = 4;
// Round trips to the compositor after a pipe ends before its owner is taken to be there still:
// the compositor may answer the first before it handles the owner's end, never the second.
constexpr int kEndedRoundTrips = 2;

// The types of text asked for, the first one offered taken. A plain text/plain is taken as UTF-8
// too, as the programs that offer only it mean it.
constexpr const char *kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};

// What a copy is offered as: UTF-8 under every name, as Qt's own copies are.
constexpr const char *kServedTypes[] = {"text/plain;charset=utf-8", "text/plain"};
// Units made into UTF-8 at a time for a program reading a copy, and bytes written at most before
// the event loop runs again.
constexpr std::size_t kServedUnits = std::size_t(1) << 18;
constexpr std::size_t kWrittenPerLook = std::size_t(4) << 20;

MemoWaylandSelection *readerOf(void *data) {
    return static_cast<MemoWaylandSelection *>(data);
}

} // namespace

// A copy on its way to a program that asked for it.
struct MemoWaylandSelection::Writer {
    int fd = -1;
    text::TextSnapshot text;
    std::size_t made = 0;
    QByteArray pending;
    qsizetype written = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Writer() {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
    // The next piece of UTF-8, a surrogate pair never cut; false once all is made.
    bool makeMore() {
        if (made >= text.size())
            return false;
        std::size_t to = std::min(text.size(), made + kServedUnits);
        std::u16string units = text.text(made, to);
        if (to < text.size() && !units.empty() && QChar::isHighSurrogate(units.back())) {
            units.pop_back();
            --to;
        }
        pending = QStringView(units.data(), qsizetype(units.size())).toUtf8();
        written = 0;
        made = to;
        return true;
    }
};

// The listeners' entries: each hands what came to the reader, and leaves out what it does not
// need (drags are Qt's, through its own device).
struct MemoWaylandSelection::Events {
    static void global(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                       std::uint32_t version) {
        MemoWaylandSelection &reader = *readerOf(data);
        if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0 &&
            !reader.m_dataManager)
            reader.m_dataManager = static_cast<wl_data_device_manager *>(wl_registry_bind(
                registry, name, &wl_data_device_manager_interface, std::min(version, 3u)));
        else if (std::strcmp(interface, zwp_primary_selection_device_manager_v1_interface.name) ==
                     0 &&
                 !reader.m_primaryManager)
            reader.m_primaryManager =
                static_cast<zwp_primary_selection_device_manager_v1 *>(wl_registry_bind(
                    registry, name, &zwp_primary_selection_device_manager_v1_interface, 1));
    }
    static void globalRemove(void *, wl_registry *, std::uint32_t) {}

    static void dataOfferType(void *data, wl_data_offer *offer, const char *type) {
        readerOf(data)->m_offers[offer].types.emplace_back(type);
    }
    static void dataOfferSourceActions(void *, wl_data_offer *, std::uint32_t) {}
    static void dataOfferAction(void *, wl_data_offer *, std::uint32_t) {}

    static void dataOffer(void *data, wl_data_device *, wl_data_offer *offer) {
        static const wl_data_offer_listener listener = {dataOfferType, dataOfferSourceActions,
                                                        dataOfferAction};
        wl_data_offer_add_listener(offer, &listener, data);
        readerOf(data)->takeOffer(offer, false);
    }
    static void enter(void *data, wl_data_device *, std::uint32_t, wl_surface *, wl_fixed_t,
                      wl_fixed_t, wl_data_offer *offer) {
        readerOf(data)->setDragOffer(offer);
    }
    static void leave(void *, wl_data_device *) {}
    static void motion(void *, wl_data_device *, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void drop(void *, wl_data_device *) {}
    static void selection(void *data, wl_data_device *, wl_data_offer *offer) {
        readerOf(data)->setSelection(offer, false);
    }

    static void answered(void *data, wl_callback *, std::uint32_t) { readerOf(data)->answered(); }

    static void sourceTarget(void *, wl_data_source *, const char *) {}
    static void sourceSend(void *data, wl_data_source *source, const char *, std::int32_t fd) {
        readerOf(data)->sendServed(source, fd);
    }
    static void sourceCancelled(void *data, wl_data_source *source) {
        readerOf(data)->stopServing(source);
    }
    static void sourceDropPerformed(void *, wl_data_source *) {}
    static void sourceFinished(void *, wl_data_source *) {}
    static void sourceAction(void *, wl_data_source *, std::uint32_t) {}
    static void primarySourceSend(void *data, zwp_primary_selection_source_v1 *source, const char *,
                                  std::int32_t fd) {
        readerOf(data)->sendServed(source, fd);
    }
    static void primarySourceCancelled(void *data, zwp_primary_selection_source_v1 *source) {
        readerOf(data)->stopServing(source);
    }

    static void primaryOfferType(void *data, zwp_primary_selection_offer_v1 *offer,
                                 const char *type) {
        readerOf(data)->m_offers[offer].types.emplace_back(type);
    }
    static void primaryOffer(void *data, zwp_primary_selection_device_v1 *,
                             zwp_primary_selection_offer_v1 *offer) {
        static const zwp_primary_selection_offer_v1_listener listener = {primaryOfferType};
        zwp_primary_selection_offer_v1_add_listener(offer, &listener, data);
        readerOf(data)->takeOffer(offer, true);
    }
    static void primarySelection(void *data, zwp_primary_selection_device_v1 *,
                                 zwp_primary_selection_offer_v1 *offer) {
        readerOf(data)->setSelection(offer, true);
    }
};

std::unique_ptr<MemoWaylandSelection> MemoWaylandSelection::create() {
    if (!qGuiApp || !QGuiApplication::platformName().startsWith(u"wayland"))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *seat = static_cast<wl_seat *>(native->nativeResourceForIntegration("wl_seat"));
    if (!display || !seat)
        return nullptr;
    std::unique_ptr<MemoWaylandSelection> reader(new MemoWaylandSelection(display, seat));
    return reader->bound() ? std::move(reader) : nullptr;
}

MemoWaylandSelection::MemoWaylandSelection(wl_display *display, wl_seat *seat)
    : m_display(display) {
    readers().push_back(this);
    // The globals are bound on a queue of our own, waited for here without handling anything of
    // Qt's meanwhile.
    wl_event_queue *queue = wl_display_create_queue(display);
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener registryListener = {Events::global, Events::globalRemove};
    wl_registry_add_listener(registry, &registryListener, this);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    // The devices and all they make are on Qt's own queue, which Qt handles as soon as anything
    // comes, in the order it came: an offer before the key that pastes it, a program asking for
    // our copy while the window has nothing else to do.
    for (void *manager :
         {static_cast<void *>(m_dataManager), static_cast<void *>(m_primaryManager)})
        if (manager)
            wl_proxy_set_queue(static_cast<wl_proxy *>(manager), nullptr);
    wl_event_queue_destroy(queue);
    if (!m_dataManager)
        return;
    m_dataDevice = wl_data_device_manager_get_data_device(m_dataManager, seat);
    static const wl_data_device_listener deviceListener = {Events::dataOffer, Events::enter,
                                                           Events::leave,     Events::motion,
                                                           Events::drop,      Events::selection};
    wl_data_device_add_listener(m_dataDevice, &deviceListener, this);
    if (m_primaryManager) {
        m_primaryDevice =
            zwp_primary_selection_device_manager_v1_get_device(m_primaryManager, seat);
        static const zwp_primary_selection_device_v1_listener primaryListener = {
            Events::primaryOffer, Events::primarySelection};
        zwp_primary_selection_device_v1_add_listener(m_primaryDevice, &primaryListener, this);
    }
    wl_display_flush(display);
}

MemoWaylandSelection::~MemoWaylandSelection() {
    std::erase(readers(), this);
    end();
    m_writers.clear();
    stopServing(m_servedClipboard.source);
    stopServing(m_servedPrimary.source);
    for (const auto &[offer, about] : m_offers) {
        if (about.primary)
            zwp_primary_selection_offer_v1_destroy(
                static_cast<zwp_primary_selection_offer_v1 *>(offer));
        else
            wl_data_offer_destroy(static_cast<wl_data_offer *>(offer));
    }
    if (m_primaryDevice)
        zwp_primary_selection_device_v1_destroy(m_primaryDevice);
    if (m_primaryManager)
        zwp_primary_selection_device_manager_v1_destroy(m_primaryManager);
    if (m_dataDevice &&
        wl_data_device_get_version(m_dataDevice) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(m_dataDevice);
    else if (m_dataDevice)
        wl_data_device_destroy(m_dataDevice);
    if (m_dataManager)
        wl_data_device_manager_destroy(m_dataManager);
    wl_display_flush(m_display);
}

void MemoWaylandSelection::takeOffer(void *offer, bool primary) {
    m_offers[offer].primary = primary;
}

void MemoWaylandSelection::destroyOffer(void *offer) {
    const auto found = m_offers.find(offer);
    if (!offer || found == m_offers.end() || offer == m_reading)
        return;
    if (found->second.primary)
        zwp_primary_selection_offer_v1_destroy(
            static_cast<zwp_primary_selection_offer_v1 *>(offer));
    else
        wl_data_offer_destroy(static_cast<wl_data_offer *>(offer));
    m_offers.erase(found);
}

void MemoWaylandSelection::setSelection(void *offer, bool primary) {
    void *&current = primary ? m_primary : m_clipboard;
    if (current != offer)
        destroyOffer(current);
    current = offer;
    // No selection while it is read: its owner went away, and what came is not the whole of
    // anything. A new offer is not enough to tell: the compositor makes one for the same
    // selection whenever the window gets the keyboard again, and an owner whose selection was
    // replaced still writes what it was asked for.
    if (m_reading && primary == m_readingPrimary && !offer)
        answer([this] { emit failed(Failure::NoAnswer); });
}

void MemoWaylandSelection::setDragOffer(void *offer) {
    // The drag before is over by now; its offer may go.
    if (m_drag != offer)
        destroyOffer(m_drag);
    m_drag = offer;
}

void MemoWaylandSelection::read(QClipboard::Mode mode, std::size_t maxLeafUnits) {
    end();
    forgetAnswers();
    const bool primary = mode == QClipboard::Selection;
    void *offer = primary ? m_primary : m_clipboard;
    const auto found = m_offers.find(offer);
    const char *type = nullptr;
    if (found != m_offers.end()) {
        const std::vector<std::string> &types = found->second.types;
        for (const char *wanted : kTextTypes)
            if (!type && std::find(types.begin(), types.end(), wanted) != types.end())
                type = wanted;
    }
    if (!type) {
        answer([this] { emit notOffered(); });
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        answer([this] { emit failed(Failure::NoAnswer); });
        return;
    }
    // A pipe of a megabyte, where the system allows it: a long text then comes in far fewer
    // turns of the event loop than 64 KB at a time.
    ::fcntl(ends[0], F_SETPIPE_SZ, int(kPiece));
    if (primary)
        zwp_primary_selection_offer_v1_receive(static_cast<zwp_primary_selection_offer_v1 *>(offer),
                                               type, ends[1]);
    else
        wl_data_offer_receive(static_cast<wl_data_offer *>(offer), type, ends[1]);
    wl_display_flush(m_display);
    ::close(ends[1]);
    m_reading = offer;
    m_readingPrimary = primary;
    m_pipe = ends[0];
    m_text.emplace(maxLeafUnits);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MemoWaylandSelection::readPipe);
    waitForOwner();
}

void MemoWaylandSelection::readPipe() {
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
    for (std::size_t look = 0; look < kPiecesPerLook; ++look) {
        // A text that cannot fit is stopped while the program still has room for the rest.
        if (!buffer || !MemoMemory::roomForPiece(kPiece)) {
            answer([this] { emit failed(Failure::NoMemory); });
            return;
        }
        const ssize_t got = ::read(m_pipe, buffer.get(), kPiece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got < 0) {
            answer([this] { emit failed(Failure::NoAnswer); });
            return;
        }
        if (got == 0) {
            // The pipe ends when the owner closes it, finished or not. An owner that went away
            // took its selection with it, which the compositor tells once it has seen the owner
            // go, by the time it answers what we ask after that.
            m_notifier->setEnabled(false);
            waitForOwner();
            m_roundTripsLeft = kEndedRoundTrips;
            askCompositor();
            return;
        }
        try {
            m_text->append({buffer.get(), std::size_t(got)});
        } catch (const std::bad_alloc &) {
            answer([this] { emit failed(Failure::NoMemory); });
            return;
        }
        waitForOwner();
    }
}

bool MemoWaylandSelection::serve(QClipboard::Mode mode, const text::TextSnapshot &text) {
    const bool primary = mode == QClipboard::Selection;
    if (primary && !m_primaryDevice)
        return false;
    // The event that allows it: the last key or click the window had.
    const auto serial = std::uint32_t(quintptr(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("serial")));
    Served &served = primary ? m_servedPrimary : m_servedClipboard;
    stopServing(served.source);
    // A type of its own tells this copy's offer from any other: a compositor may turn down a
    // selection, and says nothing of it.
    const QByteArray mark = QByteArrayLiteral("application/x-charcount-copy;id=") +
                            QByteArray::number(::getpid()) + '-' + QByteArray::number(++m_copies);
    if (primary) {
        auto *source = zwp_primary_selection_device_manager_v1_create_source(m_primaryManager);
        static const zwp_primary_selection_source_v1_listener listener = {
            Events::primarySourceSend, Events::primarySourceCancelled};
        zwp_primary_selection_source_v1_add_listener(source, &listener, this);
        for (const char *type : kServedTypes)
            zwp_primary_selection_source_v1_offer(source, type);
        zwp_primary_selection_source_v1_offer(source, mark.constData());
        zwp_primary_selection_device_v1_set_selection(m_primaryDevice, source, serial);
        served.source = source;
    } else {
        wl_data_source *source = wl_data_device_manager_create_data_source(m_dataManager);
        static const wl_data_source_listener listener = {
            Events::sourceTarget,        Events::sourceSend,     Events::sourceCancelled,
            Events::sourceDropPerformed, Events::sourceFinished, Events::sourceAction};
        wl_data_source_add_listener(source, &listener, this);
        for (const char *type : kServedTypes)
            wl_data_source_offer(source, type);
        wl_data_source_offer(source, mark.constData());
        wl_data_device_set_selection(m_dataDevice, source, serial);
        served.source = source;
    }
    served.text = text;
    served.mark = mark.toStdString();
    wl_display_flush(m_display);
    return true;
}

std::optional<text::TextSnapshot> MemoWaylandSelection::ownCopy(QClipboard::Mode mode) {
    const bool primary = mode == QClipboard::Selection;
    const auto offer = m_offers.find(primary ? m_primary : m_clipboard);
    if (offer == m_offers.end())
        return std::nullopt;
    const std::vector<std::string> &types = offer->second.types;
    // A copy served by any box of the program: another window's goes in as it is too.
    for (const MemoWaylandSelection *reader : readers()) {
        const Served &served = primary ? reader->m_servedPrimary : reader->m_servedClipboard;
        if (served.source && std::find(types.begin(), types.end(), served.mark) != types.end())
            return served.text;
    }
    return std::nullopt;
}

std::vector<MemoWaylandSelection *> &MemoWaylandSelection::readers() {
    static std::vector<MemoWaylandSelection *> all;
    return all;
}

void MemoWaylandSelection::stopServing(void *source) {
    if (!source)
        return;
    for (Served *served : {&m_servedClipboard, &m_servedPrimary}) {
        if (served->source != source)
            continue;
        if (served == &m_servedPrimary)
            zwp_primary_selection_source_v1_destroy(
                static_cast<zwp_primary_selection_source_v1 *>(source));
        else
            wl_data_source_destroy(static_cast<wl_data_source *>(source));
        *served = {};
    }
}

void MemoWaylandSelection::sendServed(void *source, int fd) {
    const Served &served = source == m_servedPrimary.source ? m_servedPrimary : m_servedClipboard;
    if (source != served.source) {
        ::close(fd);
        return;
    }
    auto writer = std::make_unique<Writer>();
    writer->fd = fd;
    writer->text = served.text;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    writer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    Writer &ours = *writer;
    connect(ours.notifier.get(), &QSocketNotifier::activated, this, [this, &ours] { write(ours); });
    m_writers.push_back(std::move(writer));
}

void MemoWaylandSelection::write(Writer &writer) {
    // A reader that went away makes the write fail, not the program end.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    bool done = false;
    for (std::size_t sent = 0; sent < kWrittenPerLook;) {
        if (writer.written == writer.pending.size() && !writer.makeMore()) {
            done = true;
            break;
        }
        const ssize_t wrote = ::write(writer.fd, writer.pending.constData() + writer.written,
                                      std::size_t(writer.pending.size() - writer.written));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0) {
            done = errno != EAGAIN;
            break;
        }
        writer.written += wrote;
        sent += std::size_t(wrote);
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    if (!done)
        return;
    writer.notifier->setEnabled(false);
    writer.notifier.release()->deleteLater();
    m_writers.remove_if(
        [&writer](const std::unique_ptr<Writer> &one) { return one.get() == &writer; });
}

void MemoWaylandSelection::cancel() {
    end();
    forgetAnswers();
}

void MemoWaylandSelection::end() {
    stopWaiting();
    if (m_roundTrip)
        wl_callback_destroy(m_roundTrip);
    m_roundTrip = nullptr;
    // It may be the notifier whose signal is being handled.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_pipe >= 0)
        ::close(m_pipe);
    m_pipe = -1;
    m_text.reset();
    void *read = m_reading;
    m_reading = nullptr;
    // An offer read while it stopped being the selection goes now.
    if (read && read != m_clipboard && read != m_primary && read != m_drag)
        destroyOffer(read);
}

void MemoWaylandSelection::askCompositor() {
    static const wl_callback_listener listener = {Events::answered};
    m_roundTrip = wl_display_sync(m_display);
    wl_callback_add_listener(m_roundTrip, &listener, this);
    wl_display_flush(m_display);
}

void MemoWaylandSelection::answered() {
    wl_callback_destroy(m_roundTrip);
    m_roundTrip = nullptr;
    if (--m_roundTripsLeft > 0)
        askCompositor();
    else
        finish();
}

void MemoWaylandSelection::finish() {
    if (!m_reading)
        return;
    if (!(m_readingPrimary ? m_primary : m_clipboard)) {
        answer([this] { emit failed(Failure::NoAnswer); });
        return;
    }
    try {
        answer([this, text = m_text->finish()] { emit arrived(text); });
    } catch (const std::bad_alloc &) {
        answer([this] { emit failed(Failure::NoMemory); });
    }
}
