#pragma once

// One offer the compositor made to a device of ours: what another program (or we) put on the
// clipboard, the primary selection or a drag, with the types it can be had in. It is read by
// asking its owner to write one of them to a pipe.

#include <string>
#include <variant>
#include <vector>

struct wl_data_offer;
struct zwp_primary_selection_offer_v1;

class MemoWaylandOffer {
public:
    using Handle = std::variant<wl_data_offer *, zwp_primary_selection_offer_v1 *>;

    // Listens for the types the offer tells; they come before the compositor makes it a
    // selection or a drag.
    explicit MemoWaylandOffer(Handle handle);
    ~MemoWaylandOffer();
    MemoWaylandOffer(const MemoWaylandOffer &) = delete;
    MemoWaylandOffer &operator=(const MemoWaylandOffer &) = delete;

    Handle handle() const { return m_handle; }
    bool offers(const std::string &type) const;
    // The first of the types, in the order given, that the offer has; null when none.
    const char *firstOf(const char *const *types, std::size_t count) const;
    // Asks the owner to write the offer in that type to the pipe's end, and close it once done.
    void receive(const char *type, int fd);

private:
    struct Events;

    Handle m_handle;
    std::vector<std::string> m_types;
};
