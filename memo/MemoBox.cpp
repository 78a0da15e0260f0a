#include "MemoBox.h"

#include "MemoEditMenu.h"
#include "accessibility/MemoAccessible.h"
#include "common/MemoMemory.h"
#include "common/MemoStrings.h"
#include "transfer/MemoTransfer.h"
#include "view/MemoFrame.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyleHints>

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
    if (pages > 0 && pageSize > 0)
        bytes = std::min(bytes, std::size_t(pages) * std::size_t(pageSize) / 4);
    return bytes / sizeof(char16_t);
}

// Whether a grapheme cluster is one emoji built of several code points: joined by ZWJ, a flag's
// two regional indicators, a skin tone, a variation selector or a keycap.
bool isEmojiSequence(std::u16string_view cluster) {
    const QList<uint> codePoints = QStringView(cluster).toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        return c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 ||
               (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
               (c >= 0xE0020 && c <= 0xE007F);
    });
}

MemoBox::FailureHandler &failureHandler() {
    static MemoBox::FailureHandler handler;
    return handler;
}

bool matchesEither(QKeyEvent *event, QKeySequence::StandardKey key, QKeyCombination extra) {
    return event->matches(key) || event->keyCombination() == extra;
}

// Text a key types: printable characters, without Ctrl (Ctrl+Alt is AltGr on some keyboards).
bool isTypedText(const QKeyEvent *event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

struct Movement {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    enum Kind {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        LineStart,
        LineEnd,
        TextStart,
        TextEnd,
        NextPage,
        PreviousPage,
    } kind;
};

const Movement kMovements[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Movement::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Movement::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Movement::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Movement::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Movement::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Movement::PreviousLine},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Movement::LineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Movement::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Movement::TextStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Movement::TextEnd},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Movement::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Movement::PreviousPage},
};

} // namespace

MemoBox::MemoBox(QWidget *parent)
    : QAbstractScrollArea(parent), m_layout(m_buffer), m_scrolling(m_layout, m_buffer),
      m_pointer(*this), m_paste(*this) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(memoAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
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
    if (failureHandler())
        failureHandler()(message);
}

// Text and its figures

QString MemoBox::toPlainText() const {
    return toQString(m_buffer.text());
}

QString MemoBox::Text() const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

qsizetype MemoBox::textLength() const {
    // Each line break reads as two characters, CR and LF.
    const text::Summary &all = m_buffer.summary();
    return qsizetype(all.codePoints + all.lineBreaks);
}

qsizetype MemoBox::lineBreakCount() const {
    return qsizetype(m_buffer.summary().lineBreaks);
}

void MemoBox::setPlainText(const QString &text) {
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
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// Editing

bool MemoBox::replace(std::size_t from, std::size_t to, QStringView text, text::EditKind kind,
                      text::Selection after) {
    return edit([&] { return m_buffer.replace(from, to, units(text), kind, m_selection, after); },
                after);
}

bool MemoBox::edit(const std::function<text::Change()> &replace, text::Selection after) {
    text::Change change;
    try {
        change = replace();
    } catch (const std::bad_alloc &) {
        reportFailure(MemoTransfer::noMemoryMessage());
        return false;
    }
    textReplaced(change, after);
    return true;
}

bool MemoBox::replaceSelection(QStringView text, text::EditKind kind) {
    const std::size_t from = m_selection.from();
    const std::size_t to = m_selection.to();
    const std::size_t caret = from + storedSize(text);
    return replace(from, to, text, kind, {caret, caret});
}

void MemoBox::replaceRange(std::size_t from, std::size_t to, QStringView text) {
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
    m_buffer.closeUndoStep();
    replace(from, to, text, text::EditKind::Other, after);
}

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
    const std::size_t held = m_buffer.size() + m_buffer.unitsKeptForUndo();
    if (held + kLetGo < m_heldMark) {
        MemoMemory::giveBackFreedMemory();
        m_heldMark = held;
    }
    m_heldMark = std::max(m_heldMark, held);
}

void MemoBox::restore(const std::optional<text::Restored> &restored) {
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
    replaceSelection(text, text::EditKind::Typing);
}

