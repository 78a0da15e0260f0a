#pragma once

// The layouts of the pieces shaped lately, by where each piece starts. A piece depends on its own
// text alone, so an edit keeps the pieces before it, moves those after it and forgets the ones it
// touched; the box asks for the same few pieces again and again as it paints.

#include "TextBuffer.h"

#include <QTextLayout>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>

// A piece's layout: its first lines are the piece's. Its text may run on past the piece, when it
// was shaped to look at where the piece ends.
struct MemoShapedPiece {
    std::shared_ptr<QTextLayout> layout;
    std::size_t units = 0;
    int lines = 0;
    bool rightToLeft = false;
    // Whether all its text is still the text there: an edit just past the piece may have
    // changed what it ran on into.
    bool intact = true;

    // A layout of text from the piece's start on, as the piece of its first units: when a line of
    // it (not the first) starts there, and the units set the direction the whole text does.
    static std::optional<MemoShapedPiece> upTo(std::shared_ptr<QTextLayout> layout,
                                               std::size_t units);
    // A layout of exactly the piece's text.
    static MemoShapedPiece whole(std::shared_ptr<QTextLayout> layout);
    // Whether its layout holds the text as it is now for this many units from its start.
    bool reaches(std::size_t units) const;
};

class MemoShapedPieces {
public:
    using Pieces = std::map<std::size_t, MemoShapedPiece>;
    using const_iterator = Pieces::const_iterator;

    const_iterator begin() const { return m_pieces.begin(); }
    const_iterator end() const { return m_pieces.end(); }
    const MemoShapedPiece *find(std::size_t from) const;
    // The last piece that starts at or before a position, or end().
    const_iterator holding(std::size_t position) const;

    // Keeps a piece's layout, in place of one kept before at the same start. Past a few hundred
    // pieces the cache starts again: they lie around where the user looked last.
    void keep(std::size_t from, MemoShapedPiece piece);
    void erase(std::size_t from) { m_pieces.erase(from); }
    void clear() { m_pieces.clear(); }
    // The piece kept at from, shortened to its first units when a line of its layout starts
    // there; if none does, it is forgotten. Tells whether it was kept.
    bool shorten(std::size_t from, std::size_t units);

    // After an edit: the pieces before it stay, those after it move, the ones it touched go. One
    // that started right where the edit ends goes too, unless startsAfter says a piece starts
    // there still.
    void textChanged(const text::Change &change, bool startsAfter);
    // Forgets the pieces starting in [from, to] that no longer start a piece.
    template <typename StartsPiece>
    void keepOnlyStarts(std::size_t from, std::size_t to, StartsPiece startsPiece) {
        for (auto piece = m_pieces.lower_bound(from);
             piece != m_pieces.end() && piece->first <= to;)
            piece = startsPiece(piece->first) ? std::next(piece) : m_pieces.erase(piece);
    }

private:
    Pieces m_pieces;
};
