// What the X selection's owner sends, without a server: an answer to the list of what it offers,
// then properties of any type, format and bytes, whole or in pieces. Never a crash; the list
// offers UTF-8 exactly when it is a list of 32-bit atoms with UTF-8's among its whole atoms; and
// once the text is whole it is what Qt reads in the bytes that came, a terminating NUL left out.
//
// The input: a byte for the list's format and its bytes' count, the list, then for each property
// a byte for its type and two for its length, and its bytes.

#include "FlatModel.h"
#include "transfer/x11/MemoXReplies.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint32_t kUtf8 = 300;
constexpr std::uint32_t kIncr = 301;

// What the list says, read as the X server lays out a list of atoms: 32-bit values in this
// machine's byte order, a last partial one no atom.
MemoXReplies::Offer offerIn(std::uint8_t format, std::string_view list) {
    if (format != 32)
        return MemoXReplies::Offer::NoList;
    for (std::size_t atom = 0; atom < list.size() / 4; ++atom) {
        std::uint32_t value;
        std::memcpy(&value, list.data() + 4 * atom, sizeof value);
        if (value == kUtf8)
            return MemoXReplies::Offer::Utf8;
    }
    return MemoXReplies::Offer::NoUtf8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::size_t at = 0;
    const auto next = [&] { return at < size ? data[at++] : 0; };
    const auto bytes = [&](std::size_t count) {
        const char *start = reinterpret_cast<const char *>(data + at);
        const std::size_t taken = std::min(count, size - at);
        at += taken;
        return std::string_view(start, taken);
    };

    MemoXReplies replies(kUtf8, kIncr);
    const std::uint8_t formats[] = {8, 16, 32, 0};
    const std::uint8_t head = next();
    const std::string_view list = bytes(head >> 2);
    if (replies.offer(formats[head & 3], list.data(), list.size()) !=
        offerIn(formats[head & 3], list))
        std::abort();

    replies.start(4 + next() % 32);
    std::string sent;
    bool incremental = false;
    while (at < size) {
        const std::uint8_t kind = next();
        const std::uint32_t type = kind % 3 == 0 ? kIncr : kind % 3 == 1 ? kUtf8 : kind;
        const std::size_t length = next() | std::size_t(next() % 4) << 8;
        const std::string_view piece = bytes(length);
        const bool startsPieces = !incremental && type == kIncr;
        const bool whole = replies.take(type, piece.data(), piece.size());
        if (startsPieces) {
            incremental = true;
            if (whole)
                std::abort();
            continue;
        }
        sent += piece;
        if (whole != (!incremental || piece.empty()))
            std::abort();
        if (!whole)
            continue;
        // One NUL at the very end is a terminator.
        if (!sent.empty() && sent.back() == '\0')
            sent.pop_back();
        const QString qt = QString::fromUtf8(sent.data(), qsizetype(sent.size()));
        const text::TextSnapshot text = replies.finish();
        if (text.text(0, text.size()) !=
            model::normalized(
                {reinterpret_cast<const char16_t *>(qt.utf16()), std::size_t(qt.size())}))
            std::abort();
        replies.start(8);
        sent.clear();
        incremental = false;
    }
    return 0;
}