void MemoBox::deleteTo(std::size_t position, text::EditKind kind) {
    if (!m_selection.empty()) {
        m_buffer.closeUndoStep();
        replaceSelection({}, text::EditKind::Other);
        return;
    }
    const std::size_t from = std::min(position, m_selection.position);
    const std::size_t to = std::max(position, m_selection.position);
    if (from != to)
        replace(from, to, {}, kind, {from, from});
}

// Selection and caret

void MemoBox::setSelectionQuietly(text::Selection selection) {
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
    setSelectionQuietly({extend ? m_selection.anchor : position, position});
    if (extend)
        copySelectionTo(QClipboard::Selection);
}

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
    return toQString(m_buffer.text(from, to));
}

void MemoBox::copySelectionTo(int mode) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_selection.empty() || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    if (m_paste.serve(QClipboard::Mode(mode),
                      m_buffer.snapshot().part(m_selection.from(), m_selection.to())))
        return;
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
    if (!offered) {
        reportFailure(MemoTransfer::notReceivedMessage());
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

// Keys

bool MemoBox::event(QEvent *event) {
    if (m_paste.hold(this, event))
        return true;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the box acts on are not shortcuts of the window while it has the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool ours =
            isTypedText(key) || key->matches(QKeySequence::Undo) ||
            key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) ||
            key->matches(QKeySequence::SelectAll) ||
            std::any_of(std::begin(kMovements), std::end(kMovements),
                        [key](const Movement &movement) {
                            return key->matches(movement.move) || key->matches(movement.select);
                        });
        if (ours) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool MemoBox::handleEditKey(QKeyEvent *event) {
    const QKeyCombination key = event->keyCombination();
    if (matchesEither(event, QKeySequence::Copy, Qt::ControlModifier | Qt::Key_Insert)) {
        copy();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (m_readOnly)
        return false;
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (matchesEither(event, QKeySequence::Redo, Qt::ControlModifier | Qt::Key_Y) ||
               key == (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z)) {
        redo();
    } else if (matchesEither(event, QKeySequence::Cut, Qt::ShiftModifier | Qt::Key_Delete)) {
        cut();
    } else if (matchesEither(event, QKeySequence::Paste, Qt::ShiftModifier | Qt::Key_Insert)) {
        paste();
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteTo(m_layout.previousCursorPosition(m_selection.position, QTextLayout::SkipWords),
                 text::EditKind::Other);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteTo(m_layout.nextCursorPosition(m_selection.position, QTextLayout::SkipWords),
                 text::EditKind::Other);
    } else if (event->key() == Qt::Key_Backspace &&
               (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        deleteTo(backspaceStop(m_selection.position), text::EditKind::DeleteBackward);
    } else if (event->matches(QKeySequence::Delete)) {
        deleteTo(m_layout.nextCursorPosition(m_selection.position, QTextLayout::SkipCharacters),
                 text::EditKind::DeleteForward);
    } else {
        return false;
    }
    return true;
}

std::pair<std::size_t, std::size_t> MemoBox::lineRange(std::size_t position) const {
    const MemoLine line = m_layout.lineAt(std::min(position, m_buffer.size()));
    const auto next = m_layout.next(line);
    return {m_layout.lineStart(line), next ? m_layout.lineStart(*next) : m_buffer.size()};
}

std::size_t MemoBox::backspaceStop(std::size_t caret) const {
    if (caret == 0)
        return 0;
    // An emoji made of several code points goes whole, as in browsers; in any other cluster
    // Backspace takes one code point, so a combining mark goes before its base letter.
    const std::size_t clusterStart =
        m_layout.previousCursorPosition(caret, QTextLayout::SkipCharacters);
    if (caret - clusterStart > 1 && isEmojiSequence(m_buffer.text(clusterStart, caret)))
        return clusterStart;
    return MemoStrings::codePointStart(m_buffer, caret - 1);
}

std::size_t MemoBox::lineMove(int lines) {
    MemoLine line = m_layout.lineAt(m_selection.position);
    const auto shaped = m_layout.pieceLayout(line.piece);
    if (!m_goalX)
        m_goalX =
            int(shaped->lineAt(line.index).cursorToX(int(m_selection.position - line.piece.start)));
    if (m_layout.move(line, lines) == 0)
        return lines < 0 ? 0 : m_buffer.size();
    const QTextLine target = m_layout.pieceLayout(line.piece)->lineAt(line.index);
    return line.piece.start + std::size_t(target.xToCursor(*m_goalX));
}

bool MemoBox::handleMoveKey(QKeyEvent *event) {
    const auto found =
        std::find_if(std::begin(kMovements), std::end(kMovements), [event](const Movement &m) {
            return event->matches(m.move) || event->matches(m.select);
        });
    if (found == std::end(kMovements))
        return false;
    const bool extend = event->matches(found->select);
    const std::size_t caret = m_selection.position;
    const std::size_t from = std::min(m_selection.anchor, caret);
    const std::size_t to = std::max(m_selection.anchor, caret);
    const bool rightToLeft = m_layout.isRightToLeft(m_layout.pieceAt(caret));
    const auto step = [&](bool forward, QTextLayout::CursorMode mode) {
        return forward != rightToLeft ? m_layout.nextCursorPosition(caret, mode)
                                      : m_layout.previousCursorPosition(caret, mode);
    };
    switch (found->kind) {
    case Movement::NextChar:
    case Movement::PreviousChar: {
        const bool forward = found->kind == Movement::NextChar;
        // An arrow first takes the caret to the end of the selection it leaves.
        if (!extend && from != to)
            moveCaret(forward != rightToLeft ? to : from, false);
        else
            moveCaret(step(forward, QTextLayout::SkipCharacters), extend);
        break;
    }
    case Movement::NextWord:
    case Movement::PreviousWord:
        moveCaret(step(found->kind == Movement::NextWord, QTextLayout::SkipWords), extend);
        break;
    case Movement::NextLine:
    case Movement::PreviousLine:
        moveCaret(lineMove(found->kind == Movement::NextLine ? 1 : -1), extend, true);
        break;
    case Movement::NextPage:
    case Movement::PreviousPage: {
        const int page = found->kind == Movement::NextPage ? m_scrolling.fullyVisibleLines()
                                                           : -m_scrolling.fullyVisibleLines();
        m_scrolling.scrollLines(page);
        moveCaret(lineMove(page), extend, true);
        break;
    }
    case Movement::LineStart:
        moveCaret(m_layout.lineStart(m_layout.lineAt(caret)), extend);
        break;
    case Movement::LineEnd: {
        const MemoLine line = m_layout.lineAt(caret);
        std::size_t end = m_layout.lineEnd(line);
        // A wrapped line ends before the space it wraps at, so the caret stays on it.
        const auto next = m_layout.next(line);
        if (next && m_layout.lineStart(*next) == end && end > m_layout.lineStart(line) &&
            QChar(m_buffer.at(end - 1)).isSpace())
            --end;
        moveCaret(end, extend);
        break;
    }
    case Movement::TextStart:
        moveCaret(0, extend);
        break;
    case Movement::TextEnd:
        moveCaret(m_buffer.size(), extend);
        break;
    }
    return true;
}

void MemoBox::keyPressEvent(QKeyEvent *event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_Menu ||
        event->keyCombination() == (Qt::ShiftModifier | Qt::Key_F10)) {
        const QRect caret = characterRect(m_selection.position);
        showContextMenu(mapToGlobal(caret.isEmpty() ? rect().center() : caret.bottomLeft()));
    } else if (isReturn && modifiers == Qt::NoModifier) {
        // Without WantReturns the key is left to the window, which does nothing with it.
        // Shift+Enter starts a new line as Enter does.
        if (!m_wantReturns || m_readOnly) {
            event->ignore();
            return;
        }
        m_buffer.closeUndoStep();
        replaceSelection(QStringView(u"\n"), text::EditKind::Other);
    } else if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Tab moves the focus; it never types.
        event->ignore();
        return;
    } else if (handleEditKey(event) || handleMoveKey(event)) {
    } else if (!m_readOnly && isTypedText(event)) {
        typeText(event->text());
    } else {
        event->ignore();
        return;
    }
    event->accept();
    // The key's own edit or move has brought the rows up to date, unless the caret was hidden.
    restartBlinking(!m_caretShown);
}

// Input methods

void MemoBox::inputMethodEvent(QInputMethodEvent *event) {
    if (m_readOnly) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        std::size_t from = m_selection.from();
        std::size_t to = m_selection.to();
        if (event->replacementLength() > 0) {
            const auto start = qint64(m_selection.position) + event->replacementStart();
            from = std::size_t(std::clamp<qint64>(start, 0, qint64(m_buffer.size())));
            to = std::min(m_buffer.size(), from + std::size_t(event->replacementLength()));
        }
        const std::size_t caret = from + storedSize(event->commitString());
        replace(from, to, event->commitString(), text::EditKind::Typing, {caret, caret});
    }
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
    restartBlinking();
    event->accept();
}

