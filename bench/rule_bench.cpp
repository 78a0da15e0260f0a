// Throughput of the count rule against the physical anchor, a plain pass that only reads the same
// UTF-16 buffer, and of the linear rule against the literal repeated removal. `wc -m` on the same
// text saved as UTF-8 is context only: it also pays for its start-up, the file read and UTF-8
// decoding. Prints markdown tables; the numbers are for people to judge.

#include "../counting/tests/ReferenceRule.h"
#include "CharCount.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Target size in UTF-8 bytes. Build appends whole pieces, so a text ends up slightly larger: with
// the 12-byte "CR LF every 10 chars" piece it stops at 100,000,008 bytes.
constexpr std::size_t kTextBytes = 100'000'000;
// Odd, as is the wc count below, so that Median returns a true middle value: index 3 of 7, or 1 of
// 3.
constexpr int kOurRuns = 7;
constexpr int kWcRuns = 3;

// Deterministic and fast enough to build 100 MB of text in a moment.
class Random {
public:
    // The state advances by an odd constant with unsigned wrap-around, so it passes through all
    // 64-bit values before repeating. The shifts and multiplications then mix high bits into low
    // ones, which matters because Below takes a remainder.
    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to bound - 1, and bound must not be zero. The remainder favours small
    // values by an amount that is negligible for the tiny bounds used here.
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

private:
    // The seed is fixed, so each generator yields the same sequence and the texts are identical
    // from one run of the benchmark to the next.
    std::uint64_t state_ = 42;
};

