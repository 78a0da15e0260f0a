// Edits in long paragraphs laid out with tiny pieces: after every replace, key and backspace, every
// line starts where one layout of its whole paragraph starts it, and the layout's own bookkeeping
// holds. Tiny pieces put a piece boundary, a stale boundary and a kept piece near every edit,
// so a few thousand units show what the box meets only in paragraphs of megabytes.

#include "LayoutOracle.h"
#include "TestMain.h"
#include "layout/MemoLayout.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace {

// Line starts of every paragraph of the text, each laid out whole.
std::vector<std::size_t> everyLineStart(const text::TextBuffer &buffer, const QFont &font,
                                        int width) {
    std::vector<std::size_t> starts;
    for (std::size_t paragraph = 0; paragraph <= buffer.summary().lineBreaks; ++paragraph) {
        const std::size_t from = buffer.paragraphStart(paragraph);
        const std::size_t to = buffer.paragraphEnd(paragraph);
        if (from == to) {
            starts.push_back(from);
            continue;
        }
        const std::vector<std::size_t> lines = wholeLineStarts(buffer, from, to, font, width);
        starts.insert(starts.end(), lines.begin(), lines.end());
    }
    return starts;
}

// The start of the character a position lies in.
std::size_t characterStart(const text::TextBuffer &buffer, std::size_t at) {
    while (at > 0 && at < buffer.size() && QChar::isLowSurrogate(buffer.at(at)))
        --at;
    return at;
}

// Pieces of a few dozen units, so every paragraph here has many.
constexpr MemoLayout::Sizes kTiny{48, 16, 16, std::size_t{1} << 20};

// The paragraphs a run starts from and the pieces they are cut into.
struct RunShape {
    std::size_t shortest = 600;
    std::size_t longest = 3000;
    bool spaces = true;
    MemoLayout::Sizes sizes = kTiny;
};

class EditRun {
public:
    EditRun(unsigned seed, const std::vector<std::u16string> &alphabets, const RunShape &shape)
        : m_seed(seed), m_source(seed, alphabets), m_spaces(shape.spaces),
          m_layout(m_buffer, shape.sizes) {
        m_buffer.reset(m_source.text(
            shape.shortest + m_source.below(shape.longest - shape.shortest), m_spaces));
        m_font.setHintingPreference(QFont::PreferFullHinting);
        m_layout.setFont(m_font);
        m_width = 90 + 20 * int(m_source.below(8));
        m_layout.setWidth(m_width);
    }

    // Runs the steps; tells what went wrong first, and where.
    QByteArray run(int steps) {
        for (m_step = 0; m_step < steps; ++m_step) {
            if (const QByteArray fault = check("before"); !fault.isEmpty())
                return fault;
            replace();
            if (const QByteArray fault = check("after a replace"); !fault.isEmpty())
                return fault;
            // Keys typed a few units after a line start, then taken back.
            const std::vector<std::size_t> starts = lineStarts(m_layout);
            std::size_t caret = characterStart(
                m_buffer, std::min(m_buffer.size(),
                                   starts[m_source.below(starts.size())] + m_source.below(4)));
            for (std::size_t key = 0, keys = 1 + m_source.below(3); key < keys; ++key) {
                caret = type(caret);
                if (const QByteArray fault = check("after a key"); !fault.isEmpty())
                    return fault;
            }
            for (std::size_t key = 0, keys = m_source.below(4); key < keys && caret > 0; ++key) {
                caret = backspace(caret);
                if (const QByteArray fault = check("after a backspace"); !fault.isEmpty())
                    return fault;
            }
            // A letter typed inside a character of several code points, where a screen reader
            // may put the caret: between an emoji and its skin tone, say.
            if (const std::optional<std::size_t> inside = insideCluster()) {
                edit(*inside, *inside, u"x", text::EditKind::Typing);
                if (const QByteArray fault = check("after a letter inside a cluster");
                    !fault.isEmpty())
                    return fault;
            }
        }
        return {};
    }

private:
    void edit(std::size_t from, std::size_t to, const std::u16string &units, text::EditKind kind) {
        // What the view shows is shaped before every edit, as the box does.
        m_layout.pieceLayout(m_layout.pieceAt(from));
        m_last = m_buffer.replace(from, to, units, kind, {}, {});
        m_layout.textChanged(m_last);
    }

    void replace() {
        const std::size_t at = characterStart(m_buffer, m_source.below(m_buffer.size() + 1));
        const std::size_t to =
            characterStart(m_buffer, std::min(m_buffer.size(), at + m_source.below(9)));
        std::u16string units = m_source.text(m_source.below(12), m_spaces);
        if (m_source.below(20) == 0)
            units.insert(units.begin() + std::ptrdiff_t(m_source.below(units.size() + 1)),
                         text::kLineBreak);
        edit(at, std::max(at, to), units, text::EditKind::Other);
    }

    std::size_t type(std::size_t caret) {
        // One character: the first of a word drawn at random, or a space.
        const std::u16string word = m_source.below(6) == 0 ? u" " : m_source.text(1, false);
        const std::u16string key = word.substr(0, QChar::isHighSurrogate(word[0]) ? 2 : 1);
        edit(caret, caret, key, text::EditKind::Typing);
        return caret + key.size();
    }

