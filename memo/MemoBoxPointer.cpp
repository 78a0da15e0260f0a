// The text box's mouse, edit menu, and drag and drop.

#include "MemoBox.h"
#include "MemoText.h"
#include "MemoTransfer.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>

using memo_text::storedSize;
using memo_text::toQString;

namespace {

// The shortcut shown beside a menu item, as Qt's own edit menu shows it.
QString shortcutText(QKeySequence::StandardKey key) {
    // Without the tab the label stands alone. QMenu puts what follows a tab into the shortcut
    // column, as plain text that triggers nothing by itself.
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus() ||
        key == QKeySequence::UnknownKey)
        return {};
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

std::optional<std::size_t> MemoBox::PositionAt(QPoint widgetPoint) const {
    // The point is relative to the box, while the layout works in viewport coordinates. Points on
    // the frame or scroll bars give no position.
    const QPoint point = widgetPoint - viewport()->pos();
    if (!viewport()->rect().contains(point))
        return std::nullopt;
    return positionInViewport(point);
}

std::size_t MemoBox::positionInViewport(QPoint point) const {
    MemoLine line = m_layout.lineAt(m_view.top());
    const int lineHeight = m_layout.lineHeight();
    const int y = point.y() - MemoLayout::kMargin;
    const int row = y >= 0 ? y / lineHeight : -1 - (-y - 1) / lineHeight;
    m_layout.move(line, row);
    const QTextLine shaped = m_layout.layout(line.piece)->lineAt(line.index);
    return line.piece.start + std::size_t(shaped.xToCursor(point.x()));
}

void MemoBox::mousePressEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    const std::size_t position = positionInViewport(point);
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!m_readOnly && clipboard->supportsSelection()) {
            moveCaret(position, false);
            insertFromMimeData(clipboard->mimeData(QClipboard::Selection));
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    m_pressPoint = point;
    // The timer runs from the last double click, so a press while it is active is the third click.
    // This case has to come before the others, because the double click left a word selected and
    // the press would otherwise count as the start of a drag.
    if (m_tripleClick.isActive()) {
        m_tripleClick.stop();
        // The paragraph with its line break, as a triple click selects it in Qt's own boxes.
        const std::size_t paragraph = m_buffer.paragraphAt(position);
        const std::size_t end = m_buffer.paragraphEnd(paragraph);
        setSelectionQuietly(
            {m_buffer.paragraphStart(paragraph), std::min(end + 1, m_buffer.size())});
        copySelectionTo(QClipboard::Selection);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        moveCaret(position, true);
        m_selecting = true;
    } else if (from < to && position >= from && position < to) {
        // A press inside the selection may begin a drag or be a plain click, so the selection is
        // left alone until the pointer moves far enough or the button is released.
        m_mayDrag = true;
    } else {
        moveCaret(position, false);
        m_selecting = true;
    }
}

void MemoBox::mouseMoveEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    if (m_mayDrag) {
        if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
            startDrag();
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = point;
    // Beyond the top or bottom edge the box keeps scrolling while the button is held, faster
    // the further out the pointer is, as other text boxes do.
    if (point.y() < 0 || point.y() >= viewport()->height()) {
        // The first scroll happens at once. While the timer runs, further moves only update
        // m_dragPoint, so shaking the mouse does not add scroll steps.
        if (!m_autoScroll.isActive()) {
            autoScroll();
            m_autoScroll.start(kAutoScrollMs, this);
        }
        return;
    }
    m_autoScroll.stop();
    extendSelectionTo(point);
}

void MemoBox::autoScroll() {
    const int lineHeight = m_layout.lineHeight();
    const int beyond =
        m_dragPoint.y() < 0 ? -m_dragPoint.y() : m_dragPoint.y() - viewport()->height() + 1;
    const int lines = 1 + beyond / (2 * lineHeight);
    LineScroll(0, m_dragPoint.y() < 0 ? -lines : lines);
    extendSelectionTo(m_dragPoint);
}

