#include "TMemo.h"

#include "TApplication.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include <new>

// What the document's own counts leave out: surrogate pairs (two units, one character) and line
// separators (one unit inside a paragraph, read as CR LF). Paragraphs that hold either carry
// their share; removing a paragraph takes its share away with it.
struct TMemo::Tally {
    qsizetype surrogatePairs = 0;
    qsizetype lineSeparators = 0;
};

namespace {

class ParagraphShare : public QTextBlockUserData {
public:
    ParagraphShare(std::shared_ptr<TMemo::Tally> tally, qsizetype pairs, qsizetype separators);
    ~ParagraphShare() override;

private:
    std::shared_ptr<TMemo::Tally> m_tally;
    qsizetype m_pairs;
    qsizetype m_separators;
};

} // namespace

ParagraphShare::ParagraphShare(std::shared_ptr<TMemo::Tally> tally, qsizetype pairs,
                               qsizetype separators)
    : m_tally(std::move(tally)), m_pairs(pairs), m_separators(separators) {
    m_tally->surrogatePairs += m_pairs;
    m_tally->lineSeparators += m_separators;
}

ParagraphShare::~ParagraphShare() {
    m_tally->surrogatePairs -= m_pairs;
    m_tally->lineSeparators -= m_separators;
}

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent), m_tally(std::make_shared<Tally>()) {
    // Emitted for every edit, undo and redo before the text box reports the change.
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::tallyChange);
}

// The shares left in the document hold the tally until the document goes.
TMemo::~TMemo() = default;

void TMemo::tallyChange(int position, int /*removed*/, int added) {
    const QTextDocument *doc = document();
    const QTextBlock last = doc->findBlock(position + added);
    for (QTextBlock block = doc->findBlock(position); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
        qsizetype pairs = 0;
        qsizetype separators = 0;
        // One branch-free pass over the units.
        if (!text.isEmpty())
            separators += units[0] == QChar::LineSeparator;
        for (qsizetype i = 1; i < text.size(); ++i) {
            separators += units[i] == QChar::LineSeparator;
            pairs += QChar::isHighSurrogate(units[i - 1]) & QChar::isLowSurrogate(units[i]);
        }
        // Replacing the share first gives back the old one.
        block.setUserData(nullptr);
        if (pairs != 0 || separators != 0)
            block.setUserData(new ParagraphShare(m_tally, pairs, separators));
        if (block == last)
            break;
    }
}

qsizetype TMemo::TextLength() const {
    // characterCount() is the units of every paragraph plus one separator for each.
    const QTextDocument *doc = document();
    const qsizetype paragraphs = doc->blockCount();
    const qsizetype units = doc->characterCount() - paragraphs;
    return units - m_tally->surrogatePairs + m_tally->lineSeparators + 2 * (paragraphs - 1);
}

qsizetype TMemo::LineBreakCount() const {
    return document()->blockCount() - 1 + m_tally->lineSeparators;
}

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

bool TMemo::roomToInsert(const QString &text) const {
    // Qt's document does not survive running out of memory halfway through an insertion (it
    // crashes), so a paste that might not fit is refused before anything changes. Measured: the
    // document needs about twice the inserted text's own size, plus its paragraph records, and
    // growing its buffer may briefly need the old one twice.
    const qsizetype held = document()->characterCount();
    const qsizetype lines = text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r'));
    const std::size_t need =
        std::size_t(2 * held + 3 * text.size()) * sizeof(QChar) + std::size_t(lines) * 128;
    return std::unique_ptr<char[]>(new (std::nothrow) char[need]) != nullptr;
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
    if (!roomToInsert(text)) {
        if (auto *application = qobject_cast<TApplication *>(qApp))
            application->ShowException(QStringLiteral(
                "Недостаточно памяти, чтобы вставить этот текст; текст в поле не изменён"));
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}
