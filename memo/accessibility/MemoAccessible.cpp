#include "MemoAccessible.h"

#include "MemoBox.h"
#include "common/MemoStrings.h"
#include "view/MemoFrame.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Word, sentence and character boundaries are looked for this far on either side of the offset,
// paragraphs (and lines out of view) a little farther: no query ever copies a huge text.
constexpr std::size_t kBoundaryReach = 4096;
constexpr std::size_t kParagraphReach = 65536;
// The most text one change event carries; a longer change reports its first part.
constexpr std::size_t kEventTextLimit = std::size_t(1) << 20;
// Text remembered around the caret, so that a removal can report what it removed.
constexpr std::size_t kRememberedMargin = 64;
constexpr std::size_t kCopyChunk = std::size_t(1) << 16;
// The most text one answer carries, at most 12 MiB as UTF-8: the bus refuses a message over 128
// MiB and drops the program that sent it, and a screen reader reads a line or a word at a time.
constexpr std::size_t kAnswerLimit = std::size_t(1) << 22;

// Screen readers name positions by an int: a position past the last one an int holds reads as
// that last one, so a text of over two thousand million units is read up to there.
int reachable(std::size_t position) {
    return int(std::min<std::size_t>(position, std::numeric_limits<int>::max()));
}

// D-Bus strings end at a NUL, so a screen reader would read nothing after one; the symbol that
// pictures it keeps every offset where it was.
constexpr char16_t kNulPicture = u'\u2400';
// Stands for removed text that was not remembered, one for each unit.
constexpr char16_t kUnknownText = u'\uFFFC';

// Units [from, to) of the text as a screen reader receives them.
QString readable(const text::TextBuffer &buffer, std::size_t from, std::size_t to) {
    QString result(qsizetype(to - from), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(result.data());
    for (std::size_t at = from; at < to; at += kCopyChunk) {
        const std::u16string piece = buffer.text(at, std::min(to, at + kCopyChunk));
        out = std::copy(piece.begin(), piece.end(), out);
    }
    result.replace(QChar(u'\0'), QChar(kNulPicture));
    return result;
}

// A stretch of the text seen on its own, so that Qt's boundary rules run over it alone.
class TextPiece : public QAccessibleTextInterface {
public:
    explicit TextPiece(QString text) : m_text(std::move(text)) {}

    QString text(int startOffset, int endOffset) const override {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_text.size()); }

    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = -1;
        return {};
    }

private:
    QString m_text;
};

using BoundaryQuery = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType,
                                                            int *, int *) const;

class MemoAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit MemoAccessible(MemoBox *memo);
    ~MemoAccessible() override;

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    // QAccessibleTextInterface
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return reachable(buffer().size()); }
    int cursorPosition() const override { return reachable(memo()->selection().position); }
    void setCursorPosition(int position) override;
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    MemoBox *memo() const { return static_cast<MemoBox *>(widget()); }
    // The box's children as screen readers know them: the painted frame is left out.
    QList<QWidget *> children() const;
    const text::TextBuffer &buffer() const { return memo()->buffer(); }
    std::size_t clamped(int offset) const;
    using Range = std::pair<std::size_t, std::size_t>;
    QString nearOffset(BoundaryQuery query, int offset, QAccessible::TextBoundaryType type,
                       int *startOffset, int *endOffset) const;
    std::pair<std::size_t, std::size_t> boundaryWindow(std::size_t offset,
                                                       QAccessible::TextBoundaryType type) const;
    void replace(int startOffset, int endOffset, const QString &text);

    void reportChange(text::Change change);
    void reportCaret();
    void reportSelection();
    void rememberAroundCaret();
    QString removedText(text::Change change) const;

    // A stretch of the text as it stood when the whole text was textSize units long.
    struct Remembered {
        std::size_t from = 0;
        std::size_t textSize = std::size_t(-1);
        QString text;
    };
    Remembered remember(std::size_t from, std::size_t to) const;
    // Around the caret and the selection when they last moved, and what the last change put in
    // (which an undo takes out again): what a removal most often removes.
    Remembered m_aroundCaret;
    Remembered m_inserted;
    std::array<QMetaObject::Connection, 3> m_connections;
};

MemoAccessible::MemoAccessible(MemoBox *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {
    m_connections = {
        QObject::connect(memo, &MemoBox::rangeChanged, memo,
                         [this](text::Change change) { reportChange(change); }),
        QObject::connect(memo, &MemoBox::cursorPositionChanged, memo, [this] { reportCaret(); }),
        QObject::connect(memo, &MemoBox::selectionChanged, memo, [this] { reportSelection(); }),
    };
    rememberAroundCaret();
}

MemoAccessible::~MemoAccessible() {
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
}

void *MemoAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QList<QWidget *> MemoAccessible::children() const {
    QList<QWidget *> shown;
    for (QObject *child : widget()->children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control && !control->isWindow() && !MemoFrame::isFrame(control))
            shown.append(control);
    }
    return shown;
}

int MemoAccessible::childCount() const {
    return int(children().size());
}

