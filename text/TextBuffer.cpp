// Interim storage: one flat string and whole copies for undo, O(n) per edit. Correct but slow;
// stands until the balanced tree replaces it.

#include "TextBuffer.h"

#include <cassert>
#include <vector>

namespace text {

namespace {

bool isHigh(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool isLow(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

Summary summarize(std::u16string_view units) {
    Summary summary;
    summary.units = units.size();
    summary.codePoints = units.size();
    for (std::size_t i = 0; i < units.size(); ++i) {
        summary.lineBreaks += units[i] == kLineBreak;
        if (i > 0 && isHigh(units[i - 1]) && isLow(units[i]))
            --summary.codePoints;
    }
    return summary;
}

} // namespace

std::u16string Normalized(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out.push_back(kLineBreak);
        } else if (unit == u'\n' || unit == u'\u2028' || unit == u'\u2029') {
            out.push_back(kLineBreak);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

struct TextBuffer::State {
    struct Step {
        std::u16string before;
        std::u16string after;
        Change change;
        Selection selectionBefore;
        Selection selectionAfter;
        EditKind kind;
    };

    std::u16string text;
    Summary summary;
    std::vector<Step> steps;
    std::size_t done = 0; // steps [0, done) are applied
    bool open = false;    // the last step may still grow
};

TextBuffer::TextBuffer() : m_state(std::make_unique<State>()) {}
TextBuffer::~TextBuffer() = default;

const Summary &TextBuffer::summary() const {
    return m_state->summary;
}

Summary TextBuffer::summary(std::size_t from, std::size_t to) const {
    return summarize(std::u16string_view(m_state->text).substr(from, to - from));
}

char16_t TextBuffer::at(std::size_t position) const {
    return m_state->text.at(position);
}

std::u16string TextBuffer::text(std::size_t from, std::size_t to) const {
    return m_state->text.substr(from, to - from);
}

std::size_t TextBuffer::paragraphAt(std::size_t position) const {
    return summary(0, position).lineBreaks;
}

std::size_t TextBuffer::paragraphStart(std::size_t paragraph) const {
    if (paragraph == 0)
        return 0;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < m_state->text.size(); ++i)
        if (m_state->text[i] == kLineBreak && ++seen == paragraph)
            return i + 1;
    return m_state->text.size();
}

std::size_t TextBuffer::paragraphEnd(std::size_t paragraph) const {
    const std::size_t end = m_state->text.find(kLineBreak, paragraphStart(paragraph));
    return end == std::u16string::npos ? m_state->text.size() : end;
}

Change TextBuffer::replace(std::size_t from, std::size_t to, std::u16string_view inserted,
                           EditKind kind, Selection before, Selection after) {
    assert(from <= to && to <= size());
    State &s = *m_state;
    const std::u16string added = Normalized(inserted);
    std::u16string next = s.text.substr(0, from) + added + s.text.substr(to);
    const Change change{from, to - from, added.size()};

    s.steps.resize(s.done);
    bool merged = false;
    if (s.open && kind != EditKind::Other && !s.steps.empty() && s.steps.back().kind == kind) {
        State::Step &last = s.steps.back();
        const Change &c = last.change;
        if (kind == EditKind::Typing && change.removed == 0 && from == c.position + c.added) {
            last.change.added += change.added;
            merged = true;
        } else if (kind == EditKind::DeleteBackward && change.added == 0 && to == c.position &&
                   c.added == 0) {
            last.change.position = from;
            last.change.removed += change.removed;
            merged = true;
        } else if (kind == EditKind::DeleteForward && change.added == 0 && from == c.position &&
                   c.added == 0) {
            last.change.removed += change.removed;
            merged = true;
        }
        if (merged) {
            last.after = next;
            last.selectionAfter = after;
        }
    }
    if (!merged)
        s.steps.push_back({s.text, next, change, before, after, kind});
    s.done = s.steps.size();
    s.open = kind != EditKind::Other;
    s.text = std::move(next);
    s.summary = summarize(s.text);
    return change;
}

void TextBuffer::reset(std::u16string_view text) {
    m_state->text = Normalized(text);
    m_state->summary = summarize(m_state->text);
    clearHistory();
}

void TextBuffer::closeUndoStep() {
    m_state->open = false;
}

bool TextBuffer::canUndo() const {
    return m_state->done > 0;
}
bool TextBuffer::canRedo() const {
    return m_state->done < m_state->steps.size();
}

std::optional<Restored> TextBuffer::undo() {
    State &s = *m_state;
    if (!canUndo())
        return std::nullopt;
    const State::Step &step = s.steps[--s.done];
    s.open = false;
    s.text = step.before;
    s.summary = summarize(s.text);
    const Change &c = step.change;
    return Restored{{c.position, c.added, c.removed}, step.selectionBefore};
}

std::optional<Restored> TextBuffer::redo() {
    State &s = *m_state;
    if (!canRedo())
        return std::nullopt;
    const State::Step &step = s.steps[s.done++];
    s.open = false;
    s.text = step.after;
    s.summary = summarize(s.text);
    return Restored{step.change, step.selectionAfter};
}

void TextBuffer::clearHistory() {
    m_state->steps.clear();
    m_state->done = 0;
    m_state->open = false;
}

} // namespace text