void MemoBox::extendSelectionTo(QPoint point) {
    // The primary selection takes the text once, when the button is released.
    m_buffer.closeUndoStep();
    const std::size_t position = positionInViewport(point);
    if (!m_clickedWord) {
        setSelectionQuietly({m_selection.anchor, position});
        return;
    }
    // After a double click the selection grows by words and always keeps the clicked one. With 10
    // to 15 clicked, dragging back into a word at 2 to 6 anchors at 15 and puts the caret at 2;
    // dragging on into 20 to 25 selects 10 to 25.
    const auto [wordFrom, wordTo] = m_layout.wordAt(position);
    const auto [clickedFrom, clickedTo] = *m_clickedWord;
    if (position < clickedFrom)
        setSelectionQuietly({clickedTo, wordFrom});
    else
        setSelectionQuietly({clickedFrom, std::max(wordTo, clickedTo)});
}

void MemoBox::mouseReleaseEvent(QMouseEvent *event) {
    // startDrag clears m_mayDrag, so if it is still set no drag took place: the press was a click
    // inside the selection, and the caret goes there now.
    if (m_mayDrag && event->button() == Qt::LeftButton)
        moveCaret(positionInViewport(event->position().toPoint()), false);
    else if (m_selecting)
        copySelectionTo(QClipboard::Selection);
    m_mayDrag = false;
    m_selecting = false;
    m_autoScroll.stop();
    m_clickedWord.reset();
}

void MemoBox::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto [from, to] = m_layout.wordAt(positionInViewport(event->position().toPoint()));
    m_buffer.closeUndoStep();
    setSelectionQuietly({from, to});
    copySelectionTo(QClipboard::Selection);
    m_mayDrag = false;
    m_selecting = true;
    // Kept until the button is released, so that dragging on from the double click selects whole
    // words; the timer started next lets a third click take the paragraph.
    m_clickedWord = {from, to};
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
}

// The edit menu

QMenu *MemoBox::createStandardContextMenu() {
    auto *menu = new QMenu(this);
    const bool selected = !m_selection.empty();
    const auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        // The labels are looked up in the context of Qt's own text control, so they use the
        // translations that come with Qt. Changing a label's wording here would lose its
        // translation.
        QAction *action = menu->addAction(QCoreApplication::translate("QWidgetTextControl", text) +
                                              shortcutText(key),
                                          this, slot);
        action->setEnabled(enabled);
    };
    if (!m_readOnly) {
        add("&Undo", QKeySequence::Undo, m_buffer.canUndo(), &MemoBox::undo);
        add("&Redo", QKeySequence::Redo, m_buffer.canRedo(), &MemoBox::redo);
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, selected, &MemoBox::cut);
    }
    add("&Copy", QKeySequence::Copy, selected, &MemoBox::copy);
    if (!m_readOnly) {
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        add("&Paste", QKeySequence::Paste,
            clipboard && (clipboard->hasText() || clipboard->hasHtml()), &MemoBox::paste);
        add("Delete", QKeySequence::UnknownKey, selected, [this] {
            m_buffer.closeUndoStep();
            replaceSelection({}, text::EditKind::Other);
        });
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !m_buffer.empty(), &MemoBox::selectAll);
    return menu;
}

void MemoBox::showContextMenu(QPoint globalPosition) {
    QMenu *menu = createStandardContextMenu();
    // popup returns at once, so the menu has to delete itself on closing; otherwise each one shown
    // would stay until its parent, the box, is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MemoBox::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect caret = CharacterRect(m_selection.position);
        // A menu opened by key appears below the caret, or in the middle of the box when the caret
        // has no visible rectangle.
        showContextMenu(mapToGlobal(caret.isEmpty() ? rect().center() : caret.bottomLeft()));
    } else {
        showContextMenu(event->globalPos());
    }
}

// Drag and drop

