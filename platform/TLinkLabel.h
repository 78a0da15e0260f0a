#pragma once

// A label that is a web link: Tab reaches it, Enter or Space opens it as a click does, it shows
// the palette's link colour, and a screen reader is told it is a link that can be pressed.

#include "TLabel.h"

class TLinkLabel : public TLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
