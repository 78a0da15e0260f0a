/*
 * Creates a compositor-side source through one of two protocols and turns its events into calls on
 * the callbacks it holds. The constructor picks the protocol from the manager given, registers the
 * object itself as the listener's user data, and offers the types, then the mark. After that the
 * compositor drives it: a send event hands a pipe to m_sent, a cancel calls m_cancelled, and for a
 * drag the last action chosen is kept until the finish event reports it. The destructor destroys
 * the handle through the protocol that made it.
 */
#include "MemoWaylandSource.h"

#include "primary-selection-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>

namespace {

MemoWaylandSource &sourceOf(void *data) {
    return *static_cast<MemoWaylandSource *>(data);
}

} // namespace

// The listeners' entries. A source cancelled or finished may be destroyed by what it tells:
// nothing of it is touched after.
struct MemoWaylandSource::Events {
    static void target(void *, wl_data_source *, const char *) {}
    // The descriptor belongs to the program from here and is not closed here, so m_sent has to see
    // to that. It is not told which type was asked for either.
    static void send(void *data, wl_data_source *, const char *, std::int32_t fd) {
        sourceOf(data).m_sent(fd);
    }
    static void cancelled(void *data, wl_data_source *) { sourceOf(data).m_cancelled(); }
    static void dropPerformed(void *, wl_data_source *) {}
    static void finished(void *data, wl_data_source *) {
        MemoWaylandSource &source = sourceOf(data);
        // Empty unless offerForDrag was called.
        if (source.m_finished)
            source.m_finished(source.m_action);
    }
    // May come several times while a drag moves; the last value wins, and it stays 0 if none came.
    static void action(void *data, wl_data_source *, std::uint32_t action) {
        sourceOf(data).m_action = action;
    }
    static void primarySend(void *data, zwp_primary_selection_source_v1 *, const char *,
                            std::int32_t fd) {
        sourceOf(data).m_sent(fd);
    }
    static void primaryCancelled(void *data, zwp_primary_selection_source_v1 *) {
        sourceOf(data).m_cancelled();
    }
};

MemoWaylandSource::MemoWaylandSource(MemoWaylandDevice::Manager manager,
                                     const std::vector<const char *> &types, std::string mark,
                                     text::TextSnapshot text, std::function<void(int fd)> sent,
                                     std::function<void()> cancelled)
    : m_mark(std::move(mark)), m_text(std::move(text)), m_sent(std::move(sent)),
      m_cancelled(std::move(cancelled)) {
    if (auto *data = std::get_if<wl_data_device_manager *>(&manager)) {
        wl_data_source *source = wl_data_device_manager_create_data_source(*data);
        // Static because libwayland keeps the pointer, not a copy; the entries follow the order of
        // the protocol's events.
        static const wl_data_source_listener listener = {Events::target,    Events::send,
                                                         Events::cancelled, Events::dropPerformed,
                                                         Events::finished,  Events::action};
        wl_data_source_add_listener(source, &listener, this);
        for (const char *type : types)
            wl_data_source_offer(source, type);
        // The parameter was moved from in the initialisers, so the member is read.
        wl_data_source_offer(source, m_mark.c_str());
        m_handle = source;
    } else {
        zwp_primary_selection_source_v1 *source =
            zwp_primary_selection_device_manager_v1_create_source(
                std::get<zwp_primary_selection_device_manager_v1 *>(manager));
        static const zwp_primary_selection_source_v1_listener listener = {Events::primarySend,
                                                                          Events::primaryCancelled};
        zwp_primary_selection_source_v1_add_listener(source, &listener, this);
        for (const char *type : types)
            zwp_primary_selection_source_v1_offer(source, type);
        zwp_primary_selection_source_v1_offer(source, m_mark.c_str());
        m_handle = source;
    }
}

// To be called before the drag starts, as the protocol demands. On a primary selection source
// std::get would throw.
void MemoWaylandSource::offerForDrag(std::uint32_t actions,
                                     std::function<void(std::uint32_t action)> finished) {
    m_finished = std::move(finished);
    wl_data_source_set_actions(std::get<wl_data_source *>(m_handle), actions);
}

MemoWaylandSource::~MemoWaylandSource() {
    if (auto *source = std::get_if<wl_data_source *>(&m_handle))
        wl_data_source_destroy(*source);
    else
        zwp_primary_selection_source_v1_destroy(
            std::get<zwp_primary_selection_source_v1 *>(m_handle));
}
