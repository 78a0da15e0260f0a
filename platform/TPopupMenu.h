#pragma once

// A context menu that opens at the pointer when its owner window asks for one.

#include <QMenu>

class TPopupMenu : public QMenu {
    Q_OBJECT

public:
    explicit TPopupMenu(QWidget *owner = nullptr);

public slots:
    // Opens at a point given in the owner window's coordinates, as its context menu requests come.
    void Popup(const QPoint &ownerPosition);
};
