/*
 * Builds the menu from the state at the moment of the call: selection, undo history and clipboard
 * are read once, so a menu kept for later would show outdated enabled states.
 */
#include "MemoEditMenu.h"

#include "MemoBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStyleHints>

namespace {

// The shortcut shown beside a menu item, as Qt's own edit menu shows it.
QString shortcutText(QKeySequence::StandardKey key) {
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus() ||
        key == QKeySequence::UnknownKey)
        return {};
    // Qt draws the text after a tab in the menu's shortcut column; the action itself registers no
    // key.
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

QMenu *makeEditMenu(MemoBox &box) {
    // The box owns the menu and deletes it at the latest with itself, so the reference to the box
    // held by the Delete entry stays valid.
    auto *menu = new QMenu(&box);
    const bool selected = !box.selection().empty();
    const auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        // Looked up in the context of Qt's own text control, so each text must match Qt's source
        // string exactly, ampersand included, or it stays untranslated.
        QAction *action = menu->addAction(QCoreApplication::translate("QWidgetTextControl", text) +
                                              shortcutText(key),
                                          &box, slot);
        action->setEnabled(enabled);
    };
    if (!box.isReadOnly()) {
        add("&Undo", QKeySequence::Undo, box.buffer().canUndo(), &MemoBox::undo);
        add("&Redo", QKeySequence::Redo, box.buffer().canRedo(), &MemoBox::redo);
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, selected, &MemoBox::cut);
    }
    add("&Copy", QKeySequence::Copy, selected, &MemoBox::copy);
    if (!box.isReadOnly()) {
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        add("&Paste", QKeySequence::Paste,
            clipboard && (clipboard->hasText() || clipboard->hasHtml()), &MemoBox::paste);
        // With no standard key, this entry shows no shortcut. The selection is copied before its
        // range is replaced with nothing.
        add("Delete", QKeySequence::UnknownKey, selected, [&box] {
            const text::Selection selection = box.selection();
            box.replaceRange(selection.from(), selection.to(), {});
        });
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !box.buffer().empty(), &MemoBox::selectAll);
    return menu;
}
