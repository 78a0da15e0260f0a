#pragma once

// The window font the descriptions name is a bitmap font, which stands at whole pixels; its
// stand-in does too. Text that a key moves by a fraction of a pixel (the rest of a line, the
// count's digits) is then drawn from one image of each letter, instead of having it rendered
// again for every fraction it lands on.

#include <QFont>
#include <QWidget>

// Only the hinting is set: the family and size still come from the window.
inline void drawAtWholePixels(QWidget &widget) {
    QFont wholePixels;
    wholePixels.setHintingPreference(QFont::PreferFullHinting);
    widget.setFont(wholePixels);
}