QAccessibleInterface *MemoAccessible::child(int index) const {
    const QList<QWidget *> shown = children();
    return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index])
                                              : nullptr;
}

int MemoAccessible::indexOfChild(const QAccessibleInterface *child) const {
    return child ? int(children().indexOf(child->object())) : -1;
}

QString MemoAccessible::text(QAccessible::Text type) const {
    // Exactly what the window set: neither a label's text nor the tooltip stands in.
    switch (type) {
    case QAccessible::Name:
        return memo()->accessibleName();
    case QAccessible::Description:
        return memo()->accessibleDescription();
    case QAccessible::Value:
        return {}; // the text is read through the text interface, a piece at a time
    default:
        return QAccessibleWidget::text(type);
    }
}

QAccessible::State MemoAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const bool readOnly = memo()->isReadOnly();
    state.editable = !readOnly;
    state.readOnly = readOnly;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    state.focused = memo()->hasFocus();
    return state;
}

std::size_t MemoAccessible::clamped(int offset) const {
    return std::clamp<std::size_t>(std::size_t(std::max(offset, 0)), 0, buffer().size());
}

QString MemoAccessible::text(int startOffset, int endOffset) const {
    if (endOffset == -1)
        endOffset = characterCount();
    const std::size_t from = clamped(startOffset);
    std::size_t to = clamped(endOffset);
    if (to > from + kAnswerLimit)
        to = std::max(from + 1, MemoStrings::codePointStart(buffer(), from + kAnswerLimit));
    return from < to ? readable(buffer(), from, to) : QString();
}

void MemoAccessible::setCursorPosition(int position) {
    const std::size_t at = clamped(position);
    memo()->setSelection({at, at});
}

void MemoAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const {
    const text::Selection selection = memo()->selection();
    if (selectionIndex != 0 || selection.empty()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = reachable(selection.from());
    *endOffset = reachable(selection.to());
}

int MemoAccessible::selectionCount() const {
    const text::Selection selection = memo()->selection();
    return selection.empty() ? 0 : 1;
}

void MemoAccessible::addSelection(int startOffset, int endOffset) {
    // The box holds one selection; a new one takes its place.
    setSelection(0, startOffset, endOffset);
}

void MemoAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0)
        return;
    const std::size_t caret = memo()->selection().position;
    memo()->setSelection({caret, caret});
}

void MemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    memo()->setSelection({clamped(startOffset), clamped(endOffset)});
}

std::pair<std::size_t, std::size_t>
MemoAccessible::boundaryWindow(std::size_t offset, QAccessible::TextBoundaryType type) const {
    const text::TextBuffer &text = buffer();
    const std::size_t size = text.size();
    std::size_t from = offset > kBoundaryReach ? offset - kBoundaryReach : 0;
    std::size_t to = std::min(size, offset + kBoundaryReach);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        // The paragraphs before and after the offset's own, with the line breaks that end them.
        const std::size_t paragraph = text.paragraphAt(offset);
        from = text.paragraphStart(paragraph > 0 ? paragraph - 1 : 0);
        const std::size_t last = std::min(paragraph + 1, text.paragraphCount() - 1);
        to = std::min(size, text.paragraphEnd(last) + 1);
        from = std::max(from, offset > kParagraphReach ? offset - kParagraphReach : 0);
        to = std::min(to, offset + kParagraphReach);
    }
    from = MemoStrings::codePointStart(text, from);
    if (MemoStrings::codePointStart(text, to) != to)
        ++to;
    return {from, to};
}

