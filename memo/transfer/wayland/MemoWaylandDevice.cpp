/*
 * Follows the offers a compositor makes to one clipboard or primary selection device. An offer is
 * announced first and stored by take() under its proxy; a later selection or enter event names
 * that proxy again, and find() turns it into the stored object. m_selection, m_drag and m_held
 * point into m_offers without owning anything, so forget() spares the held offer and release()
 * checks the other two.
 */
#include "MemoWaylandDevice.h"

#include "primary-selection-unstable-v1-client-protocol.h"

#include <wayland-client.h>

namespace {

// Both kinds of offer are wl_proxy objects underneath, so one pointer type serves as the map's
// key.
wl_proxy *proxyOf(void *object) {
    return static_cast<wl_proxy *>(object);
}

MemoWaylandDevice &deviceOf(void *data) {
    return *static_cast<MemoWaylandDevice *>(data);
}

} // namespace

// The listeners' entries; what a device does not need is left out (Qt answers the drags).
struct MemoWaylandDevice::Events {
    // The offer's types follow in events of their own, so its listener has to be attached here,
    // before those are handled.
    static void dataOffer(void *data, wl_data_device *, wl_data_offer *offer) {
        deviceOf(data).take(offer, proxyOf(offer));
    }
    static void enter(void *data, wl_data_device *, std::uint32_t, wl_surface *, wl_fixed_t,
                      wl_fixed_t, wl_data_offer *offer) {
        deviceOf(data).dragIs(proxyOf(offer));
    }
    // Leaving does not clear m_drag: the offer stays stored until a later enter names another or
    // none.
    static void leave(void *, wl_data_device *) {}
    static void motion(void *, wl_data_device *, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void drop(void *data, wl_data_device *) {
        MemoWaylandDevice &device = deviceOf(data);
        if (device.m_dropped)
            device.m_dropped(device.m_drag);
    }
    static void selection(void *data, wl_data_device *, wl_data_offer *offer) {
        deviceOf(data).selectionIs(proxyOf(offer));
    }
    static void primaryOffer(void *data, zwp_primary_selection_device_v1 *,
                             zwp_primary_selection_offer_v1 *offer) {
        deviceOf(data).take(offer, proxyOf(offer));
    }
    static void primarySelection(void *data, zwp_primary_selection_device_v1 *,
                                 zwp_primary_selection_offer_v1 *offer) {
        deviceOf(data).selectionIs(proxyOf(offer));
    }
};

// The callback must not be empty, as selectionIs() calls it unchecked; m_dropped, by contrast, may
// stay unset.
MemoWaylandDevice::MemoWaylandDevice(Manager manager, wl_seat *seat,
                                     std::function<void(MemoWaylandOffer *)> selectionChanged)
    : m_selectionChanged(std::move(selectionChanged)) {
    if (auto *data = std::get_if<wl_data_device_manager *>(&manager)) {
        wl_data_device *device = wl_data_device_manager_get_data_device(*data, seat);
        // The library keeps this table's address rather than a copy, so it must outlive the proxy,
        // hence static. The entries stand in the protocol's order of events.
        static const wl_data_device_listener listener = {Events::dataOffer, Events::enter,
                                                         Events::leave,     Events::motion,
                                                         Events::drop,      Events::selection};
        wl_data_device_add_listener(device, &listener, this);
        m_handle = device;
    } else {
        zwp_primary_selection_device_v1 *device =
            zwp_primary_selection_device_manager_v1_get_device(
                std::get<zwp_primary_selection_device_manager_v1 *>(manager), seat);
        static const zwp_primary_selection_device_v1_listener listener = {Events::primaryOffer,
                                                                          Events::primarySelection};
        zwp_primary_selection_device_v1_add_listener(device, &listener, this);
        m_handle = device;
    }
}

MemoWaylandDevice::~MemoWaylandDevice() {
    m_offers.clear();
    if (auto *data = std::get_if<wl_data_device *>(&m_handle)) {
        // A compositor with an older version does not know the release request, and sending it
        // would be a protocol error that ends the connection. There just the client's side is
        // freed.
        if (wl_data_device_get_version(*data) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
            wl_data_device_release(*data);
        else
            wl_data_device_destroy(*data);
    } else {
        zwp_primary_selection_device_v1_destroy(
            std::get<zwp_primary_selection_device_v1 *>(m_handle));
    }
}

void MemoWaylandDevice::take(MemoWaylandOffer::Handle handle, wl_proxy *proxy) {
    m_offers[proxy] = std::make_unique<MemoWaylandOffer>(handle);
}

// A null proxy, sent when there is no selection, matches no key and so gives a null offer.
MemoWaylandOffer *MemoWaylandDevice::find(wl_proxy *proxy) const {
    const auto found = m_offers.find(proxy);
    return found == m_offers.end() ? nullptr : found->second.get();
}

void MemoWaylandDevice::forget(MemoWaylandOffer *offer) {
    if (!offer || offer == m_held)
        return;
    // This destroys the offer, so callers must replace or drop their own pointer to it.
    std::erase_if(m_offers, [offer](const auto &entry) { return entry.second.get() == offer; });
}

void MemoWaylandDevice::selectionIs(wl_proxy *proxy) {
    MemoWaylandOffer *offer = find(proxy);
    // The same offer may be named again, and must then survive.
    if (m_selection != offer)
        forget(m_selection);
    m_selection = offer;
    // Told last, since the callback may call release(). If offer A is being read when the
    // selection becomes null, forget() spares A as held; release() then finds that m_selection no
    // longer names it and lets it go. Told before the assignment, it would keep A.
    m_selectionChanged(offer);
}

void MemoWaylandDevice::dragIs(wl_proxy *proxy) {
    MemoWaylandOffer *offer = find(proxy);
    // The drag before is over by now; its offer may go.
    if (m_drag != offer)
        forget(m_drag);
    m_drag = offer;
}

void MemoWaylandDevice::release() {
    MemoWaylandOffer *read = m_held;
    // Cleared before forget(), which refuses an offer that is still held.
    m_held = nullptr;
    if (read != m_selection && read != m_drag)
        forget(read);
}

void MemoWaylandDevice::setSelection(wl_data_source *source, std::uint32_t serial) {
    // The source must be of the kind this device was made for: std::get throws on the other one.
    wl_data_device_set_selection(std::get<wl_data_device *>(m_handle), source, serial);
}

void MemoWaylandDevice::setSelection(zwp_primary_selection_source_v1 *source,
                                     std::uint32_t serial) {
    zwp_primary_selection_device_v1_set_selection(
        std::get<zwp_primary_selection_device_v1 *>(m_handle), source, serial);
}

void MemoWaylandDevice::startDrag(wl_data_source *source, wl_surface *origin, wl_surface *icon,
                                  std::uint32_t serial) {
    wl_data_device_start_drag(std::get<wl_data_device *>(m_handle), source, origin, icon, serial);
}
