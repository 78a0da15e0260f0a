#pragma once

// A device of ours on the seat: the data device, which the compositor tells of the clipboard's
// selection and of drags, or the primary selection's device. It keeps the offers the compositor
// makes to it, and lets each go once it is neither the selection, nor the drag's, nor being read.

#include "MemoWaylandOffer.h"

#include <functional>
#include <map>
#include <memory>
#include <variant>

struct wl_data_device;
struct wl_data_device_manager;
struct wl_data_source;
struct wl_proxy;
struct wl_seat;
struct wl_surface;
struct zwp_primary_selection_device_manager_v1;
struct zwp_primary_selection_device_v1;
struct zwp_primary_selection_source_v1;

class MemoWaylandDevice {
public:
    using Manager =
        std::variant<wl_data_device_manager *, zwp_primary_selection_device_manager_v1 *>;

    // Told of every new selection, the offer null when there is none.
    MemoWaylandDevice(Manager manager, wl_seat *seat,
                      std::function<void(MemoWaylandOffer *)> selectionChanged);
    ~MemoWaylandDevice();
    MemoWaylandDevice(const MemoWaylandDevice &) = delete;
    MemoWaylandDevice &operator=(const MemoWaylandDevice &) = delete;

    // What the selection is now; null when there is none.
    MemoWaylandOffer *selection() const { return m_selection; }
    // Keeps an offer while it is read, whatever the compositor tells meanwhile.
    void hold(MemoWaylandOffer *offer) { m_held = offer; }
    // The offer read is let go, unless it is still the selection or the drag's.
    void release();

    // Told of each drop on a window of the program, with the drag's offer.
    void onDrop(std::function<void(MemoWaylandOffer *)> dropped) { m_dropped = std::move(dropped); }

    // Makes a source of ours the selection, as allowed by the input event of that serial.
    void setSelection(wl_data_source *source, std::uint32_t serial);
    void setSelection(zwp_primary_selection_source_v1 *source, std::uint32_t serial);
    // Begins a drag of a source of ours from the surface, as allowed by the press of that serial
    // that holds the pointer, with a picture that follows the pointer, if any.
    void startDrag(wl_data_source *source, wl_surface *origin, wl_surface *icon,
                   std::uint32_t serial);

private:
    struct Events;

    void take(MemoWaylandOffer::Handle handle, wl_proxy *proxy);
    MemoWaylandOffer *find(wl_proxy *proxy) const;
    // Lets an offer go unless it is being read.
    void forget(MemoWaylandOffer *offer);
    void selectionIs(wl_proxy *proxy);
    void dragIs(wl_proxy *proxy);

    std::variant<wl_data_device *, zwp_primary_selection_device_v1 *> m_handle;
    std::function<void(MemoWaylandOffer *)> m_selectionChanged;
    std::function<void(MemoWaylandOffer *)> m_dropped;
    std::map<wl_proxy *, std::unique_ptr<MemoWaylandOffer>> m_offers;
    MemoWaylandOffer *m_selection = nullptr;
    // The offer of the last drag that came over the window: Qt answers it, through its own device.
    MemoWaylandOffer *m_drag = nullptr;
    MemoWaylandOffer *m_held = nullptr;
};
