#include "Utf16Decode.h"

#include <cstdint>
#include <cstring>

namespace text {

char16_t *decodeUtf16(ByteOrder order, const unsigned char *from, std::size_t count,
                      char16_t *out) {
    // A copy where the order is the machine's, and a swap the compiler vectorises otherwise.
    const bool native =
        (order == ByteOrder::LittleEndian) == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (native) {
        std::memcpy(out, from, 2 * count);
        return out + count;
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = char16_t(from[2 * i] << 8 | from[2 * i + 1]);
    return out + count;
}

} // namespace text