// Lead byte first, then six bits per continuation byte. U+0430, the first Cyrillic letter used
// below, takes the two-byte branch: 0xC0 | 0x10 gives 0xD0, and 0x80 | 0x30 gives 0xB0.
void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Only for the well-formed UTF-8 built here.
std::u16string ToUtf16(const std::string &utf8) {
    std::u16string out;
    // An upper bound, so the string never reallocates: one to three UTF-8 bytes become one unit,
    // and four bytes become two.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone tells how many continuation bytes follow. A stray continuation byte
        // would be taken for a two-byte lead, hence the need for well-formed input.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The mask strips the length marker: 0x1F, 0x0F or 0x07 for one, two or three further
        // bytes. 0xD0 leaves 0x10, and the following 0xB0 then makes it 0x430.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points past U+FFFF need a surrogate pair: ten high bits in the first unit, ten low
        // bits in the second. U+1F600 becomes 0xD83D 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Words have 2 to 10 letters, each drawn from the contiguous range of code points that starts at
// firstLetter.
void AppendWord(std::string &out, Random &random, char32_t firstLetter, std::size_t letters) {
    const std::size_t length = 2 + random.Below(9);
    for (std::size_t i = 0; i < length; ++i)
        AppendUtf8(out, firstLetter + static_cast<char32_t>(random.Below(letters)));
}

// Each call starts a fresh Random, so a text depends only on its size and piece. The last piece is
// never cut, which keeps a CR LF or a multi-byte letter whole. The piece must append something
// each time, or the loop would not end.
std::string Build(std::size_t bytes, const std::function<void(std::string &, Random &)> &piece) {
    Random random;
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes)
        piece(text, random);
    return text;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes a copy, so sorting leaves the caller's samples in run order. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Volatile, so the store of each pass's result has to happen and the timed work cannot be dropped
// as unused.
std::size_t volatile sink;

double SecondsOf(const std::function<std::size_t()> &pass) {
    const auto start = Clock::now();
    sink = pass();
    return Seconds(Clock::now() - start);
}

struct AgainstRead {
    double readSeconds;
    double ourSeconds;
    double fraction; // our speed as a fraction of the read's
};

// The two passes take turns, so a machine shared with other work slows both alike; the fraction
// is the median of each turn's own.
AgainstRead TimeAgainstRead(const std::function<std::size_t()> &read,
                            const std::function<std::size_t()> &ours) {
    std::vector<double> readSeconds, ourSeconds, fractions;
    for (int run = 0; run < kOurRuns; ++run) {
        readSeconds.push_back(SecondsOf(read));
        ourSeconds.push_back(SecondsOf(ours));
        // Both passes cover the same buffer, so the ratio of speeds is the inverse ratio of times:
        // a read of 10 ms against 40 ms of ours gives 0.25. As a median of ratios it may differ
        // slightly from the ratio of the two medians.
        fractions.push_back(readSeconds.back() / ourSeconds.back());
    }
    return {Median(readSeconds), Median(ourSeconds), Median(fractions)};
}

// The physical anchor, as fast as any count over the buffer could go: every unit read once,
// nothing decided, 32 bytes at a time into two accumulators, with an AVX2 build where the CPU has
// it as the count's own scan has. The folded units go to `sink`, so the compiler must read.
#if defined(__x86_64__) && defined(__linux__)
#define READ_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define READ_CLONES
#endif
[[gnu::noinline]] READ_CLONES std::size_t ReadEveryUnit(std::u16string_view text) {
    using Units = std::uint16_t __attribute__((vector_size(32)));
    constexpr std::size_t kPerVector = sizeof(Units) / sizeof(char16_t);
    const char16_t *const p = text.data();
    const std::size_t n = text.size();
    Units first{};
    Units second{};
    std::size_t j = 0;
    // Each step takes 32 units, 16 per vector. Two independent accumulators let the processor
    // overlap the XORs instead of waiting for one chain.
    for (; j + 2 * kPerVector <= n; j += 2 * kPerVector) {
        Units a;
        Units b;
        // memcpy because the text need not be aligned to 32 bytes; it also avoids aliasing trouble
        // between the two types.
        std::memcpy(&a, p + j, sizeof a);
        std::memcpy(&b, p + j + kPerVector, sizeof b);
        first ^= a;
        second ^= b;
    }
    first ^= second;
    std::uint16_t folded = 0;
    for (std::size_t k = 0; k < kPerVector; ++k)
        folded ^= first[k];
    // The tail of at most 31 units. XOR does not depend on order, so the result equals that of a
    // plain unit-by-unit pass, and an empty text gives 0.
    for (; j < n; ++j)
        folded ^= p[j];
    return folded;
}

// Wall clock of the whole process, as a user running it would see it.
double TimeWc(const std::string &path, std::size_t expectedCount) {
    // The locale makes -m decode UTF-8 and count code points rather than bytes. Reading from
    // standard input makes wc print the number without a file name, which the scan below relies
    // on.
    const std::string command = "LC_ALL=C.UTF-8 wc -m < '" + path + "'";
    std::vector<double> seconds;
    for (int run = 0; run < kWcRuns; ++run) {
        const auto start = Clock::now();
        FILE *pipe = popen(command.c_str(), "r");
        unsigned long long count = 0;
        const bool read = pipe && std::fscanf(pipe, "%llu", &count) == 1;
        // pclose waits for the process to end, so the time taken after it covers the exit too. It
        // runs even if the scan failed, to collect the child.
        const int status = pipe ? pclose(pipe) : -1;
        seconds.push_back(Seconds(Clock::now() - start));
        if (!read || status != 0) {
            std::fprintf(stderr, "rule_bench: running wc failed\n");
            std::exit(1);
        }
        // Equal counts show that the file and the UTF-16 buffer hold the same text; otherwise the
        // speeds would not be comparable.
        if (count != expectedCount) {
            std::fprintf(stderr, "rule_bench: wc -m says %llu, CodePointCount says %zu\n", count,
                         expectedCount);
            std::exit(1);
        }
    }
    return Median(seconds);
}

struct Sample {
    const char *name;
    // Appends one piece of the text; Build repeats it until the size is reached.
    std::function<void(std::string &, Random &)> piece;
};

} // namespace

