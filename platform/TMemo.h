#pragma once

// The text box as the windows place it: the box of its own, kept at its distance to the edges of
// the window it is anchored to.

#include "MemoBox.h"
#include "TAnchors.h"

#include <QFont>

class TMemo : public MemoBox {
    Q_OBJECT
    Q_PROPERTY(TAnchorKind::TAnchors Anchors READ Anchors WRITE setAnchors)

public:
    explicit TMemo(QWidget *parent = nullptr) : MemoBox(parent) {
        // Text stands at whole pixels, as the bitmap window font it stands in for does: a key
        // that moves the rest of its line moves it by whole pixels, and each letter is drawn from
        // one image of it, instead of being rendered again for every fraction of a pixel it
        // lands on. Only the hinting is set here: the family and size still come from the window.
        QFont wholePixels;
        wholePixels.setHintingPreference(QFont::PreferFullHinting);
        setFont(wholePixels);
    }

    TAnchors Anchors() const { return m_anchors; }
    void setAnchors(TAnchors anchors) { m_anchors = anchors; }

private:
    TAnchors m_anchors = TAnchorKind::akLeft | TAnchorKind::akTop;
};
