#include "TMemo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocumentFragment>

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent) {}

QString TMemo::Text() const {
    // The document keeps paragraph and line separators; plain text turns both into LF.
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void TMemo::LineScroll(int characters, int lines) {
    if (lines != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
    if (characters != 0) {
        const int step = fontMetrics().averageCharWidth();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + characters * step);
    }
}

void TMemo::keyPressEvent(QKeyEvent *event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (isReturn && modifiers == Qt::NoModifier) {
        if (!m_wantReturns || isReadOnly()) {
            // Left to the window, which does nothing with it.
            event->ignore();
            return;
        }
        if (event->modifiers() & Qt::ShiftModifier) {
            // Shift+Enter would insert a line separator inside the paragraph; a new line is a new
            // line, whichever Enter the user pressed.
            QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                            event->nativeScanCode(), event->nativeVirtualKey(),
                            event->nativeModifiers(), QStringLiteral("\r"), event->isAutoRepeat(),
                            event->count());
            QPlainTextEdit::keyPressEvent(&plain);
            event->setAccepted(plain.isAccepted());
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TMemo::canInsertFromMimeData(const QMimeData *source) const {
    return source->hasText() || source->hasHtml();
}

void TMemo::insertFromMimeData(const QMimeData *source) {
    // The clipboard's plain text goes in as it is: never parsed as Markdown, and an HTML-only
    // clipboard gives its text.
    QString text;
    if (source->hasText())
        text = source->text();
    else if (source->hasHtml())
        text = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}
