/*
 * Tests the text buffer in two ways: tables of small cases with known results, and a long random
 * run against a plain model. The fixed cases cover line break normalising, undo grouping, the undo
 * budget, reads past the end, and counts where a pair or a word lies across leaves. In the random
 * run a seeded source picks an action, the buffer and the model both carry it out, and Mismatch()
 * compares them before the next step. Random draws come from that one source, so their order is
 * part of what a seed means.
 */
#include "TextBuffer.h"
#include "CharCount.h"
#include "FlatModel.h"
#include "Rope.h"
#include "Utf8Text.h"

#include <QTest>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using text::EditKind;
using text::Selection;
using text::TextBuffer;

namespace {

std::string Escaped(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            // Six characters and the closing NUL need seven bytes; a 16-bit unit has at most four
            // hex digits, so eight are enough.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// One edit of an undo grouping case.
struct Edit {
    EditKind kind;
    // The edit replaces the units in [from, to), counted in the text as it is just before this
    // edit, not in the start text.
    std::size_t from;
    std::size_t to;
    std::u16string text;
};
Edit Typed(std::size_t at, std::u16string text) {
    return {EditKind::Typing, at, at, std::move(text)};
}
// Removes the unit before at, so at must be 1 or more: Backspace(4) on "abcd" removes [3, 4), the
// "d". With 0 the unsigned subtraction would wrap.
Edit Backspace(std::size_t at) {
    return {EditKind::DeleteBackward, at - 1, at, {}};
}
Edit Delete(std::size_t at) {
    return {EditKind::DeleteForward, at, at + 1, {}};
}
Edit Other(std::size_t from, std::size_t to, std::u16string text) {
    return {EditKind::Other, from, to, std::move(text)};
}
// closeUndoStep() between two edits.
const Edit kClose{EditKind::Other, 0, 0, u"<close>"};

} // namespace

namespace QTest {
// QCOMPARE calls this to print both values when they differ. Qt Test frees the result with
// delete[], which is why it is made by qstrdup(). The specialisation has to stand before the first
// QCOMPARE of such strings.
template <> char *toString(const std::u16string &text) {
    return qstrdup(('"' + Escaped(text) + '"').c_str());
}
} // namespace QTest

// Lets the data tables carry these vectors as columns that QFETCH can read back. The macro has to
// be used outside any namespace.
Q_DECLARE_METATYPE(std::vector<Edit>)
Q_DECLARE_METATYPE(std::vector<std::u16string>)

class TextBufferTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot
    // of the same name without the ending, which then runs once for each row.
    void normalized_data();
    void normalized();
    void undoGrouping_data();
    void undoGrouping();
    void undoOfHugeEditSharesTheText();
    void readingPastTheEnd();
    void undoKeepsToItsBudget();
    void surrogatesMeetAcrossLeaves();
    void wordsMeetAcrossLeaves();
    void leafWindows_data();
    void leafWindows();
    void matchesFlatModel_data();
    void matchesFlatModel();
};

// Pairs an input with the text that must be stored for it. CR LF, lone CR, U+2028 and U+2029 each
// become one LF; the other characters tried here stay as they are.
void TextBufferTest::normalized_data() {
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<std::u16string>("stored");

    const auto row = [](const char *name, std::u16string text, std::u16string stored) {
        QTest::newRow(name) << text << stored;
    };
    row("empty text", u"", u"");
    row("CR LF is one break", u"a\r\nb", u"a\nb");
    row("lone CR is a break", u"a\rb", u"a\nb");
    row("LF is a break", u"a\nb", u"a\nb");
    row("line separator is a break", u"a\u2028b", u"a\nb");
    row("paragraph separator is a break", u"a\u2029b", u"a\nb");
    // Only CR followed by LF is a pair. Here the CR comes second, so both units count as breaks.
    row("LF CR is two breaks", u"\n\r", u"\n\n");
    // Read from the left: a lone CR, then CR LF as a pair, then a lone LF, so four units become
    // three.
    row("CR CR LF LF is three breaks", u"\r\r\n\n", u"\n\n\n");
    row("CR at the end", u"ab\r", u"ab\n");
    row("CR LF at the start", u"\r\nab", u"\nab");
    row("CR then separator", u"\r\u2028", u"\n\n");
    row("noncharacters stay", u"\uFDD0\uFDD1", u"\uFDD0\uFDD1");
    // The length is given because a string built from the bare literal would end at the NUL.
    row("NUL stays", std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3));
    row("other controls stay", u"\t\v\f\u0085\u001C", u"\t\v\f\u0085\u001C");
    // The CR between the two lone halves becomes LF and is not dropped, so the halves do not meet
    // and form a pair.
    row("surrogates stay", u"\U0001F600\xD800\r\xDC00", u"\U0001F600\xD800\n\xDC00");
}