QString MemoAccessible::nearOffset(BoundaryQuery query, int offset,
                                   QAccessible::TextBoundaryType type, int *startOffset,
                                   int *endOffset) const {
    *startOffset = *endOffset = -1;
    const int size = characterCount();
    if (offset == -2) // the caret, in the convention of Qt's own text widgets
        offset = cursorPosition();
    else if (offset == -1)
        offset = size;
    if (offset < 0 || offset > size)
        return {};
    if (type == QAccessible::NoBoundary) {
        QString all = text(0, size);
        *startOffset = 0;
        *endOffset = int(all.size());
        return all;
    }
    if (type == QAccessible::LineBoundary) {
        // The lines the box lays out, shaped where they are asked for, shown or not.
        Range line = memo()->lineRange(std::size_t(offset));
        if (query != &QAccessibleTextInterface::textAtOffset) {
            const bool before = query == &QAccessibleTextInterface::textBeforeOffset;
            if (before ? line.first == 0 : line.second >= std::size_t(size))
                return {};
            line = memo()->lineRange(before ? line.first - 1 : line.second);
        }
        *startOffset = reachable(line.first);
        *endOffset = reachable(line.second);
        return text(*startOffset, *endOffset);
    }
    const auto [from, to] = boundaryWindow(std::size_t(offset), type);
    const TextPiece piece(readable(buffer(), from, to));
    QString found = (piece.*query)(offset - int(from), type, startOffset, endOffset);
    if (*startOffset >= 0) {
        *startOffset = reachable(std::size_t(*startOffset) + from);
        *endOffset = reachable(std::size_t(*endOffset) + from);
    }
    return found;
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const {
    return nearOffset(&QAccessibleTextInterface::textBeforeOffset, offset, boundaryType,
                      startOffset, endOffset);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const {
    return nearOffset(&QAccessibleTextInterface::textAfterOffset, offset, boundaryType, startOffset,
                      endOffset);
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int *startOffset, int *endOffset) const {
    return nearOffset(&QAccessibleTextInterface::textAtOffset, offset, boundaryType, startOffset,
                      endOffset);
}

QRect MemoAccessible::characterRect(int offset) const {
    if (offset < 0 || offset > characterCount())
        return {};
    const QRect rect = memo()->characterRect(std::size_t(offset));
    if (rect.isEmpty())
        return {};
    return rect.translated(memo()->mapToGlobal(QPoint(0, 0)));
}

int MemoAccessible::offsetAtPoint(const QPoint &point) const {
    const std::optional<std::size_t> position = memo()->positionAt(memo()->mapFromGlobal(point));
    return position ? reachable(*position) : -1;
}

void MemoAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The end first, so that the start stays in view when both cannot be.
    memo()->ensureVisible(clamped(endIndex));
    memo()->ensureVisible(clamped(startIndex));
}

QString MemoAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    // The whole text is set in one font and colour.
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void MemoAccessible::replace(int startOffset, int endOffset, const QString &text) {
    if (memo()->isReadOnly())
        return;
    const auto [from, to] = std::minmax({clamped(startOffset), clamped(endOffset)});
    memo()->replaceRange(from, to, text);
}

void MemoAccessible::deleteText(int startOffset, int endOffset) {
    replace(startOffset, endOffset, QString());
}

void MemoAccessible::insertText(int offset, const QString &text) {
    replace(offset, offset, text);
}

void MemoAccessible::replaceText(int startOffset, int endOffset, const QString &text) {
    replace(startOffset, endOffset, text);
}

MemoAccessible::Remembered MemoAccessible::remember(std::size_t from, std::size_t to) const {
    const text::TextBuffer &text = buffer();
    from = std::min(from, text.size());
    to = std::min({to, text.size(), from + kEventTextLimit});
    return {from, text.size(), readable(text, from, to)};
}

void MemoAccessible::rememberAroundCaret() {
    if (!QAccessible::isActive())
        return;
    const text::Selection selection = memo()->selection();
    const std::size_t low = selection.from();
    m_aroundCaret = remember(low > kRememberedMargin ? low - kRememberedMargin : 0,
                             selection.to() + kRememberedMargin);
}

QString MemoAccessible::removedText(text::Change change) const {
    const std::size_t length = std::min(change.removed, kEventTextLimit);
    const std::size_t sizeBefore = buffer().size() - change.added + change.removed;
    for (const Remembered *known : {&m_aroundCaret, &m_inserted}) {
        if (known->textSize == sizeBefore && change.position >= known->from &&
            change.position + length <= known->from + std::size_t(known->text.size()))
            return known->text.mid(qsizetype(change.position - known->from), qsizetype(length));
    }
    return QString(qsizetype(length), QChar(kUnknownText));
}

void MemoAccessible::reportChange(text::Change change) {
    if (!QAccessible::isActive()) {
        // Nobody listens; what was remembered no longer matches the text.
        m_aroundCaret = m_inserted = {};
        return;
    }
    const int position = reachable(change.position);
    const QString inserted = readable(buffer(), change.position,
                                      change.position + std::min(change.added, kEventTextLimit));
    if (change.removed == 0) {
        QAccessibleTextInsertEvent event(memo(), position, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (change.added == 0) {
        QAccessibleTextRemoveEvent event(memo(), position, removedText(change));
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(memo(), position, removedText(change), inserted);
        QAccessible::updateAccessibility(&event);
    }
    // Typing on adds to what it put in, so an undo of the whole run finds all of it.
    const bool continues =
        change.removed == 0 && m_inserted.textSize + change.added == buffer().size() &&
        change.position == m_inserted.from + std::size_t(m_inserted.text.size()) &&
        std::size_t(m_inserted.text.size()) + change.added <= kEventTextLimit;
    if (continues) {
        m_inserted.text += inserted;
        m_inserted.textSize = buffer().size();
    } else {
        m_inserted = {change.position, buffer().size(), inserted};
    }
    rememberAroundCaret();
}

void MemoAccessible::reportCaret() {
    rememberAroundCaret();
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(memo(), cursorPosition());
    QAccessible::updateAccessibility(&event);
}

void MemoAccessible::reportSelection() {
    rememberAroundCaret();
    if (!QAccessible::isActive())
        return;
    int start = 0;
    int end = 0;
    selection(0, &start, &end);
    QAccessibleTextSelectionEvent event(memo(), start, end);
    event.setCursorPosition(cursorPosition());
    QAccessible::updateAccessibility(&event);
}

} // namespace

QAccessibleInterface *memoAccessibleFactory(const QString &className, QObject *object) {
    auto *memo = qobject_cast<MemoBox *>(object);
    if (memo && className == QLatin1String(MemoBox::staticMetaObject.className()))
        return new MemoAccessible(memo);
    return nullptr;
}
