#pragma once

// A copy of ours offered on the clipboard or the primary selection, or the text of a drag of
// ours: a source of the compositor's, with the text it stands for and a type of its own that tells
// its offer from any other (a compositor may turn a selection down, and says nothing of it).

#include "MemoWaylandDevice.h"
#include "TextBuffer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

struct wl_data_source;
struct zwp_primary_selection_source_v1;

class MemoWaylandSource {
public:
    using Handle = std::variant<wl_data_source *, zwp_primary_selection_source_v1 *>;

    // Offered in the types given and in its mark; sent is told of each program that asks for it,
    // with the pipe to write it to, and cancelled once another selection replaced it.
    MemoWaylandSource(MemoWaylandDevice::Manager manager, const std::vector<const char *> &types,
                      std::string mark, text::TextSnapshot text, std::function<void(int fd)> sent,
                      std::function<void()> cancelled);
    ~MemoWaylandSource();
    MemoWaylandSource(const MemoWaylandSource &) = delete;
    MemoWaylandSource &operator=(const MemoWaylandSource &) = delete;

    // For a drag (a source of the data device only): offers the actions given, and tells
    // finished of the action the drop took once the program it went to has it all.
    void offerForDrag(std::uint32_t actions, std::function<void(std::uint32_t action)> finished);

    Handle handle() const { return m_handle; }
    const std::string &mark() const { return m_mark; }
    const text::TextSnapshot &text() const { return m_text; }

private:
    struct Events;

    Handle m_handle;
    std::string m_mark;
    text::TextSnapshot m_text;
    std::function<void(int fd)> m_sent;
    std::function<void()> m_cancelled;
    std::function<void(std::uint32_t)> m_finished;
    // The action the compositor last chose for the drag.
    std::uint32_t m_action = 0;
};