void TextBufferTest::normalized() {
    QFETCH(std::u16string, text);
    QFETCH(std::u16string, stored);
    QCOMPARE(text::normalized(text), stored);

    // Stored as normalised, whether a whole text or inserted into another.
    TextBuffer buffer;
    // Both ways in must normalise: reset() with a whole text, and replace() below with the same
    // text appended. The seam must not merge breaks either: "\n\r" put in twice has to give four
    // LF.
    buffer.reset(text);
    QCOMPARE(buffer.text(), stored);
    buffer.replace(buffer.size(), buffer.size(), text, EditKind::Other, {}, {});
    QCOMPARE(buffer.text(), stored + stored);
}

// The number of entries in undone is also the number of steps expected, as the test requires that
// nothing is left to undo after the last one.
void TextBufferTest::undoGrouping_data() {
    QTest::addColumn<std::u16string>("start");
    QTest::addColumn<std::vector<Edit>>("edits");
    QTest::addColumn<std::vector<std::u16string>>("undone"); // the text after each undo

    const auto row = [](const char *name, std::u16string start, std::vector<Edit> edits,
                        std::vector<std::u16string> undone) {
        QTest::newRow(name) << start << edits << undone;
    };
    row("typing on at the end is one step", u"", {Typed(0, u"a"), Typed(1, u"b"), Typed(2, u"c")},
        {u""});
    // Typing "a" at 0 leaves the caret at 1, so "b" at 0 does not go on from there. The text is
    // "ba", and one undo gives "a".
    row("typing elsewhere starts a step", u"", {Typed(0, u"a"), Typed(0, u"b")}, {u"a", u""});
    row("Backspace on to the left is one step", u"abcd", {Backspace(4), Backspace(3), Backspace(2)},
        {u"abcd"});
    // The position stays at 1 while the text moves up: "b", "c" and "d" go in turn and leave "ae".
    row("Delete on in place is one step", u"abcde", {Delete(1), Delete(1), Delete(1)}, {u"abcde"});
    // After removing "d" at 4, going on would mean Backspace(3). Backspace(2) removes "b" instead
    // and so starts a second step.
    row("Backspace elsewhere starts a step", u"abcd", {Backspace(4), Backspace(2)},
        {u"abc", u"abcd"});
    row("closing the step splits typing", u"", {Typed(0, u"a"), kClose, Typed(1, u"b")},
        {u"a", u""});
    row("another kind starts a step", u"", {Typed(0, u"a"), Typed(1, u"b"), Backspace(2)},
        {u"ab", u""});
    // Position 1 is just where the Backspace ended, so only the change of kind separates the two
    // steps.
    row("Backspace then typing are two steps", u"ab", {Backspace(2), Typed(1, u"c")},
        {u"a", u"ab"});
    row("other edits never join", u"", {Other(0, 0, u"a"), Other(1, 1, u"b")}, {u"a", u""});
    // "abc" becomes "zbc", then "zybc". The "z" replaces a unit and so opens a new step, yet the
    // "y" typed right after it joins that step: the first undo takes both back.
    row("typing over a selection starts a step", u"ab",
        {Typed(2, u"c"), {EditKind::Typing, 0, 1, u"z"}, Typed(1, u"y")}, {u"abc", u"ab"});
    // Three units are typed but "a\n" is stored, which is two. Typing at 2 therefore goes on from
    // the end of the first edit, and one undo removes both.
    row("typed line breaks join as stored", u"", {Typed(0, u"a\r\n"), Typed(2, u"b")}, {u""});
}

void TextBufferTest::undoGrouping() {
    QFETCH(std::u16string, start);
    QFETCH(std::vector<Edit>, edits);
    QFETCH(std::vector<std::u16string>, undone);

    TextBuffer buffer;
    // The start text must not count as a step itself, or canUndo() would still be true after the
    // last expected undo.
    buffer.reset(start);
    for (const Edit &edit : edits) {
        // The marker is known by its text alone, so a row cannot use "<close>" as text to insert.
        if (edit.text == kClose.text)
            buffer.closeUndoStep();
        else
            buffer.replace(edit.from, edit.to, edit.text, edit.kind, {}, {});
    }
    const std::u16string edited = buffer.text();
    // Takes back one step at a time, which shows where each step begins and not just that the
    // start text returns.
    for (const std::u16string &expected : undone) {
        QVERIFY(buffer.undo());
        QCOMPARE(buffer.text(), expected);
    }
    QVERIFY(!buffer.canUndo());
    // The loop has no body because redo() does the work in the condition; it gives a false result
    // once nothing is left. All steps redone together must lead back to the edited text.
    while (buffer.redo()) {
    }
    QCOMPARE(buffer.text(), edited);
}

