// The text storage against a flat string: edits, undo, redo, snapshots and their parts, and text
// read as UTF-8, driven by the fuzzer's bytes; after each step the text, its sums, its shape and
// the snapshot taken earlier must be what the flat string says.

#include "FlatModel.h"
#include "TextBuffer.h"
#include "Utf8Text.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Reads the input a byte at a time; past its end every byte is 0.
class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    unsigned next() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::size_t below(std::size_t bound) {
        return bound == 0 ? 0 : (next() * 257 + next()) % bound;
    }
    // A short text of units that matter to the storage: line breaks of every form, surrogates,
    // white space, letters inside and outside a narrow leaf's window.
    std::u16string units() {
        static constexpr char16_t kUnits[] = {
            u'a',      u'b',      u' ',   u'\r',  u'\n', u'\u2028', u'\u2029', u'\xA0',
            u'\u0436', u'\u3000', 0xD83D, 0xDE00, u'\t', u'\0',     u'\u0085', u'z'};
        std::u16string text(below(12), u'a');
        for (char16_t &unit : text)
            unit = kUnits[next() % std::size(kUnits)];
        return text;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Bytes in(data, size);
    const std::size_t leaf = 4 + in.next() % 12;
    text::TextBuffer buffer(leaf);
    model::FlatText flat;
    text::TextSnapshot snapshot;
    std::u16string snapshotText;
    while (in.more()) {
        const std::size_t length = flat.text().size();
        const std::size_t from = in.below(length + 1);
        const std::size_t to = from + in.below(length - from + 1);
        const text::Selection before{in.below(length + 1), in.below(length + 1)};
        const text::Selection after{in.below(length + 1), in.below(length + 1)};
        const auto kind = text::EditKind(in.next() % 4);
        switch (in.next() % 8) {
        case 0:
        case 1: {
            const std::u16string inserted = in.units();
            check(buffer.replace(from, to, inserted, kind, before, after) ==
                  flat.replace(from, to, inserted, kind, before, after));
            break;
        }
        case 2: {
            // Stored text: read as UTF-8, or a part of the snapshot.
            const std::u16string units = in.units();
            std::u16string inserted = snapshotText.substr(std::min(from, snapshotText.size()), 9);
            text::TextSnapshot stored = snapshot.part(std::min(from, snapshotText.size()),
                                                      std::min(from, snapshotText.size()) + 9);
            if (in.next() % 2) {
                inserted = units;
                std::string bytes;
                for (const char16_t unit : units)
                    bytes += unit < 0x80 ? std::string(1, char(unit)) : std::string("\xD0\xB6");
                for (char16_t &unit : inserted)
                    unit = unit < 0x80 ? unit : u'\u0436';
                text::Utf8Text utf8(leaf);
                utf8.append(bytes);
                stored = utf8.finish();
            }
            check(buffer.replace(from, to, stored, kind, before, after) ==
                  flat.replace(from, to, inserted, kind, before, after));
            break;
        }
        case 3:
        case 4: {
            const auto restored = buffer.undo();
            const auto expected = flat.undo();
            check(restored.has_value() == expected.has_value());
            check(!restored || (restored->change == expected->change &&
                                restored->selection == expected->selection));
            break;
        }
        case 5: {
            const auto restored = buffer.redo();
            const auto expected = flat.redo();
            check(restored.has_value() == expected.has_value());
            check(!restored || (restored->change == expected->change &&
                                restored->selection == expected->selection));
            break;
        }
        case 6:
            buffer.closeUndoStep();
            flat.closeUndoStep();
            snapshot = buffer.snapshot();
            snapshotText = flat.text();
            break;
        default: {
            const std::u16string text = in.units();
            buffer.reset(text);
            flat.reset(text);
            break;
        }
        }
        check(buffer.text() == flat.text());
        check(buffer.summary() == model::Summarize(flat.text()));
        check(buffer.structureFault().empty());
        check(snapshot.text(0, snapshot.size()) == snapshotText);
        const std::size_t cut = in.below(flat.text().size() + 1);
        check(buffer.summary(cut, flat.text().size()) ==
              model::Summarize(std::u16string_view(flat.text()).substr(cut)));
    }
    return 0;
}
