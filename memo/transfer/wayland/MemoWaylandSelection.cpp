#include "MemoWaylandSelection.h"

#include "MemoWaylandDragIcon.h"
#include "MemoWaylandWriter.h"
#include "common/MemoMemory.h"

#include "primary-selection-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QtMath>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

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
const std::vector<const char *> kServedTypes = {"text/plain;charset=utf-8", "text/plain"};

MemoWaylandSelection &readerOf(void *data) {
    return *static_cast<MemoWaylandSelection *>(data);
}

} // namespace

// The listeners' entries of the registry and of the round trips.
struct MemoWaylandSelection::Events {
    static void global(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                       std::uint32_t version) {
        MemoWaylandSelection &reader = readerOf(data);
        if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0 &&
            !reader.m_dataManager)
            reader.m_dataManager = static_cast<wl_data_device_manager *>(wl_registry_bind(
                registry, name, &wl_data_device_manager_interface, std::min(version, 3u)));
        // Version 4 at most: later ones take no offset with a picture, which a drag's needs.
        else if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !reader.m_compositor)
            reader.m_compositor = static_cast<wl_compositor *>(
                wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
        else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !reader.m_shm)
            reader.m_shm =
                static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (std::strcmp(interface, zwp_primary_selection_device_manager_v1_interface.name) ==
                     0 &&
                 !reader.m_primaryManager)
            reader.m_primaryManager =
                static_cast<zwp_primary_selection_device_manager_v1 *>(wl_registry_bind(
                    registry, name, &zwp_primary_selection_device_manager_v1_interface, 1));
    }
    static void globalRemove(void *, wl_registry *, std::uint32_t) {}

    static void answered(void *data, wl_callback *, std::uint32_t) { readerOf(data).answered(); }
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
    return reader->m_dataDevice ? std::move(reader) : nullptr;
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
    if (m_dataManager)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_dataManager), nullptr);
    for (void *bound : {static_cast<void *>(m_primaryManager), static_cast<void *>(m_compositor),
                        static_cast<void *>(m_shm)})
        if (bound)
            wl_proxy_set_queue(static_cast<wl_proxy *>(bound), nullptr);
    wl_event_queue_destroy(queue);
    if (!m_dataManager)
        return;
    m_dataDevice =
        std::make_unique<MemoWaylandDevice>(m_dataManager, seat, [this](MemoWaylandOffer *offer) {
            selectionChanged(*m_dataDevice, offer);
        });
    m_dataDevice->onDrop([this](MemoWaylandOffer *offer) {
        if (m_dragged && offer && offer->offers(m_dragged->mark()))
            m_dragLandedHere = true;
    });
    if (m_primaryManager)
        m_primaryDevice = std::make_unique<MemoWaylandDevice>(
            m_primaryManager, seat,
            [this](MemoWaylandOffer *offer) { selectionChanged(*m_primaryDevice, offer); });
    wl_display_flush(display);
}

MemoWaylandSelection::~MemoWaylandSelection() {
    std::erase(readers(), this);
    end();
    m_servedClipboard.reset();
    m_servedPrimary.reset();
    m_primaryDevice.reset();
    m_dataDevice.reset();
    if (m_primaryManager)
        zwp_primary_selection_device_manager_v1_destroy(m_primaryManager);
    if (m_dataManager)
        wl_data_device_manager_destroy(m_dataManager);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    wl_display_flush(m_display);
}

std::vector<MemoWaylandSelection *> &MemoWaylandSelection::readers() {
    static std::vector<MemoWaylandSelection *> all;
    return all;
}

MemoWaylandDevice *MemoWaylandSelection::deviceFor(QClipboard::Mode mode) const {
    return mode == QClipboard::Selection ? m_primaryDevice.get() : m_dataDevice.get();
}

std::unique_ptr<MemoWaylandSource> &MemoWaylandSelection::servedFor(QClipboard::Mode mode) {
    return mode == QClipboard::Selection ? m_servedPrimary : m_servedClipboard;
}

void MemoWaylandSelection::selectionChanged(const MemoWaylandDevice &device,
                                            MemoWaylandOffer *offer) {
    // No selection while it is read: its owner went away, and what came is not the whole of
    // anything. A new offer is not enough to tell: the compositor makes one for the same
    // selection whenever the window gets the keyboard again, and an owner whose selection was
    // replaced still writes what it was asked for.
    if (m_reading == &device && !offer)
        answer([this] { emit failed(Failure::NoAnswer); });
}

void MemoWaylandSelection::read(QClipboard::Mode mode, std::size_t maxLeafUnits) {
    end();
    forgetAnswers();
    MemoWaylandDevice *device = deviceFor(mode);
    MemoWaylandOffer *offer = device ? device->selection() : nullptr;
    const char *type = offer ? offer->firstOf(kTextTypes, std::size(kTextTypes))
                             : static_cast<const char *>(nullptr);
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
    offer->receive(type, ends[1]);
    wl_display_flush(m_display);
    ::close(ends[1]);
    m_reading = device;
    device->hold(offer);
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
            received(std::size_t(got));
        } catch (const std::bad_alloc &) {
            answer([this] { emit failed(Failure::NoMemory); });
            return;
        }
        waitForOwner();
    }
}