QVariant MemoBox::inputMethodQuery(Qt::InputMethodQuery query) const {
    const std::size_t caret = m_selection.position;
    // The input method sees the caret's paragraph, or a bounded stretch of a long one.
    constexpr std::size_t kAround = 1000;
    const std::size_t paragraph = m_buffer.paragraphAt(caret);
    const std::size_t from =
        std::max(m_buffer.paragraphStart(paragraph), caret - std::min(caret, kAround));
    const std::size_t to = std::min(m_buffer.paragraphEnd(paragraph), caret + kAround);
    const auto relative = [&](std::size_t position) {
        return int(std::clamp(position, from, to) - from);
    };
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle: {
        QRect rect = characterRect(caret);
        rect.setWidth(1);
        return rect;
    }
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImSurroundingText:
        return toQString(m_buffer.text(from, to));
    case Qt::ImCursorPosition:
        return relative(caret);
    case Qt::ImAnchorPosition:
        return relative(m_selection.anchor);
    case Qt::ImAbsolutePosition:
        return qlonglong(caret);
    case Qt::ImCurrentSelection:
        // The selection within the stretch: an input method asks on every move of the caret, and
        // all of a huge selection would be made into text each time.
        return toQString(m_buffer.text(std::clamp(m_selection.from(), from, to),
                                       std::clamp(m_selection.to(), from, to)));
    case Qt::ImTextBeforeCursor:
        return toQString(m_buffer.text(from, caret));
    case Qt::ImTextAfterCursor:
        return toQString(m_buffer.text(caret, to));
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// Scrolling

void MemoBox::updateScrollBar() {
    const MemoScrollBar state = m_scrolling.scrollBar();
    m_settingScrollBar = true;
    verticalScrollBar()->setRange(0, state.maximum);
    verticalScrollBar()->setPageStep(state.page);
    verticalScrollBar()->setValue(state.value);
    m_settingScrollBar = false;
}

bool MemoBox::viewportEvent(QEvent *event) {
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

void MemoBox::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    m_layout.setWidth(viewport()->width());
    m_scrolling.setHeight(viewport()->height());
    m_scrolling.refit();
    updateScrollBar();
}

void MemoBox::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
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
    const int row = y >= 0 ? y / lineHeight : -1 - (-y - 1) / lineHeight;
    m_layout.move(line, row);
    const QTextLine shaped = m_layout.pieceLayout(line.piece)->lineAt(line.index);
    return line.piece.start + std::size_t(shaped.xToCursor(point.x()));
}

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
            const int next = shaped->nextCursorPosition(at);
            qreal width = next > at ? shapedLine.cursorToX(next) - x : 0;
            if (width <= 0)
                width = fontMetrics().averageCharWidth();
            const QRect inViewport(int(std::floor(std::min(x, x + width))),
                                   MemoLayout::kMargin + row * lineHeight,
                                   int(std::ceil(std::abs(width))), lineHeight);
            return inViewport.translated(viewport()->pos());
        }
        const auto next = m_layout.next(line);
        if (!next)
            break;
        line = *next;
    }
    return {};
}

