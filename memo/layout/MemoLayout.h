#pragma once

// The text box's layout: a paragraph is cut into bounded pieces, each shaped by its own
// QTextLayout, and only the pieces somebody looks at are shaped. A piece ends where a line of the
// whole paragraph ends, so the pieces wrap as one layout of the paragraph would. Visual lines all
// have one height; the lines of what is not shaped are estimated from the text's summaries.
//
// Words used here: a paragraph is the text between two line breaks; a piece is a stretch of a
// paragraph shaped together; a line is one visual line of a piece; a boundary is where a piece
// of a long paragraph starts.

#include "MemoBoundaries.h"
#include "MemoShapedPieces.h"
#include "TextBuffer.h"

#include <QFont>
#include <QTextLayout>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Units [start, end) of one paragraph, shaped together.
struct MemoPiece {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const MemoPiece &, const MemoPiece &) = default;
};

// The index-th visual line of a piece.
struct MemoLine {
    MemoPiece piece;
    int index = 0;

    friend bool operator==(const MemoLine &, const MemoLine &) = default;
};

// How long the pieces are. The box uses the defaults; tests make them tiny, so that a
// paragraph of a few hundred units already has every kind of boundary.
struct MemoPieceSizes {
    // A long paragraph is cut into pieces of about pieceUnits units, each ending where a
    // line of the paragraph laid out whole ends, so the pieces together wrap exactly as the
    // paragraph would. The last piece keeps at least cutWindow units. A piece stays well under
    // the 4096 units Qt shapes a run of one script in at most: Qt cuts a longer run wherever the
    // count falls, an emoji from its skin tone too, and shapes each half alone.
    std::size_t pieceUnits = 2048;
    std::size_t cutWindow = 512;
    // A piece longer than this is cut again around an edit, at the starts of its shaped
    // lines, so the keys that follow shape a few lines, not a whole piece.
    std::size_t editUnits = 128;
    // Lines are laid out from the paragraph's start up to this far into it. Further on, a
    // jump lays them out from a wrap opportunity a little before what it shows (an anchor),
    // and the lines from there meet those from before once the view reaches them.
    std::size_t exactReach = std::size_t{1} << 20;

    // A piece that grew past this, by typing into it, is cut again.
    std::size_t longestPiece() const { return pieceUnits + 2 * cutWindow; }
    // A paragraph up to this long is one piece.
    std::size_t wholeParagraph() const { return pieceUnits + cutWindow; }
};

class MemoLayout {
public:
    using Sizes = MemoPieceSizes;
    // Room between the frame and the text on every side, as Qt's own boxes leave.
    static constexpr int kMargin = 4;
    // Lines in a piece cut after an edit's lines meet those from before it.
    static constexpr int kScreenLines = 8;

    explicit MemoLayout(const text::TextBuffer &buffer, Sizes sizes = {})
        : m_buffer(buffer), m_sizes(sizes) {}

    const Sizes &sizes() const { return m_sizes; }

    void setFont(const QFont &font);
    // The width the lines wrap at.
    void setWidth(int width);
    // Forgets every shaped piece.
    void invalidate() {
        m_shaped.clear();
        m_paragraphs.clear();
        m_boundaries.clear();
        m_knownBreaks = m_buffer.summary().lineBreaks;
    }
    // Forgets the pieces the change touched; the others keep their shapes and only move.
    void textChanged(const text::Change &change);

    int lineHeight() const { return m_lineHeight; }

    // The line starts of the units [from, to) of a paragraph laid out whole.
    using WholeLines = std::function<std::vector<std::size_t>(std::size_t from, std::size_t to)>;
    // What breaks the rules the layout keeps, in words; empty when they all hold. It has every
    // long paragraph laid out whole to check, so it is for tests:
    // - the boundaries keep their own rules (MemoBoundaries::fault), and each is inside a
    //   paragraph longer than one piece;
    // - every boundary within the exact reach, before any stale one or anchor in its paragraph,
    //   starts a line of the paragraph laid out whole;
    // - every kept piece starts at a boundary or a paragraph's start;
    // - every kept piece holds the text that is there now, and a line of it starts at its end.
    std::string fault(const WholeLines &wholeLines) const;

