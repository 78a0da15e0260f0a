#pragma once

// A multi-line text box of our own over text::TextBuffer: its text reads with CR LF between lines,
// it can refuse the Enter key (WantReturns), pastes plain text only, and shapes only the pieces of
// text that are shown, so no text is too long.

#include "MemoPaste.h"
#include "MemoPointer.h"
#include "TextBuffer.h"
#include "layout/MemoLayout.h"
#include "view/MemoScrolling.h"
#include "view/MemoShownRows.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QInputMethodEvent>

#include <functional>
#include <optional>

class MemoProgress;
class QMenu;
class QMimeData;

class MemoBox : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE setWordWrap)

public:
    explicit MemoBox(QWidget *parent = nullptr);
    ~MemoBox() override;

    // What the user is told when the box cannot do what was asked (memory ran out, a dropped
    // file could not be read). Set once by the application; until then nothing is told.
    using FailureHandler = std::function<void(const QString &message)>;
    static void setFailureHandler(FailureHandler handler);
    static void reportFailure(const QString &message);

    // The whole text, every line break as CR LF, nothing added at the end.
    QString Text() const;
    // The text with LF line breaks.
    QString toPlainText() const;
    // Replaces the whole text and forgets the undo history.
    void setPlainText(const QString &text);

    // Characters (Unicode code points) in Text() and the CR LF pairs among them, O(1).
    qsizetype textLength() const;
    qsizetype lineBreakCount() const;

    bool WantReturns() const { return m_wantReturns; }
    void setWantReturns(bool want) { m_wantReturns = want; }

    // Lines always wrap at the box's width; the property is there for the window descriptions.
    bool WordWrap() const { return true; }
    void setWordWrap(bool) {}

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // Scrolls by whole characters and lines; negative values scroll towards the start.
    void LineScroll(int characters, int lines);

    const text::TextBuffer &buffer() const { return m_buffer; }
    text::Selection selection() const { return m_selection; }
    // Moves the caret (and the other end of the selection) and scrolls the caret into view.
    void setSelection(text::Selection selection);
    // One undo step; nothing when read-only.
    void replaceRange(std::size_t from, std::size_t to, QStringView text);
    // In the widget's own coordinates; empty when the position is not shown.
    QRect characterRect(std::size_t position) const;
    std::optional<std::size_t> positionAt(QPoint widgetPoint) const;
    void ensureVisible(std::size_t position);
    // The visual line holding a position, shown or not: [its start, the next line's start), the
    // last line ending with the text.
    std::pair<std::size_t, std::size_t> lineRange(std::size_t position) const;

    // What the mouse and drops do, each as a gesture of the user's: the pointer reaches the text
    // and the selection through these alone.
    // Where a point of the viewport falls in the text, clamped to it: a point above or below the
    // viewport gives the lines there.
    std::size_t positionInViewport(QPoint point) const;
    // The word (or the run of other characters) around a position.
    std::pair<std::size_t, std::size_t> wordAt(std::size_t position) const;
    int lineHeight() const;
    // Lines the viewport shows whole.
    int fullyVisibleLines() const;
    // Moves the caret as a click or a key does, or extends the selection as a Shift+click does;
    // a move by line keeps the column it started from.
    void moveCaret(std::size_t position, bool extend, bool keepGoalX = false);
    // Selects while a gesture goes on; the primary selection takes the text only when it ends.
    void selectDuringGesture(text::Selection selection);
    // Offers the selection to the X primary selection, where there is one.
    void copyToPrimarySelection();
    QString selectedText() const;
    // Inserts what a paste or a drop brings, at a position or over the selection; one undo step.
    void insertFromMimeData(const QMimeData *source, std::optional<std::size_t> at = {});
    // Inserts stored text over the selection, as a paste does, or at a position, as a drop does,
    // the text then selected; one undo step.
    void insertStoredText(const text::TextSnapshot &text, std::optional<std::size_t> at = {});
    // Reads files into the box as one text, as a drop or the command line brings them: at a
    // position or over the selection, as insertStoredText puts it. False when nothing is read:
    // refused at once (the user is told why) or a paste under way.
    bool readFiles(const QStringList &paths, std::optional<std::size_t> at = {});
    // Where text another program drags over the box would go if dropped; nothing when the drag
    // leaves or brings something else. The box may then read the drop itself.
    void expectDrop(std::optional<std::size_t> at) { m_paste.expectDrop(at); }
    // A drag of the box's text begins: the text is served to whichever program takes it.
    void serveDrag(const text::TextSnapshot &text) { m_paste.serveDrag(text); }
    // Where the box carries its drags itself: begins one of the text, the picture following the
    // pointer, and ended is told what the drop took. False leaves the drag to Qt.
    bool dragOut(const text::TextSnapshot &text, bool movable, const QImage &picture,
                 std::function<void(Qt::DropAction)> ended) {
        return m_paste.drag(text, movable, picture, std::move(ended));
    }
    // The text of a drag of the program's own that the box carries, if the drag is one.
    std::optional<text::TextSnapshot> ownDrag(const QMimeData *data) {
        return m_paste.ownDrag(data);
    }
    // Pastes the X primary selection, where there is one.
    void pasteSelection();
    // The strip along the box's bottom edge that shows how far a long read is, the text's room
    // made smaller to leave it its own: the share done, from 0 to 1, or where no one knows how much
    // is to come, the bytes so far. Its button gives the read up, as Escape does.
    void showProgress(std::optional<double> share, qint64 bytes);
    void hideProgress();
    bool progressShown() const;
    // replaceRange, leaving that selection.
    void replaceRange(std::size_t from, std::size_t to, QStringView text, text::Selection after);

    void selectAll();
    void copy();
    void cut();
    void paste();
    void undo();
    void redo();
    void clear();
    QMenu *createStandardContextMenu();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // Emitted with the exact range just before textChanged().
    void rangeChanged(text::Change change);
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool handleEditKey(QKeyEvent *event);
    bool handleMoveKey(QKeyEvent *event);
    void typeText(const QString &text);
    // Replaces the selection, as one undo step of its kind; false when memory ran out.
    bool replaceSelection(QStringView text, text::EditKind kind);
    bool replace(std::size_t from, std::size_t to, QStringView text, text::EditKind kind,
                 text::Selection after);
    // Makes the edit and shows it; false when memory ran out, and then nothing changed.
    bool edit(const std::function<text::Change()> &replace, text::Selection after);
    void textReplaced(const text::Change &change, text::Selection selection);
    void restore(const std::optional<text::Restored> &restored);
    void letGoOfFreedMemory();
    void deleteTo(std::size_t position, text::EditKind kind);
    void setSelectionQuietly(text::Selection selection);
    void copySelectionTo(int mode);
    // Where Backspace deletes back to from the caret.
    std::size_t backspaceStop(std::size_t caret) const;
    std::size_t lineMove(int lines);
    // The scroll bar set to the view.
    void updateScrollBar();
    // Shows the caret and starts its blinking afresh; updateRows repaints what that changed.
    void restartBlinking(bool updateRows = true);
    // Repaints the rows whose text, caret or selection differ from what they show.
    void updateChangedRows();
    // What each row of the view shows now, top to bottom.
    std::vector<MemoRow> rowsNow() const;
    QRect rowRect(int row) const;
    void showContextMenu(QPoint globalPosition);
    // Below the caret, or in the middle of the box when the caret is not shown: for the menu key.
    void showContextMenuAtCaret();
    void placeProgress();
    // The text laid out and scrolled to the viewport's size.
    void viewportResized();

    text::TextBuffer m_buffer;
    // A cache of shapes: asking where a character is shows nothing different for having shaped
    // the lines around it, so the box's const questions may shape.
    mutable MemoLayout m_layout;
    MemoScrolling m_scrolling;
    text::Selection m_selection;
    bool m_settingScrollBar = false;
    std::optional<int> m_goalX;

    bool m_readOnly = false;
    bool m_wantReturns = true;

    bool m_caretShown = true;
    QBasicTimer m_blink;

    MemoPointer m_pointer;
    MemoPaste m_paste;
    // Made the first time a read goes on long enough to show it.
    MemoProgress *m_progress = nullptr;

    QString m_preedit;
    QList<QInputMethodEvent::Attribute> m_preeditAttributes;

    MemoShownRows m_shownRows;
    // What else was painted last that every row shows.
    bool m_shownActive = false;
    bool m_shownWithPreedit = false;

    // The most text the buffer has held, with what its undo history keeps, since memory was
    // last given back.
    std::size_t m_heldMark = 0;
};