// Painting

void MemoBox::paintEvent(QPaintEvent *event) {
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
        const int count = std::min(lines - line.index, (height - y + lineHeight - 1) / lineHeight);
        const QPointF offset(0, y - line.index * lineHeight);
        // Only the lines of the rows asked for are drawn. QTextLayout also draws a line that starts
        // right at the clip's bottom edge, which is the next row's.
        QRectF clip = QRectF(0, y, viewport()->width(), count * lineHeight) & QRectF(event->rect());
        if (!clip.isEmpty())
            clip.setBottom(clip.bottom() - 0.5);
        const MemoPiece &piece = line.piece;
        QList<QTextLayout::FormatRange> selections;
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
            withPreedit = m_layout.layoutWithPreedit(piece, m_selection.position, m_preedit,
                                                     {{at, int(m_preedit.size()), underlined}});
            withPreedit->draw(&painter, offset, {}, clip);
        } else if (!clip.isEmpty()) {
            shaped->draw(&painter, offset, selections, clip);
        }
        const auto drawCaret = [&](const QTextLayout &layout, int at) {
            const QTextLine caretLine = layout.lineForTextPosition(at);
            if (caretLine.isValid() && caretLine.lineNumber() >= line.index &&
                caretLine.lineNumber() < line.index + count)
                layout.drawCursor(&painter, offset, at, 1);
        };
        if (caretShown && piece == caretPiece) {
            int at = int(m_selection.position - piece.start);
            if (composing) {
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
        if (from <= piece.end && to > piece.end && lastLine < line.index + count &&
            m_buffer.at(piece.end) == text::kLineBreak) {
            const QTextLine shapedLast = shaped->lineAt(lastLine);
            const qreal x = shapedLast.cursorToX(int(piece.end - piece.start));
            painter.fillRect(QRectF(x, offset.y() + shapedLast.y(),
                                    fontMetrics().horizontalAdvance(QLatin1Char(' ')), lineHeight),
                             colours.brush(group, QPalette::Highlight));
        }
        if (m_pointer.dropCaret() && piece == dropPiece)
            drawCaret(*shaped, int(*m_pointer.dropCaret() - piece.start));
        y += count * lineHeight;
        // The line below the view is not looked up: it may be one not laid out yet.
        if (y >= height)
            break;
        MemoLine last{piece, line.index + count - 1};
        const auto next = m_layout.next(last);
        if (!next)
            break;
        line = *next;
    }
    const std::vector<MemoRow> shown = rowsNow();
    m_shownRows.resize(shown.size());
    for (int row = 0; row < int(shown.size()); ++row)
        if (QRegion(rowRect(row)).subtracted(event->region()).isEmpty())
            m_shownRows.painted(row, shown[std::size_t(row)]);
    m_shownActive = group == QPalette::Active;
    m_shownWithPreedit = !m_preedit.isEmpty();
}