    MemoPiece pieceAt(std::size_t position);
    // The piece's layout, kept among the shaped pieces. Its first lines are the piece's; it may
    // hold text past the piece, shaped to see where the piece's last line ends.
    std::shared_ptr<const QTextLayout> pieceLayout(const MemoPiece &piece);
    // The piece shaped with an input method's pre-edit text shown at a position; not kept.
    std::unique_ptr<QTextLayout> layoutWithPreedit(const MemoPiece &piece, std::size_t position,
                                                   const QString &preedit,
                                                   const QList<QTextLayout::FormatRange> &formats);
    // The piece's text direction, as its first strong character gives it.
    bool isRightToLeft(const MemoPiece &piece);
    // The piece's lines: the first lines of its layout, which may run on past the piece.
    int lineCount(const MemoPiece &piece);

    // Moving over the lines (MemoLayoutLines.cpp).
    MemoLine lineAt(std::size_t position);
    std::optional<MemoLine> next(const MemoLine &line);
    std::optional<MemoLine> previous(const MemoLine &line);
    // Moves up to count lines (negative: towards the start); tells how many it moved.
    int move(MemoLine &line, int count);
    std::size_t lineStart(const MemoLine &line);
    std::size_t lineEnd(const MemoLine &line);

    // Caret stops by grapheme cluster (QTextLayout::SkipCharacters) or by word.
    std::size_t nextCursorPosition(std::size_t position, QTextLayout::CursorMode mode);
    std::size_t previousCursorPosition(std::size_t position, QTextLayout::CursorMode mode);
    // The word (or the run of other characters) around a position.
    std::pair<std::size_t, std::size_t> wordAt(std::size_t position);

    // Estimates for the scroll bar (MemoLayoutEstimates.cpp).
    // Lines estimated before a position, and in the whole text, from counts alone.
    double estimatedLinesBefore(std::size_t position) const;
    double estimatedLines() const;
    // Whether the text from a position on is long enough to fill that many lines whatever its
    // letters, so they need not be laid out to know.
    bool surelyFills(std::size_t position, int lines) const;
    // The first position with estimatedLinesBefore() past the line.
    std::size_t positionAtEstimatedLine(double line) const;

private:
    struct Paragraph {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    using Boundaries = MemoBoundaries;

