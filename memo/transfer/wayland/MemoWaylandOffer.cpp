/*
 * Gathers the type names an offer announces and requests its data in one of them. The alternative
 * held in m_handle decides which of the two protocols a request goes through. m_types fills as
 * events are handled, so a lookup before then finds nothing.
 */
#include "MemoWaylandOffer.h"

#include "primary-selection-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>

struct MemoWaylandOffer::Events {
    static void dataType(void *data, wl_data_offer *, const char *type) {
        // Copied into a string, as the library's text lasts only for the call.
        static_cast<MemoWaylandOffer *>(data)->m_types.emplace_back(type);
    }
    // Empty but needed: the client library aborts when an event arrives whose listener entry is
    // null.
    static void dataSourceActions(void *, wl_data_offer *, std::uint32_t) {}
    static void dataAction(void *, wl_data_offer *, std::uint32_t) {}
    static void primaryType(void *data, zwp_primary_selection_offer_v1 *, const char *type) {
        static_cast<MemoWaylandOffer *>(data)->m_types.emplace_back(type);
    }
};

MemoWaylandOffer::MemoWaylandOffer(Handle handle) : m_handle(handle) {
    if (auto *offer = std::get_if<wl_data_offer *>(&m_handle)) {
        static const wl_data_offer_listener listener = {Events::dataType, Events::dataSourceActions,
                                                        Events::dataAction};
        // The proxy keeps this address for its events, so the object must not move while it lives.
        wl_data_offer_add_listener(*offer, &listener, this);
    } else {
        static const zwp_primary_selection_offer_v1_listener listener = {Events::primaryType};
        zwp_primary_selection_offer_v1_add_listener(
            std::get<zwp_primary_selection_offer_v1 *>(m_handle), &listener, this);
    }
}

// The handle belongs to this object from construction on; nothing else may destroy it.
MemoWaylandOffer::~MemoWaylandOffer() {
    if (auto *offer = std::get_if<wl_data_offer *>(&m_handle))
        wl_data_offer_destroy(*offer);
    else
        zwp_primary_selection_offer_v1_destroy(
            std::get<zwp_primary_selection_offer_v1 *>(m_handle));
}

bool MemoWaylandOffer::offers(const std::string &type) const {
    return std::find(m_types.begin(), m_types.end(), type) != m_types.end();
}

const char *MemoWaylandOffer::firstOf(const char *const *types, std::size_t count) const {
    // The caller's order decides, not the offer's: asked for A then B, an offer that announced B
    // then A gives A.
    for (std::size_t at = 0; at < count; ++at)
        if (offers(types[at]))
            return types[at];
    return nullptr;
}

// The request is just queued until the display is flushed. The library duplicates the descriptor,
// so the caller must still close its own copy, or its reading end never sees the pipe end.
void MemoWaylandOffer::receive(const char *type, int fd) {
    if (auto *offer = std::get_if<wl_data_offer *>(&m_handle))
        wl_data_offer_receive(*offer, type, fd);
    else
        zwp_primary_selection_offer_v1_receive(std::get<zwp_primary_selection_offer_v1 *>(m_handle),
                                               type, fd);
}