QRect MemoBox::rowRect(int row) const {
    const int lineHeight = m_layout.lineHeight();
    return QRect(0, MemoLayout::kMargin + row * lineHeight, viewport()->width(), lineHeight) &
           viewport()->rect();
}

std::vector<MemoRow> MemoBox::rowsNow() const {
    const int lineHeight = m_layout.lineHeight();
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
            row.selectedTo = std::min(to, row.end + 1);
        }
    }
    // The caret's line is looked up only when it may be in view: a line far off may be unshaped.
    if (hasFocus() && m_caretShown && caret >= now.front().start &&
        caret <= lines.back().piece.end) {
        const MemoLine caretLine = m_layout.lineAt(caret);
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
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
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
    m_buffer.closeUndoStep();
    restartBlinking();
}

// The edit menu

QMenu *MemoBox::createStandardContextMenu() {
    return makeEditMenu(*this);
}

void MemoBox::showContextMenu(QPoint globalPosition) {
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MemoBox::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect caret = characterRect(m_selection.position);
        showContextMenu(mapToGlobal(caret.isEmpty() ? rect().center() : caret.bottomLeft()));
    } else {
        showContextMenu(event->globalPos());
    }
}

// The mouse and drops, handed to the pointer

void MemoBox::mousePressEvent(QMouseEvent *event) {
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
