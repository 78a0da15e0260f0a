#include "MemoMemory.h"

#include <memory>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace MemoMemory {

namespace {

// What the rest of the program may need while a huge text comes in: the X server's replies, a
// message box, the paints. Far more than they take, and little beside a text of hundreds of MB.
constexpr std::size_t kMargin = std::size_t(64) << 20;
// Free memory in the heap worth the walk that gives it back.
constexpr std::size_t kWorthGivingBack = std::size_t(32) << 20;

} // namespace

bool roomFor(std::size_t bytes) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[bytes]) != nullptr;
}

bool roomForPiece(std::size_t bytes) {
    return roomFor(kMargin + 2 * bytes);
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
    if (mallinfo2().fordblks >= kWorthGivingBack)
        malloc_trim(0);
#endif
}

} // namespace MemoMemory