int main() {
    const std::vector<Sample> samples = {
        {"ASCII words",
         [](std::string &out, Random &random) {
             AppendWord(out, random, U'a', 26);
             out += ' ';
         }},
        {"Cyrillic words",
         [](std::string &out, Random &random) {
             // The 32 consecutive letters from U+0430 to U+044F, two bytes each in UTF-8 and one
             // unit each in UTF-16.
             AppendWord(out, random, U'а', 32);
             out += ' ';
         }},
        {"CR LF every 10 chars",
         [](std::string &out, Random &random) {
             for (int i = 0; i < 10; ++i)
                 out += static_cast<char>('a' + random.Below(26));
             out += "\r\n";
         }},
        {"CR CR LF LF among words",
         [](std::string &out, Random &random) {
             // Three to eight words, then a nested line break: once the inner CR LF is taken out,
             // the outer CR and LF become neighbours.
             const std::size_t words = 3 + random.Below(6);
             for (std::size_t i = 0; i < words; ++i) {
                 AppendWord(out, random, U'a', 26);
                 out += ' ';
             }
             out += "\r\r\n\n";
         }},
    };

    // The process id keeps simultaneous runs apart. All samples reuse this one file, each
    // overwriting the last.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("rule_bench_" + std::to_string(getpid())))
            .string();

    std::printf("## Count rule vs a plain read of the same buffer\n\n");
    std::printf("MB = UTF-8 size; throughput in MB of UTF-8 per second. Ours: CountCharacters on "
                "UTF-16 in memory; read: a pass that only reads the same UTF-16 units; the two "
                "take turns, %d runs each, medians. ours/read is our speed as a fraction of the "
                "read's, the median of each turn's own. "
                "Context only: `wc -m` (LC_ALL=C.UTF-8), wall clock of the whole process on the "
                "file (page-cached), median of %d runs.\n\n",
                kOurRuns, kWcRuns);
    std::printf("| %-24s | %6s | %10s | %10s | %9s | %10s | %8s |\n", "text", "MB", "read MB/s",
                "ours MB/s", "ours/read", "wc MB/s", "ours/wc");
    std::printf("|%s|%s:|%s:|%s:|%s:|%s:|%s:|\n", std::string(26, '-').c_str(),
                std::string(7, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(10, '-').c_str(),
                std::string(11, '-').c_str(), std::string(9, '-').c_str());
    // Shows the header at once even when the output is piped, since building and timing the first
    // sample takes a while.
    std::fflush(stdout);

    for (const Sample &sample : samples) {
        std::u16string utf16;
        double megabytes = 0;
        {
            // The inner scope frees the UTF-8 text before anything is timed; only its size and the
            // UTF-16 copy are needed later.
            const std::string utf8 = Build(kTextBytes, sample.piece);
            megabytes = static_cast<double>(utf8.size()) / 1e6;
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before wc opens it.
            std::ofstream(path, std::ios::binary)
                .write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
            utf16 = ToUtf16(utf8);
        }
        const AgainstRead timed =
            TimeAgainstRead([&] { return ReadEveryUnit(utf16); },
                            [&] { return counting::countCharacters(utf16, false); });
        // Speeds are in UTF-8 megabytes although the pass reads UTF-16. An ASCII letter is one
        // byte there and a Cyrillic one two, so equal speed per unit shows as nearly double for
        // Cyrillic: compare columns within a row, not rows.
        const double ours = megabytes / timed.ourSeconds;
        const double wc = megabytes / TimeWc(path, counting::codePointCount(utf16));
        std::printf("| %-24s | %6.1f | %10.0f | %10.0f | %9.2f | %10.0f | %7.1fx |\n", sample.name,
                    megabytes, megabytes / timed.readSeconds, ours, timed.fraction, wc, ours / wc);
        std::fflush(stdout);
    }
    std::filesystem::remove(path);

    // Small enough for the literal removal to finish in about a second.
    const std::string small = Build(350'000, [](std::string &out, Random &random) {
        // Each piece is 22 bytes, so 15,910 of them give 350,020 bytes.
        for (int i = 0; i < 20; ++i)
            out += static_cast<char>('a' + random.Below(26));
        out += "\r\n";
    });
    const std::u16string smallUtf16 = ToUtf16(small);

    // One linear pass over so small a text is too short to time reliably, so each sample is the
    // average of 200 passes.
    constexpr int kLinearRepeats = 200;
    std::vector<double> linear;
    for (int run = 0; run < kOurRuns; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kLinearRepeats; ++i)
            sink = counting::countCharacters(smallUtf16, false);
        linear.push_back(Seconds(Clock::now() - start) / kLinearRepeats);
    }
    const auto literalStart = Clock::now();
    // Run once, as it is slow enough to time directly. Its outcome also serves as the check below,
    // which stays outside the measured time.
    const reference::Outcome literal = reference::RepeatedRemoval(smallUtf16);
    const double literalSeconds = Seconds(Clock::now() - literalStart);
    // If the two rules count differently, comparing their speeds is meaningless, so the program
    // fails before printing the second table.
    if (reference::countCharacters(literal, false) !=
        counting::countCharacters(smallUtf16, false)) {
        std::fprintf(stderr, "rule_bench: linear and literal rule disagree\n");
        return 1;
    }
    const double linearSeconds = Median(linear);

    std::printf("\n## Linear rule vs literal repeated removal\n\n");
    std::printf("| %-24s | %6s | %11s | %11s | %11s |\n", "text", "KB", "linear ms", "literal ms",
                "literal/lin");
    std::printf("|%s|%s:|%s:|%s:|%s:|\n", std::string(26, '-').c_str(), std::string(7, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str());
    std::printf("| %-24s | %6.0f | %11.4f | %11.1f | %10.0fx |\n", "CR LF every 20 chars",
                static_cast<double>(small.size()) / 1e3, linearSeconds * 1e3, literalSeconds * 1e3,
                literalSeconds / linearSeconds);
    return 0;
}
