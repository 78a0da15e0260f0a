/*
 * Checks the counting functions in two ways: against tables of hand-worked texts, and against a
 * slow literal implementation of the rule on thousands of random texts. Qt Test calls each _data
 * slot first to fill the rows, then runs the slot of the same name once per row, which fetches the
 * columns by name. The random test has no table; it builds its texts from consecutive seeds and
 * stops at the first mismatch. Failing texts are printed in escaped form, as they are mostly
 * control characters and lone surrogates.
 */
#include "CharCount.h"
#include "ReferenceRule.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

std::string Escaped(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\n') {
            // A real backslash is doubled below, so the output can't confuse it with the start of
            // an escape.
            out += "\\n";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Backslash, u, four hex digits and the closing null take 7 bytes; a UTF-16 unit never
            // needs more than four digits.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

std::u16string Repeat(std::u16string_view piece, std::size_t times) {
    std::u16string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

namespace QTest {
// QCOMPARE calls this to show differing strings. Qt Test frees the result with delete[], so it
// must come from qstrdup and not point into the temporary string.
template <> char *toString(const std::u16string &text) {
    return qstrdup(('"' + Escaped(text) + '"').c_str());
}
} // namespace QTest

class CharCountTest : public QObject {
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void strip_data();
    void strip();
    void matchesRepeatedRemoval();
    void spacesAndWords_data();
    void spacesAndWords();
};

// In each row off is codePoints - 2 * lineBreaks and on is codePoints - lineBreaks: "two line
// breaks in a row" has 6 and 2, giving 2 and 4.
void CharCountTest::counts_data() {
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<std::size_t>("codePoints");
    QTest::addColumn<std::size_t>("lineBreaks");
    QTest::addColumn<std::size_t>("off");
    QTest::addColumn<std::size_t>("on");

    // Taking text as std::u16string matters: the value streamed into a row must have exactly the
    // column's type, which a bare literal would not.
    const auto row = [](const char *name, std::u16string text, std::size_t codePoints,
                        std::size_t lineBreaks, std::size_t off, std::size_t on) {
        QTest::newRow(name) << text << codePoints << lineBreaks << off << on;
    };
    row("empty text", u"", 0, 0, 0, 0);
    row("plain letters", u"abc", 3, 0, 3, 3);
    row("line break inside text", u"ab\r\nc", 5, 1, 3, 4);
    row("line break alone", u"\r\n", 2, 1, 0, 1);
    row("two line breaks in a row", u"a\r\n\r\nb", 6, 2, 2, 4);
    row("trailing line break", u"a\r\n", 3, 1, 1, 2);
    // The inner CR LF goes first, and the outer CR and LF then meet and form the second pair.
    row("removal brings CR LF together", u"\r\r\n\n", 4, 2, 0, 2);
    row("lone CR counts one", u"\r", 1, 0, 1, 1);
    row("lone LF counts one", u"\n", 1, 0, 1, 1);
    row("LF CR is no line break", u"\n\r", 2, 0, 2, 2);
    row("letter between CR and LF", u"\ra\n", 3, 0, 3, 3);
    // The first LF uses up the only CR, so the second LF stays as a character.
    row("second LF after one CR", u"\r\n\n", 3, 1, 1, 2);
    // Open CRs go 1, 2, then 1 at the LF, 2 at the next CR, then 1 and 0 at the last two LFs:
    // three breaks, with only x and y left.
    row("nested and side by side", u"x\r\r\n\r\n\ny", 8, 3, 2, 5);
    row("Cyrillic letter counts one", u"ж", 1, 0, 1, 1);
    row("emoji counts one", u"😀", 1, 0, 1, 1);
    row("lone high surrogate counts one", u"a\xD83D", 2, 0, 2, 2);
    row("lone low surrogate counts one", u"\xDE00z", 2, 0, 2, 2);
    row("low before high counts two", u"\xDE00\xD83D", 2, 0, 2, 2);
    // Code points are those of the text before removal, so the halves count 4 - 2 = 2 although
    // stripping makes them neighbours.
    row("surrogates split by a line break count two", u"\xD83D\r\n\xDE00", 4, 1, 2, 3);
    // Long texts, which are counted in bulk rather than unit by unit.
    row("nested run among many letters", Repeat(u"x", 1000) + u"\r\r\n\n" + Repeat(u"x", 1000),
        2004, 2, 2000, 2002);
    // Three units per repeat don't divide the scan's 128-unit block, so some pairs straddle a
    // block edge: the low half at unit 131 starts a block while its high half ends the one before.
    row("emoji pairs throughout a long text", Repeat(u"a😀", 1000), 2000, 0, 2000, 2000);
    // The letter blocks every pair: no CR before it is open for the LFs after it.
    row("letter in the middle of a long run", Repeat(u"\r", 500) + u"x" + Repeat(u"\n", 500), 1001,
        0, 1001, 1001);
    // From the second LF on, the answer depends on CRs far back, beyond what the scan can see near
    // the LF. It also shows up a lookup that walks the run again for each LF, as that would be
    // quadratic.
    row("deeply nested run", Repeat(u"\r", 100000) + Repeat(u"\n", 100000), 200000, 100000, 0,
        100000);
}

void CharCountTest::counts() {
    QFETCH(std::u16string, text);
    QFETCH(std::size_t, codePoints);
    QFETCH(std::size_t, lineBreaks);
    QFETCH(std::size_t, off);
    QFETCH(std::size_t, on);

    QCOMPARE(counting::codePointCount(text), codePoints);
    QCOMPARE(counting::CountLineBreaks(text), lineBreaks);
    QCOMPARE(counting::countCharacters(text, false), off);
    QCOMPARE(counting::countCharacters(text, true), on);

    // tally is a separate instantiation of the scan that looks for breaks and pairs together, so
    // the single counts above don't cover it.
    const counting::TextTally tally = counting::tally(text);
    QCOMPARE(tally.codePoints, codePoints);
    QCOMPARE(tally.lineBreaks, lineBreaks);
    QCOMPARE(counting::countCharacters(tally, false), off);
    QCOMPARE(counting::countCharacters(tally, true), on);
}

void CharCountTest::strip_data() {
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<std::u16string>("stripped");

    QTest::newRow("no line break") << std::u16string(u"abc") << std::u16string(u"abc");
    QTest::newRow("line break inside text") << std::u16string(u"ab\r\nc") << std::u16string(u"abc");
    QTest::newRow("removal brings CR LF together")
        << std::u16string(u"\r\r\n\n") << std::u16string();
    QTest::newRow("one CR left over") << std::u16string(u"\r\r\n") << std::u16string(u"\r");
    QTest::newRow("LF CR kept") << std::u16string(u"\n\r") << std::u16string(u"\n\r");
    QTest::newRow("letter between CR and LF")
        << std::u16string(u"\ra\n") << std::u16string(u"\ra\n");
    // The result holds a valid pair, one code point by itself, whereas countCharacters still gives
    // 2 for the original text.
    QTest::newRow("surrogates brought together")
        << std::u16string(u"\xD83D\r\n\xDE00") << std::u16string(u"\xD83D\xDE00");
}

void CharCountTest::strip() {
    QFETCH(std::u16string, text);
    QFETCH(std::u16string, stripped);

    QCOMPARE(counting::StripLineBreaks(text), stripped);
}

// Random texts, heavy in CR and LF and in runs of them, long enough to cross the scan's blocks.
void CharCountTest::matchesRepeatedRemoval() {
    // Text t uses baseSeed + t, and a failure prints that sum. Setting CHARCOUNT_TEST_SEED to the
    // printed seed makes the failing text the first one, provided the standard library is the
    // same, since its distributions are not standardised bit for bit.
    std::uint64_t baseSeed = 20240611;
    if (const char *seed = std::getenv("CHARCOUNT_TEST_SEED"))
        baseSeed = std::strtoull(seed, nullptr, 10);

    constexpr int kTexts = 4000;
    for (int t = 0; t < kTexts; ++t) {
        const std::uint64_t seed = baseSeed + static_cast<std::uint64_t>(t);
        std::mt19937_64 random(seed);
        // Up to 300 units reaches the scan's unit-by-unit start, up to two full blocks and the
        // tail; 0 covers the empty text.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 300)(random);
        // Drawn per text, so that some are mostly letters and others almost one long run of CRs
        // and LFs.
        const double breakShare = std::uniform_real_distribution<double>(0.05, 0.98)(random);
        std::bernoulli_distribution isBreakUnit(breakShare);
        std::uniform_int_distribution<int> pick(0, 7);

        std::u16string text;
        while (text.size() < length) {
            if (isBreakUnit(random)) {
                text += random() % 2 ? u'\r' : u'\n';
                continue;
            }
            switch (pick(random)) {
            case 0:
            case 1:
            case 2:
                text += static_cast<char16_t>(u'a' + random() % 26);
                break;
            case 3:
            case 4:
                text += static_cast<char16_t>(u'а' + random() % 32);
                break;
            case 5:
                // Adds two units, so a text can end up one longer than length.
                text += u"😀";
                break;
            case 6:
                // A high half from here can be followed by a low half from the default case; the
                // two then form a valid pair, and both sides must count it as one.
                text += static_cast<char16_t>(0xD800 + random() % 0x400);
                break;
            default:
                text += static_cast<char16_t>(0xDC00 + random() % 0x400);
                break;
            }
        }

        const reference::Outcome expected = reference::RepeatedRemoval(text);
        const counting::TextTally tally = counting::tally(text);
        const char *wrong = nullptr;
        if (counting::StripLineBreaks(text) != expected.stripped)
            wrong = "StripLineBreaks";
        else if (counting::CountLineBreaks(text) != expected.lineBreaks)
            wrong = "CountLineBreaks";
        else if (counting::codePointCount(text) != expected.codePoints)
            wrong = "CodePointCount";
        else if (tally.codePoints != expected.codePoints || tally.lineBreaks != expected.lineBreaks)
            wrong = "Tally";
        else if (counting::countCharacters(text, false) !=
                 reference::countCharacters(expected, false))
            wrong = "CountCharacters off";
        else if (counting::countCharacters(text, true) !=
                 reference::countCharacters(expected, true))
            wrong = "CountCharacters on";
        // QFAIL returns from the slot, so only the first differing text is reported.
        if (wrong) {
            const std::string message = std::string(wrong) + " differs, seed " +
                                        std::to_string(seed) + ", text \"" + Escaped(text) + '"';
            QFAIL(message.c_str());
        }
    }
}

void CharCountTest::spacesAndWords_data() {
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<std::size_t>("nonSpace");
    QTest::addColumn<std::size_t>("words");

    const auto row = [](const char *name, std::u16string text, std::size_t nonSpace,
                        std::size_t words) { QTest::newRow(name) << text << nonSpace << words; };
    row("empty", u"", 0, 0);
    row("spaces only", u"  \t \r\n ", 0, 0);
    row("words between spaces", u" one  two\tthree ", 11, 3);
    row("line break parts words", u"a\r\nb", 2, 2);
    row("no-break and wide spaces", u"a\u00A0b\u2003c\u3000d\u202Fe\u205Ff\u1680g", 7, 7);
    row("next line, separators", u"a\u0085b\u2028c\u2029d", 4, 4);
    // U+200B lacks the White_Space property, so it counts as a character and doesn't part words.
    row("zero-width space joins", u"a\u200Bb", 3, 1);
    // U+200A is the last of the range of spaces from U+2000, and U+200B just after it is not one:
    // a, b, U+200B and c count, in two words.
    row("hair space and the one after it", u"a\u200Ab\u200Bc", 4, 2);
    // The skin tone modifier is a code point of its own, so the second word counts 2.
    row("emoji is one character", u"\U0001F44D \U0001F44D\U0001F3FD", 3, 2);
    row("lone surrogates count one each", u"\xD83D \xDE00", 2, 2);
    row("Cyrillic", u"Привет, мир!", 11, 2);
}

void CharCountTest::spacesAndWords() {
    QFETCH(std::u16string, text);
    QFETCH(std::size_t, nonSpace);
    QFETCH(std::size_t, words);

    QCOMPARE(counting::nonSpaceCount(text), nonSpace);
    QCOMPARE(counting::wordCount(text), words);
}

// Runs without an application object, which these tests don't need. The moc output is included
// below because the Q_OBJECT class is defined in this .cpp.
QTEST_APPLESS_MAIN(CharCountTest)
#include "CharCountTest.moc"
