#pragma once

// Which edges of its parent's client area a control keeps its distance to when the parent is
// resized. A control anchored to both opposite edges stretches.

#include <QObject>

namespace TAnchorKind {
Q_NAMESPACE

enum Anchor {
    akLeft = 0x1,
    akTop = 0x2,
    akRight = 0x4,
    akBottom = 0x8,
};
Q_DECLARE_FLAGS(TAnchors, Anchor)
Q_FLAG_NS(TAnchors)

} // namespace TAnchorKind

Q_DECLARE_OPERATORS_FOR_FLAGS(TAnchorKind::TAnchors)

using TAnchorKind::TAnchors;
