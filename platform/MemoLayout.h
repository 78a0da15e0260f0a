#pragma once

// The text box's layout: a paragraph is cut into bounded pieces, each shaped by its own
// QTextLayout, and only the pieces somebody looks at are shaped. Visual lines all have one
// height; the lines of what is not shaped are estimated from the text's summaries.

#include "TextBuffer.h"

#include <QFont>
#include <QTextLayout>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

class MemoLayout {
public:
    // A piece is cut near every kPieceUnits units of its paragraph, at a wrap opportunity within
    // the last kCutWindow units before the mark where there is one.
    static constexpr std::size_t kPieceUnits = 2048;
    static constexpr std::size_t kCutWindow = 512;
    // A piece longer than this is cut again around an edit, at the starts of its shaped lines,
    // so the keys that follow shape a few lines, not a whole piece.
    static constexpr std::size_t kEditUnits = 128;
    static constexpr int kMargin = 4;

    explicit MemoLayout(const text::TextBuffer &buffer) : m_buffer(buffer) {}

    void setFont(const QFont &font);
    // The width the lines wrap at.
    void setWidth(int width);
    // Forgets every shaped piece.
    void invalidate() {
        m_cache.clear();
        m_paragraphs.clear();
        m_cuts.clear();
        m_editCuts.clear();
    }
    // Forgets the pieces the change touched; the others keep their shapes and only move.
    void textChanged(const text::Change &change);

    int lineHeight() const { return m_lineHeight; }

    MemoPiece pieceAt(std::size_t position) const;
    std::shared_ptr<const QTextLayout> layout(const MemoPiece &piece);
    // The piece shaped with an input method's pre-edit text shown at a position; not kept.
    std::unique_ptr<QTextLayout> layoutWithPreedit(const MemoPiece &piece, std::size_t position,
                                                   const QString &preedit,
                                                   const QList<QTextLayout::FormatRange> &formats);
    // The piece's text direction, as its first strong character gives it.
    bool isRightToLeft(const MemoPiece &piece);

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

    // Lines estimated before a position, and in the whole text, from counts alone.
    double estimatedLinesBefore(std::size_t position) const;
    double estimatedLines() const;
    // The first position with estimatedLinesBefore() past the line.
    std::size_t positionAtEstimatedLine(double line) const;

private:
    struct Paragraph {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    // The paragraph holding a position, found near it in the text when it is short, so walking
    // from line to line does not look every paragraph up from the top.
    Paragraph paragraphAt(std::size_t position) const;
    void shape(QTextLayout &layout) const;
    std::size_t cut(std::size_t paragraphStart, std::size_t paragraphEnd, std::size_t mark) const;
    std::size_t findCut(std::size_t paragraphStart, std::size_t paragraphEnd,
                        std::size_t mark) const;
    // The piece the grid of marks gives, before the cuts made around edits.
    MemoPiece gridPieceAt(std::size_t position) const;
    void cutAroundEdit(const text::Change &change);
    void moveEditCuts(const text::Change &change);
    // Units past its mark a cut looks at.
    static constexpr std::size_t kCutTail = 32;
    double charactersPerLine() const;

    struct Shaped {
        std::shared_ptr<QTextLayout> layout;
        std::optional<bool> rightToLeft;
    };

    const text::TextBuffer &m_buffer;
    QFont m_font;
    int m_width = 100;
    int m_lineHeight = 16;
    double m_averageCharWidth = 7;
    std::map<std::size_t, Shaped> m_cache;
    mutable std::vector<Paragraph> m_paragraphs;
    // Where each mark was cut, until an edit reaches the text the cut looked at.
    mutable std::map<std::size_t, std::size_t> m_cuts;
    // Cuts made around edits; they move with the text.
    std::set<std::size_t> m_editCuts;
};
