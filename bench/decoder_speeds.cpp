/*
 * Times text decoders against a plain copy of the same bytes and prints the results as rows of a
 * markdown table. Each group of rows makes its input before the clock starts and puts the copy
 * first, because the copy's speed is the base of the last column. A row usually goes through
 * PiecesRow, which feeds the input to a fresh decoder inside SpeedOf; the rows that build leaves
 * call SpeedOf themselves, since they have a finishing step after the last piece. What the
 * decoders return is added to one volatile total.
 */
#include "decoder_speeds.h"

#include "CodePageText.h"
#include "CodePages.h"
#include "DecodedPieces.h"
#include "Utf16Decode.h"
#include "Utf8Decode.h"
#include "Utf8Stream.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// As a transfer brings a text: pieces of a quarter of a megabyte, each decoded into the same
// buffer, which stays in the cache while the text itself comes from memory.
constexpr std::size_t kPiece = std::size_t(256) << 10;
constexpr std::size_t kTextBytes = std::size_t(64) << 20;
constexpr int kRuns = 9;

// A small generator with a fixed seed, so that each benchmark run decodes the same text.
class Random {
public:
    std::uint32_t below(std::uint32_t bound) {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 31 bits: the low bits of such a generator repeat after short
        // periods. The bound must not be zero.
        return std::uint32_t(m_state >> 33) % bound;
    }

private:
    std::uint64_t m_state = 7;
};

enum class Script { Latin, Cyrillic, Mixed };

// Words of 1 to 10 letters in lines of about 70, in Latin, Cyrillic or half of each by word;
// UTF-16, of about the given number of UTF-8 bytes.
std::u16string MakeWords(Script script, std::size_t utf8Bytes) {
    Random random;
    std::u16string text;
    std::size_t bytes = 0;
    std::size_t line = 0;
    while (bytes < utf8Bytes) {
        const std::uint32_t word = 1 + random.below(10);
        // Only Mixed draws a number here, so Latin and Cyrillic texts get the same sequence of
        // word lengths.
        const bool cyrillic =
            script == Script::Cyrillic || (script == Script::Mixed && random.below(2) != 0);
        // The 32 Cyrillic letters run from U+0430 to U+044F, without ё, and each takes two bytes
        // of UTF-8.
        for (std::uint32_t i = 0; i < word; ++i)
            text +=
                cyrillic ? char16_t(u'а' + random.below(32)) : char16_t(u'a' + random.below(26));
        // Counts the bytes UTF-8 would take, separator included: a word of five letters adds 11 in
        // Cyrillic and 6 in Latin. The last word may pass the goal by up to 20 bytes.
        bytes += cyrillic ? 2 * word + 1 : word + 1;
        line += word + 1;
        // The word that takes the line past 70 ends it, so a full line has 71 to 81 units with its
        // break.
        text += line > 70 ? u'\n' : u' ';
        if (line > 70)
            line = 0;
    }
    return text;
}

// The best of the runs, in MB/s of the input's bytes.
double SpeedOf(std::size_t bytes, const std::function<void()> &work) {
    // The fastest run is the one least disturbed by the rest of the system; a mean would mix that
    // noise in.
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, double(bytes) / seconds / 1e6);
    }
    return best;
}

// The input in pieces, each given to take.
void InPieces(const std::string &bytes,
              const std::function<void(const char *, std::size_t)> &take) {
    // The last piece may be shorter, and a cut may fall inside a character of several bytes.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        take(bytes.data() + at, std::min(kPiece, bytes.size() - at));
}

struct Row {
    const char *what;
    double speed;
};

void PrintRows(const char *text, std::size_t bytes, const std::vector<Row> &rows) {
    // The first row must be the copy, and the list must not be empty: every ratio is taken against
    // it.
    const double copy = rows.front().speed;
    for (const Row &row : rows)
        std::printf("| %s | %.0f | %s | %.0f | %.2f |\n", text, double(bytes) / 1e6, row.what,
                    row.speed, row.speed / copy);
    std::fflush(stdout);
}

