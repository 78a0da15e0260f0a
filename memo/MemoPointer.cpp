#include "MemoPointer.h"

#include "MemoBox.h"
#include "MemoMessages.h"
#include "common/MemoStrings.h"
#include "transfer/MemoTransfer.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

using MemoStrings::storedSize;
using MemoStrings::toQString;

namespace {

// What follows the pointer while text is dragged out: the start of its first line, in the box's
// font, on a plate of the tooltips' colours.
QImage dragPicture(const QWidget &box, const text::TextSnapshot &text) {
    constexpr std::size_t kUnitsShown = 60;
    constexpr int kPadding = 4;
    constexpr int kWidest = 320;
    QString shown = toQString(text.text(0, std::min(text.size(), kUnitsShown)));
    const qsizetype lineEnd = shown.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0 || text.size() > kUnitsShown)
        shown = shown.left(lineEnd >= 0 ? lineEnd : shown.size()) + QChar(0x2026);
    const QFontMetrics metrics(box.font());
    shown = metrics.elidedText(shown, Qt::ElideRight, kWidest - 2 * kPadding);
    const QSize size(metrics.horizontalAdvance(shown) + 2 * kPadding,
                     metrics.height() + 2 * kPadding);
    const int scale = qCeil(box.devicePixelRatioF());
    QImage picture(size * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = box.palette();
    QColor plate = palette.color(QPalette::ToolTipBase);
    plate.setAlpha(230);
    painter.setPen(palette.color(QPalette::Mid));
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    painter.setPen(palette.color(QPalette::ToolTipText));
    painter.setFont(box.font());
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, shown);
    return picture;
}

} // namespace

void MemoPointer::press(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    const std::size_t position = m_box.positionInViewport(point);
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!m_box.isReadOnly() && clipboard->supportsSelection()) {
            m_box.moveCaret(position, false);
            m_box.pasteSelection();
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const std::size_t from = m_box.selection().from();
    const std::size_t to = m_box.selection().to();
    m_pressPoint = point;
    if (m_tripleClick.isActive()) {
        m_tripleClick.stop();
        // The paragraph with its line break, as a triple click selects it in Qt's own boxes.
        const std::size_t paragraph = m_box.buffer().paragraphAt(position);
        const std::size_t end = m_box.buffer().paragraphEnd(paragraph);
        m_box.selectDuringGesture(
            {m_box.buffer().paragraphStart(paragraph), std::min(end + 1, m_box.buffer().size())});
        m_box.copyToPrimarySelection();
    } else if (event->modifiers() & Qt::ShiftModifier) {
        m_box.moveCaret(position, true);
        m_selecting = true;
    } else if (from < to && position >= from && position < to) {
        m_mayDrag = true;
    } else {
        m_box.moveCaret(position, false);
        m_selecting = true;
    }
}

void MemoPointer::move(QMouseEvent *event) {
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
    if (point.y() < 0 || point.y() >= m_box.viewport()->height()) {
        if (!m_autoScroll.isActive()) {
            autoScroll();
            m_autoScroll.start(kAutoScrollMs, &m_box);
        }
        return;
    }
    m_autoScroll.stop();
    extendSelectionTo(point);
}

void MemoPointer::autoScroll() {
    const int lineHeight = m_box.lineHeight();
    const int beyond =
        m_dragPoint.y() < 0 ? -m_dragPoint.y() : m_dragPoint.y() - m_box.viewport()->height() + 1;
    const int lines = 1 + beyond / (2 * lineHeight);
    const bool up = m_dragPoint.y() < 0;
    m_box.LineScroll(0, up ? -lines : lines);
    // The selection goes to the line at the edge, so that the scroll above alone sets the pace:
    // a line beyond it would scroll the view once more to show the caret.
    const int edgeRow = up ? 0 : m_box.fullyVisibleLines() - 1;
    extendSelectionTo(
        QPoint(m_dragPoint.x(), MemoLayout::kMargin + edgeRow * lineHeight + lineHeight / 2));
}

void MemoPointer::extendSelectionTo(QPoint point) {
    // The primary selection takes the text once, when the button is released.
    const std::size_t position = m_box.positionInViewport(point);
    if (!m_clickedWord) {
        m_box.selectDuringGesture({m_box.selection().anchor, position});
        return;
    }
    const auto [wordFrom, wordTo] = m_box.wordAt(position);
    const auto [clickedFrom, clickedTo] = *m_clickedWord;
    if (position < clickedFrom)
        m_box.selectDuringGesture({clickedTo, wordFrom});
    else
        m_box.selectDuringGesture({clickedFrom, std::max(wordTo, clickedTo)});
}

void MemoPointer::release(QMouseEvent *event) {
    if (m_mayDrag && event->button() == Qt::LeftButton)
        m_box.moveCaret(m_box.positionInViewport(event->position().toPoint()), false);
    else if (m_selecting)
        m_box.copyToPrimarySelection();
    m_mayDrag = false;
    m_selecting = false;
    m_autoScroll.stop();
    m_clickedWord.reset();
}

void MemoPointer::doubleClick(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto [from, to] = m_box.wordAt(m_box.positionInViewport(event->position().toPoint()));
    m_box.selectDuringGesture({from, to});
    m_box.copyToPrimarySelection();
    m_mayDrag = false;
    m_selecting = true;
    m_clickedWord = {from, to};
    m_tripleClick.start(QApplication::doubleClickInterval(), &m_box);
}

