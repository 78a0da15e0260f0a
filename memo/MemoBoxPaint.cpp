// The text box: painting, and the caret's blinking.

#include "MemoBox.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>

// Painting

void MemoBox::paintEvent(QPaintEvent *event) {
    // Text is drawn first, a piece at a time, each piece being one layout that may wrap into
    // several lines. The second part then records what each row now shows, which updateChangedRows
    // later compares with the current state to repaint as little as it can.
    QPainter painter(viewport());
    // The line above the first one shown is drawn too where its descent reaches the clip; the
    // margin above the text stays clear of it.
    painter.setClipRect(QRect(0, MemoLayout::kMargin, viewport()->width(), viewport()->height()));
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette &colours = palette();
    const int height = viewport()->height();
    const int lineHeight = m_layout.lineHeight();
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(group, QPalette::Highlight));
    selected.setForeground(colours.brush(group, QPalette::HighlightedText));
    const bool caretShown = hasFocus() && m_caretShown;
    const MemoPiece caretPiece = m_layout.pieceAt(m_selection.position);
    const MemoPiece dropPiece =
        m_pointer.dropCaret() ? m_layout.pieceAt(*m_pointer.dropCaret()) : MemoPiece{};

    MemoLine line = m_layout.lineAt(m_scrolling.top());
    for (int y = MemoLayout::kMargin; y < height;) {
        std::shared_ptr<const QTextLayout> shaped = m_layout.pieceLayout(line.piece);
        const int lines = m_layout.lineCount(line.piece);
        // How many of this piece's lines to show: those left in it, or the rows left in the view,
        // rounded up so that a cut-off row counts. With 95 pixels left and lines of 20, (95 + 19)
        // / 20 gives 5 rows; a piece of 8 lines entered at index 2 has 6 left, so 5 are drawn.
        const int count = std::min(lines - line.index, (height - y + lineHeight - 1) / lineHeight);
        // The layout's origin is moved up by the lines scrolled out, so that line.index lands at
        // y: index 2 with lines of 20 puts it 40 pixels above y.
        const QPointF offset(0, y - line.index * lineHeight);
        // Only the lines of the rows asked for are drawn. QTextLayout also draws a line that starts
        // right at the clip's bottom edge, which is the next row's.
        QRectF clip = QRectF(0, y, viewport()->width(), count * lineHeight) & QRectF(event->rect());
        if (!clip.isEmpty())
            clip.setBottom(clip.bottom() - 0.5);
        const MemoPiece &piece = line.piece;
        QList<QTextLayout::FormatRange> selections;
        // Format ranges count from the piece's start. For a piece at 100 to 140 and a selection of
        // 90 to 120, start is 100 and the range is offset 0, length 20.
        if (from < to && from < piece.end && to > piece.start) {
            const std::size_t start = std::max(from, piece.start);
            selections.append(
                {int(start - piece.start), int(std::min(to, piece.end) - start), selected});
        }
        painter.setPen(colours.color(group, QPalette::Text));
        const bool composing = !m_preedit.isEmpty() && piece == caretPiece;
        std::unique_ptr<QTextLayout> withPreedit;
        if (composing) {
            const int at = int(m_selection.position - piece.start);
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            // The composed text gets a layout of its own, as the shared one is const and holds the
            // buffer's text alone.
            withPreedit = m_layout.layoutWithPreedit(piece, m_selection.position, m_preedit,
                                                     {{at, int(m_preedit.size()), underlined}});
            withPreedit->draw(&painter, offset, {}, clip);
        } else if (!clip.isEmpty()) {
            // Skipped for an empty clip, because QTextLayout takes an empty rectangle, its default
            // argument, as no clip at all and would draw every line.
            shaped->draw(&painter, offset, selections, clip);
        }
        // Draws a caret only when its line is among those shown in this pass; a wrapped piece may
        // hold it above or below them.
        const auto drawCaret = [&](const QTextLayout &layout, int at) {
            const QTextLine caretLine = layout.lineForTextPosition(at);
            if (caretLine.isValid() && caretLine.lineNumber() >= line.index &&
                caretLine.lineNumber() < line.index + count)
                layout.drawCursor(&painter, offset, at, 1);
        };
        if (caretShown && piece == caretPiece) {
            int at = int(m_selection.position - piece.start);
            if (composing) {
                // The caret stands at the end of the pre-edit string unless the input method sends
                // a cursor position; with several, the last one counts.
                int cursor = int(m_preedit.size());
                for (const QInputMethodEvent::Attribute &attribute : m_preeditAttributes)
                    if (attribute.type == QInputMethodEvent::Cursor)
                        cursor = attribute.start;
                drawCaret(*withPreedit, at + cursor);
            } else {
                drawCaret(*shaped, at);
            }
        }
        // A selected line break shows as a space's width of selection after its line.
        const int lastLine = lines - 1;
        // The test of to against piece.end comes before the buffer is read, so at() is asked only
        // for a selected position. The character is checked because a piece may end without a line
        // break.
        if (from <= piece.end && to > piece.end && lastLine < line.index + count &&
            m_buffer.at(piece.end) == text::kLineBreak) {
            const QTextLine shapedLast = shaped->lineAt(lastLine);
            const qreal x = shapedLast.cursorToX(int(piece.end - piece.start));
            painter.fillRect(QRectF(x, offset.y() + shapedLast.y(),
                                    fontMetrics().horizontalAdvance(QLatin1Char(' ')), lineHeight),
                             colours.brush(group, QPalette::Highlight));
        }
        // The drop caret depends on neither focus nor blinking.
        if (m_pointer.dropCaret() && piece == dropPiece)
            drawCaret(*shaped, int(*m_pointer.dropCaret() - piece.start));
        y += count * lineHeight;
        // The line below the view is not looked up: it may be one not laid out yet.
        if (y >= height)
            break;
        // Reached only when the piece was drawn to its last line: had the view's rows run out
        // first, y would have reached height above.
        MemoLine last{piece, line.index + count - 1};
        const auto next = m_layout.next(last);
        if (!next)
            break;
        line = *next;
    }
    const std::vector<MemoRow> shown = rowsNow();
    m_shownRows.resize(shown.size());
    // Only a row lying wholly inside the repainted region is recorded. One repainted in part still
    // has old pixels, so its old record must stay for the next comparison to find it changed.
    for (int row = 0; row < int(shown.size()); ++row)
        if (QRegion(rowRect(row)).subtracted(event->region()).isEmpty())
            m_shownRows.painted(row, shown[std::size_t(row)]);
    m_shownActive = group == QPalette::Active;
    // Stays set after the pre-edit string is gone, until the next paint, so the update in between
    // still covers the whole viewport and wipes the composed text.
    m_shownWithPreedit = !m_preedit.isEmpty();
}

