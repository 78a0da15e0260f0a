#pragma once

// The text box's mouse and drops: a click places the caret, a double click selects a word and a
// triple click a paragraph, a drag selects (and keeps scrolling while the pointer is beyond an
// edge), a drag from inside the selection carries it away, and text, HTML or files dropped in
// go where the drop caret shows.

#include <QBasicTimer>
#include <QObject>
#include <QPoint>

#include <cstddef>
#include <optional>
#include <utility>

class MemoBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class QTimerEvent;

class MemoPointer {
public:
    explicit MemoPointer(MemoBox &box) : m_box(box) {}

    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    void doubleClick(QMouseEvent *event);
    // True when the timer is one of the pointer's (the triple click's, the auto-scroll's).
    bool timer(QTimerEvent *event);

    void dragEnter(QDragEnterEvent *event);
    void dragMove(QDragMoveEvent *event);
    void dragLeave();
    void drop(QDropEvent *event);
    // Where a drop over the box would put the text, while a drag is over it.
    std::optional<std::size_t> dropCaret() const { return m_dropCaret; }

private:
    void startDrag();
    // A drag the box carries itself is over, with what the drop took.
    void draggedOut(unsigned drag, Qt::DropAction done);
    // The drag over the box is one of its own: a move then moves the text within the box.
    bool fromThisBox(const QDropEvent *event);
    bool acceptsDrop(QDropEvent *event);
    // While a drag selects beyond an edge: scrolls and extends the selection to the pointer.
    void autoScroll();
    void extendSelectionTo(QPoint point);

    MemoBox &m_box;
    // The word a double click selected, which a drag then extends word by word.
    std::optional<std::pair<std::size_t, std::size_t>> m_clickedWord;
    QBasicTimer m_tripleClick;
    QPoint m_pressPoint;
    bool m_mayDrag = false;
    bool m_selecting = false;
    std::optional<std::size_t> m_dropCaret;
    // A drag the box carries itself, while it is under way. The box may change meanwhile (a paste
    // under way ends; a compositor may let keys through): a move to another program takes the text
    // away only if the box was not edited since.
    struct DraggedOut {
        DraggedOut(unsigned drag, std::size_t from, std::size_t to)
            : drag(drag), from(from), to(to) {}
        unsigned drag;
        std::size_t from;
        std::size_t to;
        bool edited = false;
        bool droppedHere = false;
        QMetaObject::Connection watch;
    };
    std::optional<DraggedOut> m_draggedOut;
    unsigned m_drags = 0;
    static constexpr int kAutoScrollMs = 50;
    QBasicTimer m_autoScroll;
    QPoint m_dragPoint;
};