void MemoPointer::startDrag() {
    m_mayDrag = false;
    const text::Selection dragged = m_box.selection();
    const text::TextSnapshot stored = m_box.buffer().snapshot().part(dragged.from(), dragged.to());
    const unsigned drag = ++m_drags;
    if (m_box.dragOut(stored, !m_box.isReadOnly(), dragPicture(m_box, stored),
                      [this, drag](Qt::DropAction done) { draggedOut(drag, done); })) {
        if (m_draggedOut)
            QObject::disconnect(m_draggedOut->watch);
        m_draggedOut.emplace(drag, dragged.from(), dragged.to());
        m_draggedOut->watch = QObject::connect(&m_box, &MemoBox::rangeChanged, &m_box, [this] {
            if (m_draggedOut)
                m_draggedOut->edited = true;
        });
        return;
    }
    m_box.serveDrag(stored);
    auto *qtDrag = new QDrag(&m_box);
    qtDrag->setMimeData(
        new MemoTransfer::SelectionData(m_box.buffer().snapshot(), dragged.from(), dragged.to()));
    const Qt::DropActions offered =
        m_box.isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
    const Qt::DropAction done = qtDrag->exec(offered, Qt::MoveAction);
    // A move inside the box is the drop's own doing; a move elsewhere takes the text away here.
    const QObject *target = qtDrag->target();
    if (done == Qt::MoveAction && target != m_box.viewport() && target != &m_box)
        m_box.replaceRange(dragged.from(), dragged.to(), {}, {dragged.from(), dragged.from()});
}

void MemoPointer::draggedOut(unsigned drag, Qt::DropAction done) {
    if (!m_draggedOut || m_draggedOut->drag != drag)
        return;
    const DraggedOut out = *m_draggedOut;
    QObject::disconnect(out.watch);
    m_draggedOut.reset();
    if (done == Qt::MoveAction && !out.droppedHere && !out.edited)
        m_box.replaceRange(out.from, out.to, {}, {out.from, out.from});
}

bool MemoPointer::fromThisBox(const QDropEvent *event) {
    // One drag at a time: while the box's own is under way, any drag of the program's own is it.
    return event->source() == &m_box || (m_draggedOut && m_box.ownDrag(event->mimeData()));
}

bool MemoPointer::acceptsDrop(QDropEvent *event) {
    const QMimeData *data = event->mimeData();
    if (m_box.isReadOnly() || !(data->hasText() || data->hasHtml() || data->hasUrls())) {
        event->ignore();
        return false;
    }
    // From another program a drop always copies, so its source keeps the text.
    if (!fromThisBox(event) || !(event->possibleActions() & Qt::MoveAction) ||
        (event->modifiers() & Qt::ControlModifier))
        event->setDropAction(Qt::CopyAction);
    else
        event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void MemoPointer::dragEnter(QDragEnterEvent *event) {
    acceptsDrop(event);
}

void MemoPointer::dragMove(QDragMoveEvent *event) {
    if (!acceptsDrop(event)) {
        m_box.expectDrop(std::nullopt);
        return;
    }
    m_dropCaret = m_box.positionInViewport(event->position().toPoint());
    // Text from another program may be read by the box itself; files are read as files, and the
    // program's own drags go in as they are.
    const bool othersText =
        !event->source() && !m_box.ownDrag(event->mimeData()) && !event->mimeData()->hasUrls();
    m_box.expectDrop(othersText ? m_dropCaret : std::nullopt);
    m_box.viewport()->update();
}

void MemoPointer::dragLeave() {
    m_dropCaret.reset();
    m_box.expectDrop(std::nullopt);
    m_box.viewport()->update();
}

void MemoPointer::drop(QDropEvent *event) {
    m_dropCaret.reset();
    m_box.expectDrop(std::nullopt);
    m_box.viewport()->update();
    if (!acceptsDrop(event))
        return;
    const std::size_t at = m_box.positionInViewport(event->position().toPoint());
    const std::size_t from = m_box.selection().from();
    const std::size_t to = m_box.selection().to();
    const bool here = fromThisBox(event);
    if (here && m_draggedOut)
        m_draggedOut->droppedHere = true;
    if (here && event->dropAction() == Qt::MoveAction) {
        if (at >= from && at <= to)
            return;
        // One replacement over both places, so the move is one undo step.
        const std::size_t length = to - from;
        const QString moved = m_box.selectedText();
        if (at < from) {
            const QString between = toQString(m_box.buffer().text(at, from));
            m_box.replaceRange(at, to, moved + between, {at, at + length});
        } else {
            const QString between = toQString(m_box.buffer().text(to, at));
            m_box.replaceRange(from, at, between + moved, {at - length, at});
        }
        return;
    }
    // A drag of the program's own goes in as it is stored.
    if (const std::optional<text::TextSnapshot> own = m_box.ownDrag(event->mimeData())) {
        m_box.insertStoredText(*own, at);
        return;
    }
    if (const std::optional<MemoTransfer::Dropped> files =
            MemoTransfer::droppedFiles(event->mimeData())) {
        const bool refusedAtOnce = !files->notLocal.isEmpty();
        if (refusedAtOnce)
            // Told once the drag is over: a message box inside it would hold the source.
            QMetaObject::invokeMethod(
                &m_box,
                [refusal = MemoMessages::notLocal(files->notLocal)] {
                    MemoBox::reportFailure(refusal);
                },
                Qt::QueuedConnection);
        if (refusedAtOnce || !m_box.readFiles(files->paths, at)) {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
        }
        return;
    }
    m_box.insertFromMimeData(event->mimeData(), at);
}

bool MemoPointer::timer(QTimerEvent *event) {
    if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
        return true;
    }
    if (event->timerId() == m_autoScroll.timerId()) {
        // The release that ends the drag stops it; the widget has the pointer grabbed till then.
        if (m_selecting)
            autoScroll();
        else
            m_autoScroll.stop();
        return true;
    }
    return false;
}