void TextBufferTest::undoOfHugeEditSharesTheText() {
    // 8 M units: undo and redo give the old text back whole, however often (that they share it
    // rather than copy it shows in the benchmark's undo and redo times).
    const std::u16string big(std::size_t{1} << 23, u'x');
    TextBuffer buffer;
    buffer.replace(0, 0, big, EditKind::Other, {}, {0, big.size()});
    buffer.replace(0, buffer.size(), u"", EditKind::Other, {0, big.size()}, {});
    // Each round takes back the delete and then the paste, and redoes them in the opposite order,
    // so it ends with the empty text it began with. Both steps must fit the default undo budget
    // for this to work.
    for (int i = 0; i < 100; ++i) {
        QVERIFY(buffer.undo());
        QVERIFY(buffer.undo());
        QVERIFY(buffer.redo());
        QVERIFY(buffer.redo());
    }
    QVERIFY(buffer.empty());
    QVERIFY(buffer.undo());
    // One undo brings back the deleted text: a single word of 8,388,608 units without breaks or
    // white space.
    QCOMPARE(buffer.summary(), (text::Summary{big.size(), big.size(), 0, 0, 1}));
}

void TextBufferTest::undoKeepsToItsBudget() {
    // Paste, select all and delete, undo, again and again: the steps that carry the most text go
    // first, the text itself never.
    TextBuffer buffer;
    buffer.setUndoBudget(25'000);
    const std::u16string pasted(10'000, u'x');
    for (int cycle = 0; cycle < 10; ++cycle) {
        // The paste is a new edit made while the undone delete waits for redo. Each cycle leaves
        // 10,000 more units in the text, so the last delete takes out 100,000.
        buffer.replace(buffer.size(), buffer.size(), pasted, EditKind::Other, {}, {});
        const std::size_t size = buffer.size();
        buffer.replace(0, size, u"", EditKind::Other, {}, {});
        QVERIFY(buffer.undo());
        QCOMPARE(buffer.size(), size);
    }
    // The delete outweighs the budget alone: it is all that is kept, and it was just undone.
    QCOMPARE(buffer.size(), std::size_t{100'000});
    QVERIFY(!buffer.canUndo());
    // The delete is four times the budget, yet it must still redo and undo, as it is the only step
    // left.
    QVERIFY(buffer.redo());
    QVERIFY(buffer.empty());
    QVERIFY(buffer.undo());
    QCOMPARE(buffer.size(), std::size_t{100'000});

    // Steps within the budget stay, the oldest beyond it go.
    TextBuffer pastes;
    pastes.setUndoBudget(25'000);
    for (int i = 0; i < 10; ++i)
        pastes.replace(pastes.size(), pastes.size(), pasted, EditKind::Other, {}, {});
    // Two pastes of 10,000 units fit into 25,000 and a third does not. So two undos take the text
    // from 100,000 to 80,000 units, and the third finds nothing.
    QVERIFY(pastes.undo());
    QVERIFY(pastes.undo());
    QVERIFY(!pastes.undo());
    QCOMPARE(pastes.size(), std::size_t{80'000});
    // A step larger than the whole budget still undoes once.
    TextBuffer big;
    big.setUndoBudget(100);
    big.replace(0, 0, pasted, EditKind::Other, {}, {});
    QVERIFY(big.undo());
    QVERIFY(big.empty());
    QVERIFY(big.redo());
    QCOMPARE(big.size(), pasted.size());
    QVERIFY(big.structureFault().empty());
}

// The stored text is "ab\nc", four units. An end beyond the text is cut back to it, and a start
// equal to the size gives an empty result, but a start beyond the size throws. at() already throws
// at 4, since no unit lies there.
void TextBufferTest::readingPastTheEnd() {
    TextBuffer buffer;
    buffer.reset(u"ab\r\nc");
    QCOMPARE(buffer.summary(1, 100), (text::Summary{3, 3, 1, 1, 2}));
    QCOMPARE(buffer.text(2, std::u16string::npos), u"\nc");
    QCOMPARE(buffer.text(4, 5), u"");
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, buffer.text(5, 6));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, buffer.summary(5, 5));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, buffer.at(4));
    // Paragraph lookups do not throw: a position past the end belongs to the last paragraph, and a
    // paragraph number that does not exist starts and ends at the size of the text.
    QCOMPARE(buffer.paragraphAt(100), std::size_t{1});
    QCOMPARE(buffer.paragraphStart(7), std::size_t{4});
    QCOMPARE(buffer.paragraphEnd(7), std::size_t{4});
}

void TextBufferTest::surrogatesMeetAcrossLeaves() {
    // Leaves of at most 4 units, so the halves of a pair are rarely in one leaf.
    TextBuffer buffer(4);
    // The literal is broken after \xD83D because a hex escape takes in all the hex digits that
    // follow, and "c" to "f" are such digits.
    buffer.reset(u"ab\xD83D"
                 u"cdefgh"
                 u"\xDE00ij");
    QCOMPARE(buffer.summary().codePoints, std::size_t{12});
    // Removes "cdefgh", which brings the two halves together. Six units remain, but the pair
    // counts as one code point, so the total is five.
    buffer.replace(3, 9, u"", EditKind::Other, {}, {});
    QCOMPARE(buffer.text(), u"ab\U0001F600ij");
    QCOMPARE(buffer.summary().codePoints, std::size_t{5});
    QCOMPARE(buffer.summary(2, 4).codePoints, std::size_t{1});
    QCOMPARE(buffer.summary(3, 6).codePoints, std::size_t{3}); // the low half alone counts one
    // Put between the halves, the low and the high half each complete a pair with a neighbour:
    // eight units, six code points.
    buffer.replace(3, 3, u"\xDE00\xD83D", EditKind::Other, {}, {});
    QCOMPARE(buffer.summary().codePoints, std::size_t{6}); // two pairs now
    QVERIFY(buffer.undo());
    QCOMPARE(buffer.summary().codePoints, std::size_t{5});
}

void TextBufferTest::wordsMeetAcrossLeaves() {
    // Leaves of at most 4 units, so most words lie across a seam.
    TextBuffer buffer(4);
    // The five white space units are three plain spaces, U+3000 and the no-break space U+00A0.
    // "twothree" is longer than a leaf but must count as one word.
    buffer.reset(u"one twothree  \u3000\u00A0four");
    QCOMPARE(buffer.summary().words, std::size_t{3});
    QCOMPARE(buffer.summary().whiteSpace, std::size_t{5});
    QCOMPARE(buffer.summary(1, 6).words, std::size_t{2}); // "ne tw": a cut word is still one
    QCOMPARE(buffer.summary(4, 11).words, std::size_t{1});
    buffer.replace(3, 4, u"", EditKind::Other, {}, {}); // "onetwothree" is one word now
    QCOMPARE(buffer.summary().words, std::size_t{2});
    buffer.replace(0, buffer.size(), u"  \t \u2003 \r\n  ", EditKind::Other, {}, {});
    QCOMPARE(buffer.summary().words, std::size_t{0});
    // A line break counts as white space too: nine units are stored, CR LF being one of them, and
    // all nine are white space.
    QCOMPARE(buffer.summary().whiteSpace, buffer.summary().codePoints);
    buffer.replace(4, 4, u"x", EditKind::Other, {}, {});
    QCOMPARE(buffer.summary().words, std::size_t{1});
    QVERIFY(buffer.undo());
    QCOMPARE(buffer.summary().words, std::size_t{0});
}

// Narrow is expected when the units other than ASCII fit into one window of 128 values that holds
// no surrogates. Such a leaf keeps one byte a unit; any other leaf keeps its units wide.
void TextBufferTest::leafWindows_data() {
    QTest::addColumn<std::u16string>("units");
    QTest::addColumn<bool>("narrow");

    const auto row = [](const char *name, std::u16string units, bool narrow) {
        QTest::newRow(name) << units << narrow;
    };
    row("ASCII", u"ab\n\x7F", true);
    row("Latin-1", u"caf\u00E9 \u0080\u00FF", true);
    row("Cyrillic with both yo", u"\u0401\u0451 \u0430\u044F\n", true);
    row("Greek", u"\u0391\u03C9 \u03C2", true);
    row("Hebrew", u"\u05D0\u05EA", true);
    row("Arabic", u"\u0627\u064A", true);
    // 0x0560 - 0x04F0 is 112, so a window fits, but only one that may start at a value that is not
    // a multiple of 128.
    row("window off the 128 grid", u"\u04F0 \u0560", true);
    row("window exactly 128 wide", u"\u0410\u048F", true);
    // The distance is 0x80, so 129 values would be needed; the row above, with a distance of 0x7F,
    // just fits.
    row("window one unit too wide", u"\u0410\u0490", false);
    row("just below the surrogates", u"\uD7C0\uD7FF", true);
    // A window that started at the lowest unit, U+D790, would run to U+D80F. It has to start
    // lower, for example at U+D780, to end at U+D7FF and still hold all three units.
    row("window would reach the surrogates", u"\uD790\uD7FF\uD7D0", true);
    row("just above the surrogates", u"\uE000\uE07F", true);
    row("top of the range", u"\uFFF0\uFFFF", true);
    row("Cyrillic and Greek", u"\u0436\u03B1", false);
    row("Latin-1 and Cyrillic", u"\u00E9\u0436", false);
    // One surrogate would fit into a window by its value, but a leaf that holds one must be wide
    // all the same.
    row("lone high surrogate", u"a\xD83D", false);
    row("lone low surrogate", u"\xDE00", false);
    row("surrogate pair", u"\U0001F600", false);
    row("either side of the surrogates", u"\uD7FF\uE000", false);
}

void TextBufferTest::leafWindows() {
    QFETCH(std::u16string, units);
    QFETCH(bool, narrow);

    // Makes a single leaf without a buffer, so the test can see which of the two stores was
    // filled. Exactly one of them may hold the units.
    const text::rope::NodePtr leaf = text::rope::makeLeaf(units);
    QCOMPARE(leaf->wide.empty(), narrow);
    QCOMPARE(leaf->narrow.size(), narrow ? units.size() : 0);
    // None of the rows contains "?", so a unit that copyUnits() left out would show.
    std::u16string read(units.size(), u'?');
    text::rope::copyUnits(*leaf, 0, units.size(), read.data());
    QCOMPARE(read, units);
    QCOMPARE(text::rope::unitAt(leaf, units.size() - 1), units.back());
    QCOMPARE(text::rope::structureFault(leaf, 1, units.size()), std::string());
}

namespace {

// Texts rich in what the storage must get right: every line break form, surrogates whole, split
// and lone, units of one script with ASCII (so leaves of one byte a unit) and of many, NUL and
// noncharacters.
class TextSource {
public:
    // The standard fixes the numbers std::mt19937 gives for a seed, so a failing row can be run
    // again with the same draws.
    explicit TextSource(unsigned seed) : m_random(seed) {}

    // Gives a number in [0, bound). A bound of 0 gives 0, which avoids a division by zero and
    // draws nothing.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : m_random() % bound; }
    bool chance(unsigned percent) { return below(100) < percent; }

    // Each text mixes ASCII with one script, or with everything.
    std::u16string text(std::size_t maxSize) {
        // CR and LF stand here alone as well as together, so a pair can also arise from two picks.
        // The NUL is built by count, as a string made from its literal would be empty.
        static const std::vector<std::u16string> ascii = {
            u"a", u"b", u" ", u"\r", u"\n", u"\r\n", std::u16string(1, u'\0'), u"word "};
        static const std::vector<std::u16string> scripts[] = {
            {u"\u00E9", u"\u00FF", u"\u0080"},                   // Latin-1
            {u"\u0436", u"\u0401", u"\u0451", u"\u0430\u044F "}, // Cyrillic
            {u"\u03B1", u"\u03A9", u"\u03C2"},                   // Greek
            {u"\uD7FF", u"\uD7A0"},                              // just below the surrogates
            {u"\u2028", u"\u2029", u"\xD83D", u"\xDE00", u"\U0001F600", u"\uFDD0", u"\u00E9",
             u"\u00FF", u"\u0100", u"\u0436", u"\u03B1", u"\uD7FF", u"\uE000", u"\uFFFF"},
            // white space of every window, and what only looks like it
            {u"\t", u"\u00A0", u"\u0085", u"\u1680", u"\u2000", u"\u200A", u"\u200B", u"\u202F",
             u"\u205F", u"\u3000", u"\u2002\u2003", u" \u00A0 "},
            {u"\u2000", u"\u2001", u"\u2009", u"\u2010", u"\u2030"}, // one narrow window
        };
        const std::vector<std::u16string> &script = scripts[below(std::size(scripts))];
        std::u16string out;
        // Sets a size to reach, not a limit: the last pick is added whole. With maxSize 2 the text
        // may have 1 unit when "word " is added, which makes 6.
        const std::size_t size = below(maxSize + 1);
        while (out.size() < size) {
            const std::size_t pick = below(ascii.size() + script.size());
            out += pick < ascii.size() ? ascii[pick] : script[pick - ascii.size()];
        }
        return out;
    }

private:
    // Each draw moves this state on, so adding, removing or reordering a draw anywhere in the run
    // changes all that follows for every seed.
    std::mt19937 m_random;
};

// The text as another program's UTF-8, now and then with bytes that are not UTF-8 in it, read by
// a Utf8Text in pieces cut at random; expected is what Qt reads in the same bytes.
text::TextSnapshot ReadAsUtf8(const std::u16string &text, std::size_t leafUnits, TextSource &source,
                              std::u16string &expected) {
    // Lone surrogates have no UTF-8 form, so these bytes need not read back as text. This is why
    // expected is taken from the bytes further down.
    QByteArray bytes =
        QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size())).toUtf8();
    static const char kStray[] = {'\x80', '\xBF', '\xC0', '\xE2', '\xED',
                                  '\xEF', '\xF0', '\xF4', '\xF8', '\xFF'};
    // The bytes are overwritten in place, so one may fall inside a character of several bytes and
    // break it. An empty array has no place to write to and is left alone.
    if (source.chance(30))
        for (int i = 0; i < 3 && !bytes.isEmpty(); ++i)
            bytes[qsizetype(source.below(std::size_t(bytes.size())))] =
                kStray[source.below(std::size(kStray))];
    // The byte order mark is added after the stray bytes, so they cannot damage it.
    if (source.chance(10))
        bytes.prepend("\xEF\xBB\xBF");
    const QString read = QString::fromUtf8(bytes);
    // The size is passed along so that a NUL in the text does not end it. Line breaks are still as
    // Qt read them; the caller normalises them.
    expected.assign(reinterpret_cast<const char16_t *>(read.utf16()), std::size_t(read.size()));
    text::Utf8Text stored(leafUnits);
    for (qsizetype at = 0; at < bytes.size();) {
        // Half of the pieces have 1 to 4 bytes, so characters of several bytes are often cut,
        // sometimes more than once. The others have 1 to 64.
        const qsizetype piece = qsizetype(1 + source.below(source.chance(50) ? 4 : 64));
        stored.append(std::string_view(bytes.constData() + at,
                                       std::size_t(std::min(piece, bytes.size() - at))));
        at += piece;
    }
    return stored.finish();
}

// Returns an empty string when the two agree, which the callers take as no difference. snprintf()
// cuts a message that would not fit the buffer.
std::string Compare(text::Summary actual, text::Summary expected, const char *what) {
    if (actual == expected)
        return {};
    char buffer[240];
    std::snprintf(buffer, sizeof buffer,
                  "%s: %zu units %zu code points %zu breaks %zu spaces %zu words, "
                  "not %zu %zu %zu %zu %zu",
                  what, actual.units, actual.codePoints, actual.lineBreaks, actual.whiteSpace,
                  actual.words, expected.units, expected.codePoints, expected.lineBreaks,
                  expected.whiteSpace, expected.words);
    return buffer;
}

// The first way the buffer differs from the model, or nothing.
std::string Mismatch(const TextBuffer &buffer, const model::FlatText &flat, TextSource &source) {
    const std::u16string &text = flat.text();
    // Comes first because the later checks pick their positions from the model's text, which means
    // little for the buffer if the texts differ.
    if (buffer.text() != text)
        return "text " + Escaped(buffer.text()) + " instead of " + Escaped(text);
    if (std::string fault = buffer.structureFault(); !fault.empty())
        return "tree: " + fault;
    if (std::string m = Compare(buffer.summary(), model::Summarize(text), "whole"); !m.empty())
        return m;

    // The count rule reads each line break as CR LF.
    const counting::TextTally tally = counting::tally(model::WithCrLf(text));
    // For "a\nb" the buffer holds 3 code points and 1 break, so the count rule must give 3 with
    // its flag set and 2 without, although it was handed CR LF.
    if (tally.lineBreaks != buffer.summary().lineBreaks ||
        counting::countCharacters(tally, true) != buffer.summary().codePoints ||
        counting::countCharacters(tally, false) !=
            buffer.summary().codePoints - buffer.summary().lineBreaks)
        return "summary disagrees with the count rule";

    for (int i = 0; i < 4; ++i) {
        // Both ends may lie at the end of the text, so empty ranges are tried too. A range may
        // also cut a pair or a word, and must then be counted as if that part stood alone.
        const std::size_t from = source.below(text.size() + 1);
        const std::size_t to = from + source.below(text.size() - from + 1);
        const std::u16string_view part = std::u16string_view(text).substr(from, to - from);
        if (std::string m = Compare(buffer.summary(from, to), model::Summarize(part), "range");
            !m.empty())
            return m + " in [" + std::to_string(from) + ", " + std::to_string(to) + ")";
        if (buffer.text(from, to) != part)
            return "text of a range";
        // Skipped at the end of the text, where at() would throw.
        if (from < text.size() && buffer.at(from) != text[from])
            return "unit at " + std::to_string(from);
        // A paragraph's number is the number of line breaks before the position, counted here
        // afresh from the model's text.
        if (buffer.paragraphAt(from) != model::Summarize(text.substr(0, from)).lineBreaks)
            return "paragraph at " + std::to_string(from);
        // Goes up to paragraphCount() itself, one past the last number, so the answers for a
        // paragraph that does not exist are compared as well.
        const std::size_t paragraph = source.below(buffer.paragraphCount() + 1);
        if (buffer.paragraphStart(paragraph) != flat.paragraphStart(paragraph) ||
            buffer.paragraphEnd(paragraph) != flat.paragraphEnd(paragraph))
            return "bounds of paragraph " + std::to_string(paragraph);
    }
    if (buffer.canUndo() != flat.canUndo() || buffer.canRedo() != flat.canRedo())
        return "undo or redo availability";
    return {};
}

} // namespace

void TextBufferTest::matchesFlatModel_data() {
    QTest::addColumn<unsigned>("seed");
    // With 4 units a leaf, even a short text needs many nodes, and edits keep splitting and
    // joining them.
    QTest::addColumn<std::size_t>("leafUnits");
    QTest::addColumn<std::size_t>("longText"); // deletes win beyond this size
    QTest::addColumn<std::size_t>("longEdit");

    QTest::newRow("tiny leaves, seed 1")
        << 1u << std::size_t{4} << std::size_t{600} << std::size_t{40};
    QTest::newRow("tiny leaves, seed 2")
        << 2u << std::size_t{4} << std::size_t{600} << std::size_t{40};
    QTest::newRow("small leaves, seed 3")
        << 3u << std::size_t{16} << std::size_t{3000} << std::size_t{300};
    QTest::newRow("small leaves, seed 4")
        << 4u << std::size_t{16} << std::size_t{3000} << std::size_t{300};
    // Edits of up to 12,000 units against leaves of 4,096, so one edit can still span several
    // leaves.
    QTest::newRow("real leaves, seed 5")
        << 5u << std::size_t{4096} << std::size_t{30000} << std::size_t{12000};
}

void TextBufferTest::matchesFlatModel() {
    QFETCH(unsigned, seed);
    QFETCH(std::size_t, leafUnits);
    QFETCH(std::size_t, longText);
    QFETCH(std::size_t, longEdit);

    TextSource source(seed);
    TextBuffer buffer(leafUnits);
    model::FlatText flat;
    std::size_t caret = 0; // where typing and deleting go on, so that steps join
    // A snapshot taken now and then keeps its text through every later edit, undo and reset.
    text::TextSnapshot snapshot;
    std::u16string snapshotText;
    for (int step = 0; step < 4000; ++step) {
        // True at step 0 as well, so the snapshot is taken before any branch uses it.
        if (step % 50 == 0) {
            snapshot = buffer.snapshot();
            snapshotText = flat.text();
        }
        const std::size_t size = flat.text().size();
        // Undo, reset or a replacement may have made the text shorter than where the caret was
        // left.
        caret = std::min(caret, size);
        const std::size_t from = source.below(size + 1);
        const std::size_t to = from + source.below(std::min(size - from, longEdit) + 1);
        // The selections are random and unrelated to the edit. They only have to come back
        // unchanged from undo and redo.
        const Selection before{source.below(size + 1), source.below(size + 1)};
        const Selection after{source.below(size + 1), source.below(size + 1)};
        std::string action;
        // In percent: typing 25, deleting 15, UTF-8 10, snapshot part 5, replace 10, undo 15, redo
        // 13, closing a step 6, reset 1. When the text is empty there is nothing to delete, and
        // those rolls fall through to the UTF-8 branch.
        const std::size_t roll = source.below(100);
        if (roll < 25) {
            action = "type";
            const std::size_t at = source.chance(70) ? caret : from;
            const std::u16string typed = source.text(2);
            const text::Change change =
                buffer.replace(at, at, typed, EditKind::Typing, before, after);
            QCOMPARE(change, flat.replace(at, at, typed, EditKind::Typing, before, after));
            // The size of typed would be wrong here when it holds CR LF, which is stored as one
            // unit; the next typing would then miss the end and not join.
            caret = at + change.added;
        } else if (roll < 40 && size > 0) {
            const bool backward = source.chance(50);
            action = backward ? "backspace" : "delete";
            // Backspace needs a unit before it, so 1 to size; Delete needs one after it, so 0 to
            // size - 1. The size check above keeps the lower bound from exceeding the upper one.
            const std::size_t at = std::clamp<std::size_t>(
                source.chance(70) ? caret : from, backward ? 1 : 0, backward ? size : size - 1);
            const std::size_t start = backward ? at - 1 : at;
            const EditKind kind = backward ? EditKind::DeleteBackward : EditKind::DeleteForward;
            QCOMPARE(buffer.replace(start, start + 1, u"", kind, before, after),
                     flat.replace(start, start + 1, u"", kind, before, after));
            caret = start;
        } else if (roll < 50) {
            action = "replace by UTF-8 read in pieces";
            std::u16string inserted;
            const text::TextSnapshot stored = ReadAsUtf8(
                source.text(size > longText ? 3 : longEdit), leafUnits, source, inserted);
            QCOMPARE(stored.text(0, stored.size()), model::normalized(inserted));
            // Keeps the text from growing without end. With longText 600 and longEdit 40, a text
            // of 700 edited at 100 loses 40 units and is offered only a short text in return.
            const std::size_t end = size > longText ? std::min(size, from + longEdit) : to;
            QCOMPARE(buffer.replace(from, end, stored, EditKind::Other, before, after),
                     flat.replace(from, end, inserted, EditKind::Other, before, after));
        } else if (roll < 55) {
            action = "replace by a part of the snapshot";
            // All of it now and then, as Ctrl+A and Ctrl+C take it.
            const bool whole = source.chance(20);
            const std::size_t partFrom = whole ? 0 : source.below(snapshotText.size() + 1);
            const std::size_t partTo =
                whole ? snapshotText.size()
                      : partFrom + source.below(snapshotText.size() - partFrom + 1);
            // The snapshot may be many edits old, so this puts text back that the buffer may no
            // longer hold. The part can also begin or end between the halves of a pair.
            const text::TextSnapshot part = snapshot.part(partFrom, partTo);
            const std::u16string inserted = snapshotText.substr(partFrom, partTo - partFrom);
            QCOMPARE(part.text(0, part.size()), inserted);
            const std::size_t end = size > longText ? std::min(size, from + longEdit) : to;
            QCOMPARE(buffer.replace(from, end, part, EditKind::Other, before, after),
                     flat.replace(from, end, inserted, EditKind::Other, before, after));
        } else if (roll < 65) {
            action = "replace";
            const std::u16string inserted = source.text(size > longText ? 3 : longEdit);
            const std::size_t end = size > longText ? std::min(size, from + longEdit) : to;
            QCOMPARE(buffer.replace(from, end, inserted, EditKind::Other, before, after),
                     flat.replace(from, end, inserted, EditKind::Other, before, after));
        } else if (roll < 93) {
            const bool undo = roll < 80;
            action = undo ? "undo" : "redo";
            const auto restored = undo ? buffer.undo() : buffer.redo();
            const auto expected = undo ? flat.undo() : flat.redo();
            // Both must agree on whether there was a step at all before the results are read; with
            // nothing to undo or redo, both are empty.
            QCOMPARE(restored.has_value(), expected.has_value());
            if (restored) {
                QCOMPARE(restored->change, expected->change);
                QCOMPARE(restored->selection, expected->selection);
            }
        } else if (roll < 99) {
            action = "close step";
            buffer.closeUndoStep();
            flat.closeUndoStep();
        } else {
            action = "reset";
            const std::u16string text = source.text(longEdit);
            // Only the texts are replaced here. The caret is brought back into range at the start
            // of the next step.
            buffer.reset(text);
            flat.reset(text);
        }
        QVERIFY2(snapshot.size() == snapshotText.size() &&
                     snapshot.text(0, snapshot.size()) == snapshotText,
                 qPrintable(QString("step %1 (%2): the snapshot changed")
                                .arg(step)
                                .arg(QString::fromStdString(action))));
        const std::size_t cut = source.below(snapshotText.size() + 1);
        // Near the end fewer than 7 units are left; text() and substr() both cut the range there,
        // so they can still be compared.
        QVERIFY(snapshot.text(cut, cut + 7) == snapshotText.substr(cut, 7));
        const std::string mismatch = Mismatch(buffer, flat, source);
        // A failed check leaves the function, so the row stops at the first step that differs and
        // the message names that step and its action.
        QVERIFY2(mismatch.empty(), qPrintable(QString("step %1 (%2): %3")
                                                  .arg(step)
                                                  .arg(QString::fromStdString(action),
                                                       QString::fromStdString(mismatch))));
    }
}

// Runs the tests without creating an application object. The .moc file has to be included below
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_APPLESS_MAIN(TextBufferTest)
#include "TextBufferTest.moc"
