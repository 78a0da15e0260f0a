/*
 * Joins a text buffer, its wrapped layout, the scroll position, the pointer and the clipboard into
 * one plain-text editing widget. Positions are offsets in UTF-16 units of the buffer, which holds
 * a line break as a single LF. Whether the text changes by an edit, a new text or undo, control
 * ends in textReplaced(), which tells the layout and the scrolling about the change before it
 * moves the caret and emits signals. Changes of the selection alone meet in setSelectionQuietly().
 * After either one, the scroll bar is set from the scrolling's state, behind a flag that keeps the
 * bar from answering back.
 */
#include "MemoBox.h"

#include "MemoEditMenu.h"
#include "MemoMessages.h"
#include "accessibility/MemoAccessible.h"
#include "common/MemoMemory.h"
#include "common/MemoStrings.h"
#include "progress/MemoProgress.h"
#include "transfer/MemoTransfer.h"
#include "view/MemoFrame.h"

#include "DecodedPieces.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>

using MemoStrings::storedSize;
using MemoStrings::toQString;
using MemoStrings::units;

namespace {

// What undo may keep of text no longer shown: 256 MB, or a quarter of the machine's memory if
// that is less.
std::size_t undoBudgetUnits() {
    std::size_t bytes = std::size_t{256} << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a figure it cannot tell; the 256 MB then stand. With 512 MB of memory
    // the quarter is 128 MB, which comes to 67,108,864 units.
    if (pages > 0 && pageSize > 0)
        bytes = std::min(bytes, std::size_t(pages) * std::size_t(pageSize) / 4);
    return bytes / sizeof(char16_t);
}

// One handler for all boxes. Being a local static it is built at the first call, so it can be set
// before any box exists.
MemoBox::FailureHandler &failureHandler() {
    static MemoBox::FailureHandler handler;
    return handler;
}

} // namespace