bool MemoWaylandSelection::serve(QClipboard::Mode mode, const text::TextSnapshot &text) {
    MemoWaylandDevice *device = deviceFor(mode);
    if (!device)
        return false;
    // The event that allows it: the last key or click the window had.
    const auto serial = std::uint32_t(quintptr(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("serial")));
    std::unique_ptr<MemoWaylandSource> &served = servedFor(mode);
    served.reset();
    const std::string mark = "application/x-charcount-copy;id=" + std::to_string(::getpid()) + '-' +
                             std::to_string(++m_copies);
    const MemoWaylandDevice::Manager manager = mode == QClipboard::Selection
                                                   ? MemoWaylandDevice::Manager(m_primaryManager)
                                                   : MemoWaylandDevice::Manager(m_dataManager);
    served = std::make_unique<MemoWaylandSource>(
        manager, kServedTypes, mark, text,
        [this, text](int fd) { new MemoWaylandWriter(fd, text, this); },
        [this, mode] { servedFor(mode).reset(); });
    std::visit([&](auto *source) { device->setSelection(source, serial); }, served->handle());
    wl_display_flush(m_display);
    return true;
}

bool MemoWaylandSelection::drag(QWindow *window, const text::TextSnapshot &text, bool movable,
                                const QImage &picture, std::function<void(Qt::DropAction)> ended) {
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *surface = window ? static_cast<wl_surface *>(native->nativeResourceForWindow(
                                 QByteArrayLiteral("surface"), window))
                           : nullptr;
    // Drag actions, and the end of a drop, came with the data device's third version.
    if (!surface || wl_data_device_manager_get_version(m_dataManager) < 3)
        return false;
    // The press that holds the pointer: the last input event the window had.
    const auto serial =
        std::uint32_t(quintptr(native->nativeResourceForIntegration(QByteArrayLiteral("serial"))));
    if (m_dragged)
        dragEnded(Qt::IgnoreAction);
    const std::string mark = "application/x-charcount-drag;id=" + std::to_string(::getpid()) + '-' +
                             std::to_string(++m_copies);
    m_dragEnded = std::move(ended);
    m_dragLandedHere = false;
    m_dragged = std::make_unique<MemoWaylandSource>(
        m_dataManager, kServedTypes, mark, text,
        [this, text](int fd) { new MemoWaylandWriter(fd, text, this); },
        // Dropped where nothing took it, or the compositor would not begin the drag.
        [this] { dragEnded(Qt::IgnoreAction); });
    std::uint32_t actions = WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY;
    if (movable)
        actions |= WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE;
    m_dragged->offerForDrag(actions, [this](std::uint32_t action) {
        dragEnded(action == WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE   ? Qt::MoveAction
                  : action == WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY ? Qt::CopyAction
                                                                     : Qt::IgnoreAction);
    });
    if (m_compositor && m_shm && !picture.isNull())
        m_dragIcon = std::make_unique<MemoWaylandDragIcon>(m_compositor, m_shm, picture,
                                                           qCeil(picture.devicePixelRatio()));
    m_dataDevice->startDrag(std::get<wl_data_source *>(m_dragged->handle()), surface,
                            m_dragIcon ? m_dragIcon->surface() : nullptr, serial);
    wl_display_flush(m_display);
    return true;
}

void MemoWaylandSelection::dragEnded(Qt::DropAction action) {
    // Let go over a window of the program, the drop was a box's to take, which moved or copied
    // the text itself; elsewhere in the window nothing took it, though Qt then finishes the drop
    // as if the last action shown had been taken.
    if (m_dragLandedHere)
        action = Qt::IgnoreAction;
    // The programs that asked for the text are written to by writers of their own.
    m_dragged.reset();
    m_dragIcon.reset();
    if (m_dragEnded)
        QMetaObject::invokeMethod(
            this, [ended = std::exchange(m_dragEnded, {}), action] { ended(action); },
            Qt::QueuedConnection);
}

std::optional<text::TextSnapshot> MemoWaylandSelection::ownDrag(const QMimeData *data) {
    for (MemoWaylandSelection *reader : readers()) {
        const std::unique_ptr<MemoWaylandSource> &dragged = reader->m_dragged;
        if (dragged && data->hasFormat(QString::fromStdString(dragged->mark())))
            return dragged->text();
    }
    return std::nullopt;
}

std::optional<text::TextSnapshot> MemoWaylandSelection::ownCopy(QClipboard::Mode mode) {
    const MemoWaylandDevice *device = deviceFor(mode);
    const MemoWaylandOffer *offer = device ? device->selection() : nullptr;
    if (!offer)
        return std::nullopt;
    // A copy served by any box of the program: another window's goes in as it is too.
    for (MemoWaylandSelection *reader : readers()) {
        const std::unique_ptr<MemoWaylandSource> &served = reader->servedFor(mode);
        if (served && offer->offers(served->mark()))
            return served->text();
    }
    return std::nullopt;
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
    // An offer read while it stopped being the selection goes now.
    if (m_reading)
        m_reading->release();
    m_reading = nullptr;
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
    if (!m_reading->selection()) {
        answer([this] { emit failed(Failure::NoAnswer); });
        return;
    }
    try {
        answer([this, text = m_text->finish()] { emit arrived(text); });
    } catch (const std::bad_alloc &) {
        answer([this] { emit failed(Failure::NoMemory); });
    }
}
