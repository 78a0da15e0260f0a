// The text box: keys and input methods.

#include "MemoBox.h"

#include "common/MemoStrings.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

using MemoStrings::storedSize;
using MemoStrings::toQString;

namespace {

// Whether a grapheme cluster is one emoji built of several code points: joined by ZWJ, a flag's
// two regional indicators, a skin tone, a variation selector or a keycap.
bool isEmojiSequence(std::u16string_view cluster) {
    // The cluster is turned into whole code points first: the ranges above 0xFFFF are stored as
    // surrogate pairs and would not match unit by unit. One hit is enough: a thumbs up with a skin
    // tone is U+1F44D U+1F3FD, and the second falls in the skin tone range.
    const QList<uint> codePoints = QStringView(cluster).toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        // The range not named above, 0xE0020 to 0xE007F, holds the tag characters that spell out a
        // region in flags such as Scotland's.
        return c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 ||
               (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
               (c >= 0xE0020 && c <= 0xE007F);
    });
}

// The extra combination has to match exactly, with every modifier counted, while the standard key
// follows the platform's own bindings.
bool matchesEither(QKeyEvent *event, QKeySequence::StandardKey key, QKeyCombination extra) {
    return event->matches(key) || event->keyCombination() == extra;
}

// Text a key types: printable characters, without Ctrl (Ctrl+Alt is AltGr on some keyboards).
bool isTypedText(const QKeyEvent *event) {
    const QString text = event->text();
    // Without this test a key with no text, such as a bare Shift, would pass: none_of is true of
    // an empty range.
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    // Escape, Backspace and Return carry control characters as their text, so they are turned away
    // here and not typed.
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Ties one caret movement to the standard key that moves and the one that selects, so both share a
// branch of the switch in handleMoveKey.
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

// Read in two places: event() claims these keys from the window's shortcuts and handleMoveKey
// carries them out. An entry added here is claimed at once, but its kind needs a case in the
// switch as well. Where two entries match a key, the first wins.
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

// Keys

bool MemoBox::event(QEvent *event) {
    // m_paste sees every event before the box does; one it holds goes no further, so no key
    // handler runs for it.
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
            // Accepting a ShortcutOverride makes Qt send the key on as an ordinary key press,
            // which then reaches keyPressEvent, instead of firing the shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// True means the key is used up, even if it had nothing to change; false lets keyPressEvent try it
// as a movement and then as typing. Copy and Select All come before the read-only test because
// they leave the text alone.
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
        // Shift is masked out, so Shift+Backspace deletes as Backspace does. The stop comes from
        // backspaceStop and not from the layout, because Backspace may take less than a whole
        // cluster.
        deleteTo(backspaceStop(m_selection.position), text::EditKind::DeleteBackward);
    } else if (event->matches(QKeySequence::Delete)) {
        // Forwards the whole cluster goes: before an "e" with a combining accent Delete takes
        // both, where Backspace after them takes the accent alone.
        deleteTo(m_layout.nextCursorPosition(m_selection.position, QTextLayout::SkipCharacters),
                 text::EditKind::DeleteForward);
    } else {
        return false;
    }
    return true;
}

std::pair<std::size_t, std::size_t> MemoBox::lineRange(std::size_t position) const {
    // A position past the end is taken as the end of the text, so the answer is then the last
    // line.
    const MemoLine line = m_layout.lineAt(std::min(position, m_buffer.size()));
    const auto next = m_layout.next(line);
    // The range runs to the next line's start, so a line break between the two lines belongs to
    // the first.
    return {m_layout.lineStart(line), next ? m_layout.lineStart(*next) : m_buffer.size()};
}

std::size_t MemoBox::backspaceStop(std::size_t caret) const {
    // Also keeps caret - 1 below from wrapping round to a huge unsigned value.
    if (caret == 0)
        return 0;
    // An emoji made of several code points goes whole, as in browsers; in any other cluster
    // Backspace takes one code point, so a combining mark goes before its base letter.
    const std::size_t clusterStart =
        m_layout.previousCursorPosition(caret, QTextLayout::SkipCharacters);
    // Lengths are in UTF-16 units. A thumbs up with a skin tone takes four, so from caret 4 this
    // gives 0 and all of it goes. An "e" with a combining accent takes two but is no emoji, so
    // from caret 2 the code below gives 1 and the "e" stays.
    if (caret - clusterStart > 1 && isEmojiSequence(m_buffer.text(clusterStart, caret)))
        return clusterStart;
    // The unit before the caret may be the second half of a surrogate pair; going to the code
    // point's start keeps the pair from being split.
    return MemoStrings::codePointStart(m_buffer, caret - 1);
}