MemoBox::MemoBox(QWidget *parent)
    : QAbstractScrollArea(parent), m_layout(m_buffer), m_scrolling(m_layout, m_buffer),
      m_pointer(*this), m_paste(*this) {
    // Once for the program: how screen readers see a box, and the cores a long text may be
    // decoded on, which Qt counts as the program may use them and standard C++ cannot.
    static const bool programReady = [] {
        // Runs when the first box is built; later boxes find the static already initialised and
        // skip it.
        QAccessible::installFactory(memoAccessibleFactory);
        text::DecodedPieces::setUsableCores(unsigned(QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(programReady);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Lines wrap at the viewport's width, so a horizontal bar would have nothing to scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    // During a drag scrollContentsBy() leaves the bar's range and value alone; the release is the
    // moment to bring them up to date.
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &MemoBox::updateScrollBar);
    m_layout.setFont(font());
    m_buffer.setUndoBudget(undoBudgetUnits());
    new MemoFrame(this);
}

MemoBox::~MemoBox() = default;

void MemoBox::setFailureHandler(FailureHandler handler) {
    failureHandler() = std::move(handler);
}

void MemoBox::reportFailure(const QString &message) {
    // With no handler set the message is dropped.
    if (failureHandler())
        failureHandler()(message);
}

// Text and its figures

QString MemoBox::toPlainText() const {
    return toQString(m_buffer.text());
}

// The result is one unit longer than the stored text for each line break: "a", LF, "b" is 3 units
// in the buffer and 4 here.
QString MemoBox::Text() const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

qsizetype MemoBox::textLength() const {
    // Each line break reads as two characters, CR and LF.
    const text::Summary &all = m_buffer.summary();
    // Counts code points, not units, so a surrogate pair adds one. For "a", LF, "b" the summary
    // has 3 code points and 1 line break, which gives 4.
    return qsizetype(all.codePoints + all.lineBreaks);
}

qsizetype MemoBox::lineBreakCount() const {
    return qsizetype(m_buffer.summary().lineBreaks);
}

void MemoBox::setPlainText(const QString &text) {
    // The old size has to be read before the reset, because the change below describes the whole
    // old text giving way to the whole new one. The new size is asked of the buffer, not of the
    // argument.
    const std::size_t before = m_buffer.size();
    m_buffer.reset(units(text));
    m_layout.invalidate();
    m_goalX.reset();
    const text::Change change{0, before, m_buffer.size()};
    textReplaced(change, {});
    verticalScrollBar()->setValue(0);
}

void MemoBox::clear() {
    setPlainText({});
}

void MemoBox::setReadOnly(bool readOnly) {
    // Undo, redo, cut, paste, insertStoredText() and replaceRange() test this flag themselves;
    // setPlainText() does not, so a program can still fill a read-only box.
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// Editing

bool MemoBox::replace(std::size_t from, std::size_t to, QStringView text, text::EditKind kind,
                      text::Selection after) {
    // The buffer gets the selection from before the edit as well as the one after it, so that the
    // undo history can hand a selection back with the text. The lambda may capture by reference
    // since edit() calls it before returning.
    return edit([&] { return m_buffer.replace(from, to, units(text), kind, m_selection, after); },
                after);
}

// Runs one buffer change and, if it succeeds, the bookkeeping. When memory runs out the user is
// told, false is returned and textReplaced() is not reached, so the selection and the layout stay
// as they were and no change signal goes out. Other exceptions pass through.
bool MemoBox::edit(const std::function<text::Change()> &replace, text::Selection after) {
    text::Change change;
    try {
        change = replace();
    } catch (const std::bad_alloc &) {
        reportFailure(MemoMessages::noMemory());
        return false;
    }
    textReplaced(change, after);
    return true;
}

bool MemoBox::replaceSelection(QStringView text, text::EditKind kind) {
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    // Measured as the buffer will store the text, so that the caret lands right behind it. Two
    // stored units over a selection from 3 to 7 leave the caret at 5; empty text just deletes the
    // selection.
    const std::size_t caret = from + storedSize(text);
    return replace(from, to, text, kind, {caret, caret});
}

void MemoBox::replaceRange(std::size_t from, std::size_t to, QStringView text) {
    // The end is clamped first and the start against it, so a reversed range becomes an insertion
    // at its end: 8 to 5 turns into 5 to 5. It is done here as well as in the overload because the
    // caret is worked out from the clamped start.
    to = std::min(to, m_buffer.size());
    from = std::min(from, to);
    const std::size_t caret = from + storedSize(text);
    replaceRange(from, to, text, {caret, caret});
}

void MemoBox::replaceRange(std::size_t from, std::size_t to, QStringView text,
                           text::Selection after) {
    if (m_readOnly)
        return;
    to = std::min(to, m_buffer.size());
    from = std::min(from, to);
    // Keeps this change from joining the undo step of the typing before it.
    m_buffer.closeUndoStep();
    replace(from, to, text, text::EditKind::Other, after);
}

// Every change of the text ends here, with the buffer already changed. The layout and the
// scrolling must learn of the change before ensureVisible() asks them where the caret is. The
// signals come last, so that a slot reading the text, the selection or a position finds them in
// agreement.
void MemoBox::textReplaced(const text::Change &change, text::Selection selection) {
    letGoOfFreedMemory();
    m_layout.textChanged(change);
    m_scrolling.textChanged(change);
    m_shownRows.textChanged(change);
    const text::Selection before = m_selection;
    m_selection = selection;
    m_preedit.clear();
    ensureVisible(selection.position);
    emit rangeChanged(change);
    emit textChanged();
    if (before.position != selection.position)
        emit cursorPositionChanged();
    if (before != selection)
        emit selectionChanged();
}

// Text that an edit, a new text or the undo history dropping its oldest steps let go of goes back
// to the system.
void MemoBox::letGoOfFreedMemory() {
    // 4 Mi units, 8 MB: less is not worth a walk of the heap.
    constexpr std::size_t kLetGo = std::size_t(4) << 20;
    // The mark is the most held since memory was last given back. With a mark of 10 Mi units, a
    // drop to 7 Mi leaves it at 10, so small drops add up; a drop to 5 Mi passes the 4 Mi step,
    // gives the memory back and lowers the mark to 5.
    const std::size_t held = m_buffer.size() + m_buffer.unitsKeptForUndo();
    if (held + kLetGo < m_heldMark) {
        MemoMemory::giveBackFreedMemory();
        m_heldMark = held;
    }
    m_heldMark = std::max(m_heldMark, held);
}

void MemoBox::restore(const std::optional<text::Restored> &restored) {
    // Empty when the history has no step to go to; no signal is emitted then.
    if (!restored)
        return;
    m_goalX.reset();
    textReplaced(restored->change, restored->selection);
}

void MemoBox::undo() {
    if (!m_readOnly)
        restore(m_buffer.undo());
}

void MemoBox::redo() {
    if (!m_readOnly)
        restore(m_buffer.redo());
}

void MemoBox::typeText(const QString &text) {
    // Unlike the other edits, this closes no undo step first, so the buffer is free to join a run
    // of typing into one step. Moving the caret ends the run.
    replaceSelection(text, text::EditKind::Typing);
}

void MemoBox::deleteTo(std::size_t position, text::EditKind kind) {
    // A selection takes precedence: it is deleted whole and the position is ignored.
    if (!m_selection.empty()) {
        m_buffer.closeUndoStep();
        replaceSelection({}, text::EditKind::Other);
        return;
    }
    // The position may lie on either side of the caret. With the caret at 5, position 3 deletes 3
    // to 5 and position 8 deletes 5 to 8; the caret ends at the lower end. Equal positions, as at
    // the edge of the text, change nothing.
    const std::size_t from = std::min(position, m_selection.position);
    const std::size_t to = std::max(position, m_selection.position);
    if (from != to)
        replace(from, to, {}, kind, {from, from});
}

// Selection and caret

void MemoBox::setSelectionQuietly(text::Selection selection) {
    // Signals are still emitted here. What it leaves to its callers is clamping the positions,
    // closing the undo step and dropping the goal x.
    const text::Selection before = m_selection;
    m_selection = selection;
    restartBlinking();
    ensureVisible(selection.position);
    if (before.position != selection.position)
        emit cursorPositionChanged();
    if (before != selection)
        emit selectionChanged();
}

void MemoBox::setSelection(text::Selection selection) {
    const auto clamped = [this](std::size_t position) {
        // Past the end becomes the end, and a position inside a surrogate pair goes back to the
        // pair's start, so a selection does not cut a character in two.
        return MemoStrings::codePointStart(m_buffer, std::min(position, m_buffer.size()));
    };
    m_buffer.closeUndoStep();
    m_goalX.reset();
    setSelectionQuietly({clamped(selection.anchor), clamped(selection.position)});
}

void MemoBox::moveCaret(std::size_t position, bool extend, bool keepGoalX) {
    if (!keepGoalX)
        m_goalX.reset();
    m_buffer.closeUndoStep();
    // Extending keeps the anchor: with anchor 2 and caret 5, a move to 9 selects 2 to 9. Otherwise
    // both ends meet at the new position. The position is not clamped, so it must lie within the
    // text.
    setSelectionQuietly({extend ? m_selection.anchor : position, position});
    if (extend)
        copySelectionTo(QClipboard::Selection);
}

// Does not offer the text to the primary selection, unlike moveCaret(); copyToPrimarySelection()
// is a separate step for that.
void MemoBox::selectDuringGesture(text::Selection selection) {
    m_buffer.closeUndoStep();
    setSelectionQuietly(selection);
}

void MemoBox::copyToPrimarySelection() {
    copySelectionTo(QClipboard::Selection);
}

std::pair<std::size_t, std::size_t> MemoBox::wordAt(std::size_t position) const {
    return m_layout.wordAt(position);
}

int MemoBox::lineHeight() const {
    return m_layout.lineHeight();
}

int MemoBox::fullyVisibleLines() const {
    return m_scrolling.fullyVisibleLines();
}

void MemoBox::selectAll() {
    m_buffer.closeUndoStep();
    setSelectionQuietly({0, m_buffer.size()});
    copySelectionTo(QClipboard::Selection);
}

QString MemoBox::selectedText() const {
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    // Line breaks come out as LF alone, while Text() gives CR LF.
    return toQString(m_buffer.text(from, to));
}

void MemoBox::copySelectionTo(int mode) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    // An empty selection leaves the clipboard's contents as they are.
    if (m_selection.empty() || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    if (m_paste.serve(QClipboard::Mode(mode),
                      m_buffer.snapshot().part(m_selection.from(), m_selection.to())))
        return;
    // The data holds a snapshot, so later edits do not alter what was copied. The clipboard takes
    // ownership of the object.
    clipboard->setMimeData(
        new MemoTransfer::SelectionData(m_buffer.snapshot(), m_selection.from(), m_selection.to()),
        QClipboard::Mode(mode));
}

void MemoBox::copy() {
    copySelectionTo(QClipboard::Clipboard);
}

void MemoBox::cut() {
    if (m_readOnly || m_selection.empty())
        return;
    // Has to come before the deletion, which empties the selection that copy() reads.
    copy();
    m_buffer.closeUndoStep();
    replaceSelection({}, text::EditKind::Other);
}

void MemoBox::paste() {
    if (!m_readOnly)
        m_paste.start(QClipboard::Clipboard);
}

void MemoBox::pasteSelection() {
    if (!m_readOnly && QGuiApplication::clipboard()->supportsSelection())
        m_paste.start(QClipboard::Selection);
}

void MemoBox::insertStoredText(const text::TextSnapshot &text, std::optional<std::size_t> at) {
    if (m_readOnly || text.size() == 0)
        return;
    m_buffer.closeUndoStep();
    // With a position given, the text goes in there, replaces nothing and ends up selected: 5
    // units at 10 select 10 to 15. Without one it replaces the selection, and the caret follows
    // it: 5 units over 3 to 7 put the caret at 8.
    const std::size_t from = at ? std::min(*at, m_buffer.size()) : m_selection.from();
    const std::size_t to = at ? from : m_selection.to();
    const text::Selection after{at ? from : from + text.size(), from + text.size()};
    edit(
        [&] { return m_buffer.replace(from, to, text, text::EditKind::Other, m_selection, after); },
        after);
}

bool MemoBox::readFiles(const QStringList &paths, std::optional<std::size_t> at) {
    return m_paste.readFiles(paths, at);
}

void MemoBox::insertFromMimeData(const QMimeData *source, std::optional<std::size_t> at) {
    if (!source)
        return;
    const std::optional<QString> offered = MemoTransfer::offeredText(source);
    // No text at all is a failure worth reporting; an empty text, tested further down, is simply
    // nothing to insert.
    if (!offered) {
        reportFailure(MemoMessages::notReceived());
        return;
    }
    const QString &text = *offered;
    if (text.isEmpty())
        return;
    m_buffer.closeUndoStep();
    if (at) {
        const std::size_t caret = *at + storedSize(text);
        replace(*at, *at, text, text::EditKind::Other, {*at, caret});
    } else {
        replaceSelection(text, text::EditKind::Other);
    }
}

// Scrolling

void MemoBox::updateScrollBar() {
    const MemoScrollBar state = m_scrolling.scrollBar();
    // Setting the range or the value calls scrollContentsBy() at once. Without the flag the view
    // would follow a bar that is only half set. The range goes before the value because the bar
    // clamps a value to the range it has: 300 would stop at an old maximum of 100.
    m_settingScrollBar = true;
    verticalScrollBar()->setRange(0, state.maximum);
    verticalScrollBar()->setPageStep(state.page);
    verticalScrollBar()->setValue(state.value);
    m_settingScrollBar = false;
}

bool MemoBox::viewportEvent(QEvent *event) {
    // The paste sees each event first; one that it holds goes no further.
    return m_paste.hold(viewport(), event) || QAbstractScrollArea::viewportEvent(event);
}

void MemoBox::scrollContentsBy(int, int) {
    if (m_settingScrollBar)
        return;
    const QScrollBar *bar = verticalScrollBar();
    // While the thumb is dragged the bar is set again only once it is let go.
    m_scrolling.followScrollBar(bar->value(), bar->maximum(), bar->isSliderDown());
    if (!bar->isSliderDown())
        updateScrollBar();
    viewport()->update();
}

void MemoBox::ensureVisible(std::size_t position) {
    m_scrolling.ensureVisible(position);
    updateScrollBar();
    updateChangedRows();
}

void MemoBox::LineScroll(int /*characters*/, int lines) {
    // Lines wrap at the box's width, so there is nothing to scroll sideways.
    m_scrolling.scrollLines(lines);
    updateScrollBar();
    viewport()->update();
}

void MemoBox::showProgress(std::optional<double> share, qint64 bytes) {
    // Made at first need, then hidden and shown again for later transfers.
    if (!m_progress) {
        m_progress = new MemoProgress(this);
        connect(m_progress, &MemoProgress::cancelled, this, [this] { m_paste.giveUp(); });
    }
    if (share)
        m_progress->showShare(*share);
    else
        m_progress->showAmount(bytes);
    // Already on show, so only its figures change and the text is not laid out anew.
    if (!m_progress->isHidden())
        return;
    // The margin shrinks the viewport, and placeProgress() reads the viewport's geometry, so it
    // has to be set first.
    setViewportMargins(0, 0, 0, m_progress->sizeHint().height());
    viewportResized();
    placeProgress();
    m_progress->show();
}

void MemoBox::hideProgress() {
    if (!m_progress || m_progress->isHidden())
        return;
    m_progress->hide();
    setViewportMargins(0, 0, 0, 0);
    viewportResized();
}

bool MemoBox::progressShown() const {
    // Asks for the bar's own state; isVisible() would also be false whenever the window around it
    // is not shown.
    return m_progress && !m_progress->isHidden();
}

// In the room under the viewport that its margin leaves, beside the scroll bar.
void MemoBox::placeProgress() {
    const QRect text = viewport()->geometry();
    // QRect's bottom is its last row, hence the 1: a viewport of height 200 at the top ends at 199
    // and the bar starts at 200.
    m_progress->setGeometry(text.left(), text.bottom() + 1, text.width(),
                            m_progress->sizeHint().height());
}

void MemoBox::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    if (progressShown())
        placeProgress();
    viewportResized();
}

void MemoBox::viewportResized() {
    // The width decides where lines wrap and the height how many fit, so both are set before the
    // scrolling is refitted, and the scroll bar comes last to show the result.
    m_layout.setWidth(viewport()->width());
    m_scrolling.setHeight(viewport()->height());
    m_scrolling.refit();
    updateScrollBar();
}

void MemoBox::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the line height and the wrapping; other changes, such as the palette,
    // need only the repaint below.
    if (event->type() == QEvent::FontChange) {
        m_layout.setFont(font());
        m_scrolling.refit();
        updateScrollBar();
    }
    viewport()->update();
}

// Where things are

std::optional<std::size_t> MemoBox::positionAt(QPoint widgetPoint) const {
    const QPoint point = widgetPoint - viewport()->pos();
    if (!viewport()->rect().contains(point))
        return std::nullopt;
    return positionInViewport(point);
}

std::size_t MemoBox::positionInViewport(QPoint point) const {
    MemoLine line = m_layout.lineAt(m_scrolling.top());
    const int lineHeight = m_layout.lineHeight();
    const int y = point.y() - MemoLayout::kMargin;
    // Rounds down on both sides of zero, where plain division would put a point just above the
    // text in row 0. With a line height of 20, y 45 is row 2, y -1 and -20 are row -1, and y -21
    // is row -2. Points outside the viewport thus still count rows from the top line.
    const int row = y >= 0 ? y / lineHeight : -1 - (-y - 1) / lineHeight;
    m_layout.move(line, row);
    const QTextLine shaped = m_layout.pieceLayout(line.piece)->lineAt(line.index);
    return line.piece.start + std::size_t(shaped.xToCursor(point.x()));
}

// In the box's coordinates, not the viewport's. The walk covers only the visible rows, so a
// position scrolled out of sight gives an empty rectangle, which callers can test for.
QRect MemoBox::characterRect(std::size_t position) const {
    position = std::min(position, m_buffer.size());
    const MemoLine target = m_layout.lineAt(position);
    MemoLine line = m_layout.lineAt(m_scrolling.top());
    const int lineHeight = m_layout.lineHeight();
    for (int row = 0; row < m_scrolling.visibleLines(); ++row) {
        if (line == target) {
            const auto shaped = m_layout.pieceLayout(line.piece);
            const QTextLine shapedLine = shaped->lineAt(line.index);
            const int at = int(position - line.piece.start);
            const qreal x = shapedLine.cursorToX(at);
            // At the end of a piece there is no next position, so the width stays 0 and an average
            // character stands in; otherwise the rectangle would be empty and look like one out of
            // sight.
            const int next = shaped->nextCursorPosition(at);
            qreal width = next > at ? shapedLine.cursorToX(next) - x : 0;
            if (width <= 0)
                width = fontMetrics().averageCharWidth();
            const QRect inViewport(int(std::floor(std::min(x, x + width))),
                                   MemoLayout::kMargin + row * lineHeight,
                                   int(std::ceil(std::abs(width))), lineHeight);
            return inViewport.translated(viewport()->pos());
        }
        // Nothing follows the last line of a text that ends above the viewport's bottom.
        const auto next = m_layout.next(line);
        if (!next)
            break;
        line = *next;
    }
    return {};
}

// The edit menu

QMenu *MemoBox::createStandardContextMenu() {
    return makeEditMenu(*this);
}

void MemoBox::showContextMenu(QPoint globalPosition) {
    QMenu *menu = createStandardContextMenu();
    // popup() returns while the menu is still open, so the menu has to delete itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MemoBox::showContextMenuAtCaret() {
    const QRect caret = characterRect(m_selection.position);
    // Below the caret's line, so the menu does not cover it, or in the middle of the box when the
    // caret is out of sight.
    showContextMenu(mapToGlobal(caret.isEmpty() ? rect().center() : caret.bottomLeft()));
}

void MemoBox::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Keyboard)
        showContextMenuAtCaret();
    else
        showContextMenu(event->globalPos());
}

// The mouse and drops, handed to the pointer

void MemoBox::mousePressEvent(QMouseEvent *event) {
    // This and the handlers below do not call the base class, so what happens to the event is up
    // to the pointer alone.
    m_pointer.press(event);
}

void MemoBox::mouseMoveEvent(QMouseEvent *event) {
    m_pointer.move(event);
}

void MemoBox::mouseReleaseEvent(QMouseEvent *event) {
    m_pointer.release(event);
}

void MemoBox::mouseDoubleClickEvent(QMouseEvent *event) {
    m_pointer.doubleClick(event);
}

void MemoBox::dragEnterEvent(QDragEnterEvent *event) {
    m_pointer.dragEnter(event);
}

void MemoBox::dragMoveEvent(QDragMoveEvent *event) {
    m_pointer.dragMove(event);
}

void MemoBox::dragLeaveEvent(QDragLeaveEvent *) {
    m_pointer.dragLeave();
}

void MemoBox::dropEvent(QDropEvent *event) {
    m_pointer.drop(event);
}