QRect MemoBox::rowRect(int row) const {
    const int lineHeight = m_layout.lineHeight();
    return QRect(0, MemoLayout::kMargin + row * lineHeight, viewport()->width(), lineHeight) &
           viewport()->rect();
}

std::vector<MemoRow> MemoBox::rowsNow() const {
    const int lineHeight = m_layout.lineHeight();
    // Rounded up, so a last row cut by the bottom edge is counted. A viewport much shorter than
    // the margin gives a negative number, which max() turns into 0 before it becomes an unsigned
    // size.
    const int rows = (viewport()->height() - MemoLayout::kMargin + lineHeight - 1) / lineHeight;
    std::vector<MemoRow> now(std::size_t(std::max(rows, 0)));
    if (now.empty())
        return now;
    const std::size_t caret = m_selection.position;
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    std::vector<MemoLine> lines;
    MemoLine line = m_layout.lineAt(m_scrolling.top());
    for (MemoRow &row : now) {
        // The first row takes the top line itself, and next() is called only while a row remains
        // to fill. Rows past the end of the text keep their default values.
        if (!lines.empty()) {
            const auto next = m_layout.next(line);
            if (!next)
                break;
            line = *next;
        }
        lines.push_back(line);
        row.start = m_layout.lineStart(line);
        row.end = m_layout.lineEnd(line);
        row.rightToLeft = m_layout.isRightToLeft(line.piece);
        if (from < to && from <= row.end && to > row.start) {
            row.selectedFrom = std::max(from, row.start);
            // One past row.end stands for the selected line break. For a row of 10 to 20, a
            // selection from 15 ending at 20 gives 15 to 20, one running further gives 15 to 21,
            // so the two compare as different.
            row.selectedTo = std::min(to, row.end + 1);
        }
    }
    // The caret's line is looked up only when it may be in view: a line far off may be unshaped.
    if (hasFocus() && m_caretShown && caret >= now.front().start &&
        caret <= lines.back().piece.end) {
        const MemoLine caretLine = m_layout.lineAt(caret);
        // Matched by line and not by offsets, so lineAt alone decides which row has the caret
        // where two lines meet. Only lines is walked, as now may be longer.
        for (std::size_t row = 0; row < lines.size(); ++row)
            if (lines[row] == caretLine)
                now[row].caret = caret;
    }
    return now;
}

void MemoBox::updateChangedRows() {
    // A pre-edit string or the colours of focus change every row's look.
    if (!m_preedit.isEmpty() || m_shownWithPreedit || m_shownActive != hasFocus()) {
        viewport()->update();
        return;
    }
    QRegion changed;
    for (const int row : m_shownRows.changed(rowsNow()))
        changed += rowRect(row);
    viewport()->update(changed);
}

// Caret blinking and focus

void MemoBox::restartBlinking(bool updateRows) {
    // The caret shows at once and a full half-period follows, so it doesn't vanish just after a
    // restart.
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // cursorFlashTime covers both on and off, so 1000 ms gives a toggle every 500; zero means a
    // steady caret.
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    if (updateRows)
        updateChangedRows();
}

void MemoBox::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        // Rows record the caret only while it is shown, so a toggle normally repaints just its
        // row.
        updateChangedRows();
    } else if (m_pointer.timer(event)) {
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void MemoBox::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlinking();
}

void MemoBox::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Typing after the focus returns then starts an undo step of its own.
    m_buffer.closeUndoStep();
    restartBlinking();
}
