#pragma once

// The picture that follows the pointer while a drag of ours is under way: a surface of the
// compositor's with the picture in shared memory, placed a little below and right of the pointer.

#include <QImage>

#include <cstddef>

struct wl_buffer;
struct wl_compositor;
struct wl_shm;
struct wl_surface;

class MemoWaylandDragIcon {
public:
    // The picture at its scale: each pixel of the screen is that many of its pixels across.
    MemoWaylandDragIcon(wl_compositor *compositor, wl_shm *shm, const QImage &picture, int scale);
    ~MemoWaylandDragIcon();
    MemoWaylandDragIcon(const MemoWaylandDragIcon &) = delete;
    MemoWaylandDragIcon &operator=(const MemoWaylandDragIcon &) = delete;

    // Null when the picture could not be put in shared memory: the drag then has none.
    wl_surface *surface() const { return m_buffer ? m_surface : nullptr; }

private:
    wl_surface *m_surface = nullptr;
    wl_buffer *m_buffer = nullptr;
    void *m_pixels = nullptr;
    std::size_t m_bytes = 0;
};