void MemoBox::startDrag() {
    // Cleared before exec, which returns only when the drag is over, so that later mouse moves do
    // not begin another.
    m_mayDrag = false;
    // A copy, since a drop inside the box can change m_selection before exec returns.
    const text::Selection dragged = m_selection;
    auto *data = new QMimeData;
    data->setText(selectedText());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropActions offered = m_readOnly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
    const Qt::DropAction done = drag->exec(offered, Qt::MoveAction);
    // A move inside the box is the drop's own doing; a move elsewhere takes the text away here.
    const QObject *target = drag->target();
    if (done == Qt::MoveAction && target != viewport() && target != this && !m_readOnly) {
        m_buffer.closeUndoStep();
        replace(dragged.from(), dragged.to(), {}, text::EditKind::Other,
                {dragged.from(), dragged.from()});
    }
}

bool MemoBox::acceptsDrop(QDropEvent *event) {
    const QMimeData *data = event->mimeData();
    if (m_readOnly || !(data->hasText() || data->hasHtml() || data->hasUrls())) {
        event->ignore();
        return false;
    }
    // From another program a drop always copies, so its source keeps the text.
    if (event->source() != this || !(event->possibleActions() & Qt::MoveAction) ||
        (event->modifiers() & Qt::ControlModifier))
        event->setDropAction(Qt::CopyAction);
    else
        event->setDropAction(Qt::MoveAction);
    // A plain accept keeps the action chosen above; acceptProposedAction would put the proposed
    // one back.
    event->accept();
    return true;
}

void MemoBox::dragEnterEvent(QDragEnterEvent *event) {
    acceptsDrop(event);
}

void MemoBox::dragMoveEvent(QDragMoveEvent *event) {
    if (!acceptsDrop(event))
        return;
    m_dropCaret = positionInViewport(event->position().toPoint());
    viewport()->update();
}

void MemoBox::dragLeaveEvent(QDragLeaveEvent *) {
    m_dropCaret.reset();
    viewport()->update();
}

void MemoBox::dropEvent(QDropEvent *event) {
    // A drop is not followed by a leave event, so the drop caret is cleared here, even if the drop
    // is then refused.
    m_dropCaret.reset();
    viewport()->update();
    if (!acceptsDrop(event))
        return;
    const std::size_t at = positionInViewport(event->position().toPoint());
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    m_buffer.closeUndoStep();
    if (event->source() == this && event->dropAction() == Qt::MoveAction) {
        // Text dropped onto itself or at its own edge stays put. startDrag sees the viewport or
        // the box as the target and removes nothing either.
        if (at >= from && at <= to)
            return;
        // One replacement over both places, so the move is one undo step.
        const std::size_t length = to - from;
        const QString moved = selectedText();
        // Moving "de" in "abcdef" to 1 replaces units 1 to 5 with "de" and "bc", giving "adebcf"
        // with 1 to 3 selected. Moving it to 6 replaces 3 to 6 with "f" and "de", giving "abcfde"
        // with 4 to 6 selected.
        if (at < from) {
            const QString between = toQString(m_buffer.text(at, from));
            replace(at, to, moved + between, text::EditKind::Other, {at, at + length});
        } else {
            const QString between = toQString(m_buffer.text(to, at));
            replace(from, at, between + moved, text::EditKind::Other, {at - length, at});
        }
        return;
    }
    if (const auto files = memo_transfer::droppedFiles(event->mimeData())) {
        if (!files->refusal.isEmpty()) {
            // Tells the source that nothing was taken, so it does not remove its data as it would
            // after a move.
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
            // Reported once the drag is over: a message box inside it would hold the source.
            QMetaObject::invokeMethod(
                this, [refusal = files->refusal] { reportFailure(refusal); }, Qt::QueuedConnection);
            return;
        }
        const std::size_t caret = at + storedSize(files->text);
        // The new text is left selected, with the caret at its end.
        replace(at, at, files->text, text::EditKind::Other, {at, caret});
        return;
    }
    insertFromMimeData(event->mimeData(), at);
}