volatile std::size_t g_sink = 0;

// A row timing a decoder on each piece of the bytes in turn; makeDecode makes a fresh one for each
// run, which returns a figure of what it made, kept so that nothing is optimised away.
template <typename MakeDecode>
Row PiecesRow(const char *what, const std::string &bytes, MakeDecode makeDecode) {
    return {what, SpeedOf(bytes.size(), [&] {
                // Made inside the timed work, so each run starts with clean decoder state and pays
                // for the decoder's construction too.
                auto decode = makeDecode();
                InPieces(bytes, [&](const char *piece, std::size_t size) {
                    g_sink = g_sink + decode(reinterpret_cast<const unsigned char *>(piece), size);
                });
            })};
}

// The bytes copied to units, each piece into the same place: the floor of any decoder.
Row CopyRow(const std::string &bytes, char16_t *units) {
    return PiecesRow("memcpy of the bytes", bytes, [&] {
        return [units](const unsigned char *piece, std::size_t size) {
            // The units must have room for a whole piece of bytes. The unit read back lies in the
            // middle of what was copied, which makes the copy's result used.
            std::memcpy(units, piece, size);
            return std::size_t(units[size / 4]);
        };
    });
}

// Qt's decoder, a QString made of each piece as a program's own code would make it.
template <typename Encoding>
Row QtRow(const char *what, const std::string &bytes, Encoding encoding) {
    return PiecesRow(what, bytes, [&] {
        // The decoder is held by pointer because decode() changes it while this lambda's call
        // operator is const. Its state lasts from piece to piece, so a character cut between two
        // pieces is still joined.
        return [decoder = std::make_shared<QStringDecoder>(encoding)](const unsigned char *piece,
                                                                      std::size_t size) {
            const QByteArrayView view(reinterpret_cast<const char *>(piece), qsizetype(size));
            // decode() returns only a proxy; the decoding happens when the QString is built from
            // it, and the string's allocation is timed as well.
            return std::size_t(QString(decoder->decode(view)).size());
        };
    });
}

void Utf8Rows(const char *name, Script script) {
    const QByteArray utf8 = QString::fromStdU16String(MakeWords(script, kTextBytes)).toUtf8();
    const std::string bytes(utf8.constData(), std::size_t(utf8.size()));
    // ASCII gives one unit for each byte, the most UTF-8 can give, so a piece needs kPiece units;
    // 64 are spare.
    auto units = std::make_unique<char16_t[]>(kPiece + 64);
    std::vector<Row> rows{CopyRow(bytes, units.get())};
    // Keeps no state between pieces: a character cut at a piece's end is not joined with its rest.
    rows.push_back(PiecesRow("QString::fromUtf8", bytes, [] {
        return [](const unsigned char *piece, std::size_t size) {
            return std::size_t(
                QString::fromUtf8(reinterpret_cast<const char *>(piece), qsizetype(size)).size());
        };
    }));
    const struct {
        text::Utf8Blocks blocks;
        const char *what;
    } ways[] = {{text::Utf8Blocks::None, "decodeUtf8, a sequence at a time"},
                {text::Utf8Blocks::Sixteen, "decodeUtf8, 16 bytes at a time (SSSE3)"},
                {text::Utf8Blocks::ThirtyTwo, "decodeUtf8, 32 bytes at a time (AVX-512)"}};
    for (const auto &way : ways) {
        // Relies on the enumerators being declared from narrowest to widest. A machine with a
        // smaller widest block gets fewer rows.
        if (way.blocks > text::widestUtf8Blocks())
            continue;
        rows.push_back(PiecesRow(way.what, bytes, [&] {
            // The two flags live in the lambda and pass from one piece to the next; the next run
            // gets new ones.
            return [&, afterCr = false, malformed = false](const unsigned char *piece,
                                                           std::size_t size) mutable {
                char16_t *out = units.get();
                text::decodeUtf8With(way.blocks, piece, piece + size, out, afterCr, malformed);
                return std::size_t(out - units.get());
            };
        }));
    }
    // The stream is built, fed, finished and its leaves gathered within the timed work, so this
    // speed covers more than the decoding alone.
    rows.push_back({"decoded into leaves, with their sums", SpeedOf(bytes.size(), [&] {
                        text::Utf8Stream stream(text::TextBuffer::kDefaultMaxLeafUnits);
                        InPieces(bytes, [&](const char *piece, std::size_t size) {
                            stream.decode({piece, size});
                        });
                        stream.finish();
                        g_sink = g_sink + stream.leaves().finish().size();
                    })});
    PrintRows(name, bytes.size(), rows);
}

