/*
 * Opens a menu at an owner-relative point, or a global one without owner.
 */
#include "TPopupMenu.h"

TPopupMenu::TPopupMenu(QWidget *owner) : QMenu(owner) {}

void TPopupMenu::Popup(const QPoint &ownerPosition) {
    const QWidget *owner = parentWidget();
    popup(owner ? owner->mapToGlobal(ownerPosition) : ownerPosition);
}
