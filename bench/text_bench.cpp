// What the text storage costs on huge texts: a paste into an empty buffer, the same text read as
// UTF-8 in pieces of 1 MB as another program's transfer brings it, select all + delete, undo, redo,
// a keystroke in the middle, a range's count, and the memory the text holds. Each case
// runs in a process of its own, so its peak memory is its own. Prints a markdown table, and then
// each decoder's speed (decoder_speeds.h); with --decoders, only that.

#include "DecodedPieces.h"
#include "TextBuffer.h"
#include "Utf8Text.h"
#include "decoder_speeds.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using text::EditKind;

// An odd count gives Median one true middle sample: index 1001 / 2 = 500 has 500 samples on either
// side.
constexpr int kKeystrokes = 1001;
constexpr int kRanges = 1001;

// Each instance starts from the same fixed state, so equal arguments to MakeText give equal text
// and RunCase draws its ranges by the same sequence on each run. That keeps rows comparable
// between runs.
class Random {
public:
    std::uint64_t next() {
        m_state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // bound must not be zero, since it is the divisor; the result is in 0 to bound - 1.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t m_state = 42;
};

enum class Letters { Ascii, AsciiAndCyrillic };

// Words of 1 to 10 letters, each of a-z or, with Cyrillic mixed in, half of them of а-я; a line
// break after about every 70 units when inLines is set.
std::u16string MakeText(std::size_t units, bool inLines, Letters letters) {
    Random random;
    std::u16string text;
    // The last pass starts with at most units - 1 units and adds at most 10 letters and a
    // separator, ending at units + 10 or less, so the string never reallocates while it grows.
    text.reserve(units + 16);
    std::size_t lineLength = 0;
    while (text.size() < units) {
        const std::size_t word = 1 + random.below(10);
        // For Ascii the second draw is skipped, so the two letter sets also differ in their word
        // lengths, not only in their letters.
        const bool cyrillic = letters == Letters::AsciiAndCyrillic && random.below(2) != 0;
        for (std::size_t i = 0; i < word; ++i)
            text += cyrillic ? static_cast<char16_t>(u'\u0430' + random.below(32))
                             : static_cast<char16_t>(u'a' + random.below(26));
        lineLength += word + 1;
        // The separator is counted in lineLength, so a finished line is 71 to 81 units long with
        // its break.
        if (inLines && lineLength > 70) {
            text += u'\n';
            lineLength = 0;
        } else {
            text += u' ';
        }
    }
    // Cuts off what the last word overshot, possibly in mid-word. RunCase relies on the length
    // being exactly units.
    text.resize(units);
    return text;
}

// The text's UTF-8; it holds no surrogates.
std::string Utf8Of(const std::u16string &text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // Two bytes carry 5 and 6 bits: U+0430 gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x30 =
            // 0xB0.
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double TimeOnce(const std::function<void()> &work) {
    const auto start = Clock::now();
    work();
    return Milliseconds(Clock::now() - start);
}

// Takes a copy because nth_element reorders it. samples must not be empty.
double Median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// A figure from /proc/self/status in MB.
double StatusMegabytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the match cover the whole field name, not just the start of a longer one.
    // The kernel gives these values in kB, hence the division by 1024; a field that isn't found
    // gives 0.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    return 0;
}

void RunCase(std::size_t megabytes, bool inLines, Letters letters) {
    const double rssBefore = StatusMegabytes("VmRSS");
    // A "megabyte" here is a million UTF-16 units, so the 50 MB case is 100 million bytes as
    // char16_t.
    const std::size_t units = megabytes * 1'000'000;
    text::TextBuffer buffer;
    double paste = 0;
    double utf8 = 0;
    {
        const std::u16string source = MakeText(units, inLines, letters);
        paste = TimeOnce([&] { buffer.replace(0, 0, source, EditKind::Other, {}, {0, units}); });
        // Converted outside the timer, so the UTF-8 figure covers decoding and filling a buffer,
        // but not encoding.
        const std::string bytes = Utf8Of(source);
        constexpr std::size_t kPiece = 1 << 20;
        utf8 = TimeOnce([&] {
            text::Utf8Text read;
            // A piece can end between the two bytes of a Cyrillic letter, so the pieces go to one
            // reader in order and finish() comes after the last.
            for (std::size_t at = 0; at < bytes.size(); at += kPiece)
                read.append(std::string_view(bytes).substr(at, kPiece));
            text::TextBuffer other;
            other.replace(0, 0, read.finish(), EditKind::Other, {}, {0, units});
            if (other.size() != buffer.size())
                std::puts("(UTF-8 read wrong)");
        });
    }
    // Read after the block has released source and bytes, so that these don't count as memory held
    // by buffer. The peak on the next line does include them.
    const double held = StatusMegabytes("VmRSS") - rssBefore;
    const double peak = StatusMegabytes("VmHWM");
    buffer.closeUndoStep();

    std::vector<double> keystrokes;
    for (int i = 0; i < kKeystrokes; ++i) {
        // Each insertion lands right behind the one before, as in continuous typing.
        const std::size_t at = units / 2 + static_cast<std::size_t>(i);
        keystrokes.push_back(TimeOnce([&] {
            buffer.replace(at, at, u"x", EditKind::Typing, {at, at}, {at + 1, at + 1});
        }));
    }
    Random random;
    std::vector<double> ranges;
    // Summing the results gives the timed calls a visible use.
    std::size_t sink = 0;
    for (int i = 0; i < kRanges; ++i) {
        // from is below size, so size - from is at least 1 and a valid bound for the second draw.
        const std::size_t from = random.below(buffer.size());
        const std::size_t to = from + random.below(buffer.size() - from);
        ranges.push_back(TimeOnce([&] { sink += buffer.summary(from, to).codePoints; }));
    }
    const std::size_t size = buffer.size();
    const double erase = TimeOnce([&] {
        buffer.replace(0, size, u"", EditKind::Other, {0, size}, {0, 0});
    });
    // The erase has to be the latest edit here: undo brings the whole text back and redo deletes
    // it again.
    const double undo = TimeOnce([&] { buffer.undo(); });
    const double redo = TimeOnce([&] { buffer.redo(); });

    std::printf("| %zu MB %s%s | %.1f | %.1f | %.3f | %.3f | %.3f | %.4f | %.4f | %.1f | %.1f |\n",
                megabytes, letters == Letters::Ascii ? "" : "ASCII + Cyrillic ",
                inLines ? "in lines" : "one paragraph", paste, utf8, erase, undo, redo,
                Median(keystrokes), Median(ranges), held, peak);
    // The child leaves through _Exit, which doesn't flush stdio, so without this the row could be
    // lost.
    std::fflush(stdout);
    if (sink == 0)
        std::puts("(no text)");
}

} // namespace

int main(int argc, char **argv) {
    // As the program tells the storage, from the cores it may run on (taskset's included), not the
    // machine's.
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        text::DecodedPieces::setUsableCores(unsigned(CPU_COUNT(&cores)));
    if (argc > 1 && std::string(argv[1]) == "--decoders") {
        PrintDecoderSpeeds();
        return 0;
    }
    std::printf("| text | paste ms | UTF-8 in pieces ms | select all + delete ms | undo ms | "
                "redo ms | keystroke ms (median) | range count ms (median) | held MB after paste | "
                "peak MB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    struct Case {
        std::size_t megabytes;
        bool inLines;
        Letters letters;
    };
    for (const Case &run :
         {Case{50, true, Letters::Ascii}, Case{50, false, Letters::Ascii},
          Case{100, true, Letters::Ascii}, Case{100, false, Letters::Ascii},
          Case{50, true, Letters::AsciiAndCyrillic}, Case{100, true, Letters::AsciiAndCyrillic}}) {
        const pid_t child = fork();
        if (child == 0) {
            RunCase(run.megabytes, run.inLines, run.letters);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    PrintDecoderSpeeds();
    return 0;
}
