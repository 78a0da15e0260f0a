/*
 * Copies a drag's picture into shared memory and shows it on a surface of its own. A failure on
 * the way returns early with m_buffer null, so surface() gives null and the destructor frees just
 * what was made.
 */
#include "MemoWaylandDragIcon.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// Where the picture's corner goes from the pointer's tip, in the screen's pixels.
constexpr int kBelowPointer = 16;
constexpr int kRightOfPointer = 8;

} // namespace

MemoWaylandDragIcon::MemoWaylandDragIcon(wl_compositor *compositor, wl_shm *shm,
                                         const QImage &picture, int scale) {
    m_surface = wl_compositor_create_surface(compositor);
    // The compositor's ARGB8888 is QImage's premultiplied ARGB32 as a little-endian machine
    // stores it.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return;
    m_bytes = std::size_t(pixels.sizeInBytes());
    const int fd = ::memfd_create("charcount-drag-icon", MFD_CLOEXEC);
    if (fd < 0)
        return;
    // A new memory file is empty; without a size, writing through the mapping would raise SIGBUS.
    if (::ftruncate(fd, off_t(m_bytes)) != 0) {
        ::close(fd);
        return;
    }
    m_pixels = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m_pixels == MAP_FAILED) {
        // MAP_FAILED is not null, and the destructor would otherwise try to unmap it.
        m_pixels = nullptr;
        ::close(fd);
        return;
    }
    std::memcpy(m_pixels, pixels.constBits(), m_bytes);
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int(m_bytes));
    m_buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(),
                                         int(pixels.bytesPerLine()), WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory in use, and the mapping outlasts the descriptor, so both
    // can go now.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    if (wl_surface_get_version(m_surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(m_surface, scale);
    wl_surface_attach(m_surface, m_buffer, kRightOfPointer, kBelowPointer);
    // Damage counts in surface units: at scale 2 a picture 100 pixels wide covers 50, so the pixel
    // size more than covers it.
    wl_surface_damage(m_surface, 0, 0, pixels.width(), pixels.height());
    wl_surface_commit(m_surface);
}

MemoWaylandDragIcon::~MemoWaylandDragIcon() {
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    wl_surface_destroy(m_surface);
    if (m_pixels)
        ::munmap(m_pixels, m_bytes);
}
