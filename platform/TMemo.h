#pragma once

// The text box as the windows place it: the box of its own, kept at its distance to the edges of
// the window it is anchored to.

#include "MemoBox.h"
#include "TAnchors.h"
#include "WholePixels.h"

class TMemo : public MemoBox {
    Q_OBJECT
    Q_PROPERTY(TAnchorKind::TAnchors Anchors READ Anchors WRITE setAnchors)

public:
    explicit TMemo(QWidget *parent = nullptr) : MemoBox(parent) { drawAtWholePixels(*this); }

    TAnchors Anchors() const { return m_anchors; }
    void setAnchors(TAnchors anchors) { m_anchors = anchors; }

private:
    TAnchors m_anchors = TAnchorKind::akLeft | TAnchorKind::akTop;
};