    // The paragraph holding a position, found near it in the text when it is short, so walking
    // from line to line does not look every paragraph up from the top.
    Paragraph paragraphAt(std::size_t position);
    void shape(QTextLayout &layout) const;
    // Units [from, to) shaped anew at the box's width, not kept: for finding where lines start.
    std::unique_ptr<QTextLayout> freshLayout(std::size_t from, std::size_t to) const;
    // Where the piece that starts at from ends.
    std::size_t pieceEnd(std::size_t from, const Paragraph &paragraph);
    // The start of a line a little before from + pieceUnits, laid out from from.
    std::size_t lineStartBefore(std::size_t from, const Paragraph &paragraph) const;
    // The start of the line that holds position, laid out from from: position itself when a
    // line starts there. Unless the piece [from, position) was shaped already, the layout that
    // finds it is kept as that piece's. nextEnd is where the piece after it likely ends.
    std::size_t lineStartAt(std::size_t from, std::size_t position, const Paragraph &paragraph,
                            std::optional<std::size_t> nextEnd = std::nullopt);
    // Keeps a layout of the text from from on as the piece [from, to), when to lies past its
    // first line and the piece's own text sets the same direction.
    void keepOn(std::size_t from, std::size_t to, const std::shared_ptr<QTextLayout> &layout);
    // Units past position that decide whether a line may end there: the word after it.
    std::size_t wordReach(std::size_t position, const Paragraph &paragraph) const;
    // Whether a line that starts at position starts there at a wrap opportunity, not for want
    // of room inside a run of letters.
    bool endsWord(std::size_t position, const Paragraph &paragraph) const;
    // Whether a change put a short text in, every unit of it passing the test.
    bool everyUnitAdded(const text::Change &change, bool (*test)(QChar)) const;
    // Whether a change only put letters (or digits, or marks) into the text, and so opened no
    // new place to wrap, closed none and joined no character beside it.
    bool typesLetters(const text::Change &change);
    bool keepsWrapOpportunities(const text::Change &change);
    // Whether only letters or digits of alphabets were typed, which no shaping joins into
    // narrower forms: the line they went into only gets wider.
    bool onlyWidens(const text::Change &change) const;
    // An anchor a little before a position far into a paragraph, past the last boundary (from)
    // before it; tells where the piece that holds the position starts.
    std::size_t placeAnchor(std::size_t position, std::size_t from, const Paragraph &paragraph);
    // A wrap opportunity near a position, to lay a far stretch of a paragraph out from.
    std::size_t anchorNear(std::size_t position, const Paragraph &paragraph) const;
    std::size_t findCut(std::size_t paragraphStart, std::size_t paragraphEnd,
                        std::size_t mark) const;
    // An anchor's stretch laid out again from further back, so that its first lines are those the
    // paragraph has; the two meet at a line start both share.
    void joinAnchor(Boundaries::const_iterator anchor, const Paragraph &paragraph);
    // After the piece shaped as [from, at) was found to end at a line start before at: when a
    // line of it starts there, it is the piece's layout up to that line, shown as it is.
    void shownUpTo(std::size_t from, std::size_t at, std::size_t start);
    // A layout of the text from from on to at least to: a kept piece's if it reaches that far.
    std::shared_ptr<const QTextLayout> layoutReaching(std::size_t from, std::size_t to);
    // After a line start at moved back to start: finds where the lines from start meet those the
    // piece at had before the edit (ending by until), and cuts there: the line start where they
    // meet, or nothing when they do not meet within a few lines.
    std::optional<std::size_t> meetOldLines(std::size_t start, std::size_t at, std::size_t until,
                                            const Paragraph &paragraph);
    // Forgets the boundaries near a change that a piece can no longer start at.
    void keepBoundariesWrapping(const text::Change &change);
    // Forgets the boundaries of the paragraph holding a position that no walk would look at.
    void keepBoundariesInside(std::size_t position);
    // Whether text shaped from a position wraps at the places the paragraph wraps at, so a
    // piece may start there.
    bool startsLikeParagraph(std::size_t at, const Paragraph &paragraph) const;
    // Whether a paragraph or a boundary starts there.
    bool startsPiece(std::size_t at) const;
    void cutAroundEdit(const text::Change &change);
    // After letters typed, the start of the line that ended at the first stale boundary after
    // them, as the layout before the edit had it: the lines from there on are those from before.
    // Lines before exactUntil, the first stale boundary before the edit, were exact.
    void rememberLineBeforeStale(const text::Change &change, std::size_t exactUntil);
    void moveBoundaries(const text::Change &change, bool breaksChanged);
    // Units of a line that a layout can be truncated after without changing the lines before.
    std::size_t tailUnits() const;
    double charactersPerLine() const;

    const text::TextBuffer &m_buffer;
    const Sizes m_sizes;
    QFont m_font;
    int m_width = 100;
    int m_lineHeight = 16;
    double m_averageCharWidth = 7;
    // Shaped pieces by their start, kept around the viewport.
    MemoShapedPieces m_shaped;
    // Paragraphs looked up lately.
    std::vector<Paragraph> m_paragraphs;
    // Where the pieces of long paragraphs start.
    Boundaries m_boundaries;
    // Line breaks in the text after the last change, to tell when a change took some away.
    std::size_t m_knownBreaks = 0;
};