    // A place between two code points of one character, if the text has one near a place drawn
    // at random.
    std::optional<std::size_t> insideCluster() {
        const std::size_t from = m_source.below(m_buffer.size() + 1);
        const std::size_t to = std::min(m_buffer.size(), from + 400);
        const QString near = QString::fromStdU16String(m_buffer.text(from, to));
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, near);
        for (qsizetype at = 1; at < near.size(); ++at) {
            if (near[at].isLowSurrogate())
                continue;
            characters.setPosition(at);
            if (!characters.isAtBoundary())
                return from + std::size_t(at);
        }
        return std::nullopt;
    }

    std::size_t backspace(std::size_t caret) {
        const std::size_t from = characterStart(m_buffer, caret - 1);
        edit(from, caret, u"", text::EditKind::Typing);
        return from;
    }

    QByteArray check(const char *when) {
        // The bookkeeping first: it names the edit that broke it, before a walk shows the lines.
        QByteArray fault =
            QByteArray::fromStdString(m_layout.fault([this](std::size_t from, std::size_t to) {
                return wholeLineStarts(m_buffer, from, to, m_font, m_width);
            }));
        if (fault.isEmpty())
            fault =
                firstDifference(lineStarts(m_layout), everyLineStart(m_buffer, m_font, m_width));
        if (fault.isEmpty())
            return {};
        return "seed " + QByteArray::number(m_seed) + ", step " + QByteArray::number(m_step) +
               ", " + when + " at " + QByteArray::number(qulonglong(m_last.position)) + " (-" +
               QByteArray::number(qulonglong(m_last.removed)) + " +" +
               QByteArray::number(qulonglong(m_last.added)) + "): " + fault;
    }

    unsigned m_seed;
    ParagraphSource m_source;
    bool m_spaces;
    text::TextBuffer m_buffer;
    MemoLayout m_layout;
    QFont m_font;
    int m_width = 100;
    int m_step = 0;
    text::Change m_last;
};

} // namespace

class MemoLayoutEditsTest : public QObject {
    Q_OBJECT

private slots:
    void exactAfterEveryEdit_data();
    void exactAfterEveryEdit();
};

void MemoLayoutEditsTest::exactAfterEveryEdit_data() {
    QTest::addColumn<QStringList>("alphabets");
    QTest::addColumn<unsigned>("firstSeed");
    // Runs with no space longer than the items Qt shapes a text in, cut into pieces of the
    // box's own size: Qt's layout of the whole cuts a character in two there, and the box must
    // not. Fewer of them, as each check lays out thousands of emoji.
    QTest::addColumn<bool>("longRuns");
    const auto add = [](const char *name, unsigned firstSeed,
                        std::initializer_list<std::u16string_view> alphabets,
                        bool longRuns = false) {
        QStringList all;
        for (const std::u16string_view alphabet : alphabets)
            all += QString::fromUtf16(alphabet.data(), qsizetype(alphabet.size()));
        QTest::newRow(name) << all << firstSeed << longRuns;
    };
    add("Latin and Cyrillic words", 1000, {u"abcdefghij", u"абвгдеёжзи", u"WWWMMM", u"iiljt"});
    add("digits after punctuation", 2000, {u"abcdef", u".,-", u"0123456789", u"(.)"});
    add("emoji and ideographs", 3000,
        {u"abcdefghij", u"漢字仮名交じり文", u"😀👍🏽", u"e\u0301x", u"👍\U0001F3FD"});
    add("Thai", 4000, {u"สวัสดีครับภาษาไทย", u"ประเทศไทยกรุงเทพ", u"abcdef"});
    add("emoji with skin tones, no spaces", 7000,
        {u"👍🏽👋🏿", u"👍\U0001F3FD", u"e\u0301x"}, true);
}

void MemoLayoutEditsTest::exactAfterEveryEdit() {
    QFETCH(QStringList, alphabets);
    QFETCH(unsigned, firstSeed);
    QFETCH(bool, longRuns);
    std::vector<std::u16string> units;
    for (const QString &alphabet : alphabets)
        units.push_back(alphabet.toStdU16String());
    const RunShape shape = longRuns ? RunShape{4200, 9000, false, {}} : RunShape{};
    const unsigned seeds = longRuns ? 10 : 30;
    const int steps = longRuns ? 12 : 40;
    QByteArrayList faults;
    for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed)
        if (const QByteArray fault = EditRun(seed, units, shape).run(steps); !fault.isEmpty())
            faults += fault;
    QVERIFY2(faults.isEmpty(), QByteArray::number(faults.size()) + " of " +
                                   QByteArray::number(seeds) + " seeds fail; " +
                                   faults.mid(0, 3).join("; "));
}

// The marks that say a boundary may no longer start a line travel with it over an edit and go
// with it, and the line kept before one goes when the mark does.
CHARCOUNT_TEST_MAIN(MemoLayoutEditsTest)
#include "MemoLayoutEditsTest.moc"