void CodePageRows() {
    QStringEncoder encoder("windows-1251");
    // Words mixed by half average 9.25 bytes of UTF-8 for 6.5 characters, separator included, so
    // 48 MiB of UTF-8 becomes about 35 MB at one byte a character.
    const QByteArray encoded =
        encoder.encode(QString::fromStdU16String(MakeWords(Script::Mixed, kTextBytes * 3 / 4)));
    const std::string bytes(encoded.constData(), std::size_t(encoded.size()));
    auto units = std::make_unique<char16_t[]>(kPiece);
    std::vector<Row> rows{CopyRow(bytes, units.get()),
                          QtRow("QStringDecoder(\"windows-1251\")", bytes, "windows-1251")};
    rows.push_back(PiecesRow("decodeCodePage", bytes, [&] {
        return [&](const unsigned char *piece, std::size_t size) {
            // The decoder returns the end of what it wrote; less the buffer's start, that is the
            // number of units.
            return std::size_t(text::decodeCodePage(text::CodePage::Windows1251, piece,
                                                    piece + size, units.get()) -
                               units.get());
        };
    }));
    rows.push_back({"decoded into leaves, with their sums", SpeedOf(bytes.size(), [&] {
                        text::CodePageText text(text::CodePage::Windows1251);
                        InPieces(bytes, [&](const char *piece, std::size_t size) {
                            text.append({piece, size});
                        });
                        g_sink = g_sink + text.finish().size();
                    })});
    PrintRows("mixed, Windows-1251", bytes.size(), rows);
}

void Utf16Rows() {
    const std::u16string words = MakeWords(Script::Mixed, kTextBytes);
    std::string bytes(words.size() * 2, '\0');
    for (std::size_t i = 0; i < words.size(); ++i) {
        // High byte first, whatever the machine's own order: U+0430 is stored as 04 30.
        bytes[2 * i] = char(words[i] >> 8);
        bytes[2 * i + 1] = char(words[i] & 0xFF);
    }
    // Half as many units as a piece has bytes, which is exactly what both the copy and the decoder
    // fill.
    auto units = std::make_unique<char16_t[]>(kPiece / 2);
    std::vector<Row> rows{CopyRow(bytes, units.get()),
                          QtRow("QStringDecoder(Utf16BE)", bytes, QStringDecoder::Utf16BE)};
    rows.push_back(PiecesRow("decodeUtf16, big-endian", bytes, [&] {
        return [&](const unsigned char *piece, std::size_t size) {
            // Halving loses nothing: kPiece and the whole input are even, so no unit is split
            // between pieces.
            return std::size_t(
                text::decodeUtf16(text::ByteOrder::BigEndian, piece, size / 2, units.get()) -
                units.get());
        };
    }));
    PrintRows("mixed, UTF-16BE", bytes.size(), rows);
}

} // namespace

void PrintDecoderSpeeds() {
    // One core: the pieces a thread beside the reader would take are decoded as they are added.
    text::DecodedPieces::setUsableCores(1);
    // The heading's five columns must match the row format in PrintRows.
    std::printf("\n| text | MB | decoder | MB/s | against memcpy |\n|---|---|---|---|---|\n");
    Utf8Rows("Latin, UTF-8", Script::Latin);
    Utf8Rows("Cyrillic, UTF-8", Script::Cyrillic);
    Utf8Rows("mixed, UTF-8", Script::Mixed);
    CodePageRows();
    Utf16Rows();
}