// Gives the position the given number of lines down, or up when negative, nearest the goal column;
// the caller moves the caret. The column is taken from the caret only when none is remembered, so
// going down through a short line and on to a long one returns to the first column.
std::size_t MemoBox::lineMove(int lines) {
    MemoLine line = m_layout.lineAt(m_selection.position);
    const auto shaped = m_layout.pieceLayout(line.piece);
    if (!m_goalX)
        m_goalX =
            int(shaped->lineAt(line.index).cursorToX(int(m_selection.position - line.piece.start)));
    // move() changes line itself and tells how far it got. Nothing moved means the caret is
    // already on the first or last line, and it then goes to the very start or end of the text.
    if (m_layout.move(line, lines) == 0)
        return lines < 0 ? 0 : m_buffer.size();
    // The layout is asked for again because the line may now lie in another piece than the one the
    // caret started in.
    const QTextLine target = m_layout.pieceLayout(line.piece)->lineAt(line.index);
    // A layout counts from its piece's start, so that is added back: cursor 12 in a piece starting
    // at 1000 is position 1012.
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
    // The direction is that of the piece holding the caret, so the same arrow can go different
    // ways through the text in different paragraphs.
    const bool rightToLeft = m_layout.isRightToLeft(m_layout.pieceAt(caret));
    // Left and right are directions on the screen. In left-to-right text forward goes to the next
    // position; in right-to-left text the two swap, so the right arrow goes to the previous one.
    const auto step = [&](bool forward, QTextLayout::CursorMode mode) {
        return forward != rightToLeft ? m_layout.nextCursorPosition(caret, mode)
                                      : m_layout.previousCursorPosition(caret, mode);
    };
    switch (found->kind) {
    case Movement::NextChar:
    case Movement::PreviousChar: {
        // With 3 to 8 selected in left-to-right text, Right goes to 8 and Left to 3 without a
        // further step. With Shift held the caret steps from where it is and the anchor stays.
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
        // The last argument keeps the goal column that lineMove has just used; without it a run of
        // Up or Down would drift at each short line.
        moveCaret(lineMove(found->kind == Movement::NextLine ? 1 : -1), extend, true);
        break;
    case Movement::NextPage:
    case Movement::PreviousPage: {
        const int page = found->kind == Movement::NextPage ? m_scrolling.fullyVisibleLines()
                                                           : -m_scrolling.fullyVisibleLines();
        // The view and the caret go by the same signed number of lines, so the caret keeps roughly
        // its row on the screen.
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
        // The next line starting right at this one's end means a wrap and no line break. If "hello
        // " fills 0 to 6 and the next line starts at 6, position 6 belongs to that next line, so
        // the caret goes to 5. A long word cut in the middle has no space there and keeps its end;
        // an empty line is never stepped back from.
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

// Tries the key in a fixed order: menu, Enter, Tab, editing, movement, and typing last. A key
// nobody takes is ignored, which passes it to the parent widget.
void MemoBox::keyPressEvent(QKeyEvent *event) {
    // With Shift and the keypad flag masked out, the keypad's Enter and Shift+Enter count as plain
    // Enter, while Ctrl+Enter does not.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_Menu ||
        event->keyCombination() == (Qt::ShiftModifier | Qt::Key_F10)) {
        showContextMenuAtCaret();
    } else if (isReturn && modifiers == Qt::NoModifier) {
        // Without WantReturns the key is left to the window, which does nothing with it.
        // Shift+Enter starts a new line as Enter does.
        if (!m_wantReturns || m_readOnly) {
            event->ignore();
            return;
        }
        // Closing the step first keeps the new line from joining the typing before it, so the two
        // are undone separately.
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
    // A replacement length with an empty commit string is a plain deletion and has to come through
    // here too.
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        std::size_t from = m_selection.from();
        std::size_t to = m_selection.to();
        if (event->replacementLength() > 0) {
            // The start is relative to the caret and may be negative, so the sum is made signed
            // and then clamped. With the caret at 10, a start of -3 and a length of 3, units 7 to
            // 10 are replaced, whatever the selection was; committing four characters leaves the
            // caret at 11.
            const auto start = qint64(m_selection.position) + event->replacementStart();
            from = std::size_t(std::clamp<qint64>(start, 0, qint64(m_buffer.size())));
            to = std::min(m_buffer.size(), from + std::size_t(event->replacementLength()));
        }
        const std::size_t caret = from + storedSize(event->commitString());
        replace(from, to, event->commitString(), text::EditKind::Typing, {caret, caret});
    }
    // One event can commit text and begin a new composition, so the preedit is set after the
    // commit. It stays out of the buffer, and an empty one ends the composition.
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
    // Subtracting at most the caret itself keeps the unsigned value from going below zero. In a
    // paragraph from 200 to 5000, a caret at 2000 gives 1000 to 3000, and one at 500 gives 200 to
    // 1500.
    const std::size_t from =
        std::max(m_buffer.paragraphStart(paragraph), caret - std::min(caret, kAround));
    const std::size_t to = std::min(m_buffer.paragraphEnd(paragraph), caret + kAround);
    // Positions are told relative to the same stretch that ImSurroundingText returns, and the two
    // must agree. An anchor outside the stretch is reported at its nearer edge.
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
        // This one counts from the start of the whole text, unlike the cursor and anchor positions
        // above.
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
