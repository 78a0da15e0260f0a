/*
 * Keeps a text as one string and its undo history as whole copies, so that each answer comes from
 * a plain scan or a copy. Text enters through replace or reset, which both turn its line breaks
 * into LF first. Each edit is a Step, which undo and redo walk by moving m_done. Edits of one kind
 * that follow on from each other grow a single step while m_open holds.
 */
#pragma once

// The text storage done the obvious way, for the tests to compare against: one flat string, the
// whole text before and after every undo step, and a scan for every question.

#include "CharCount.h"
#include "TextBuffer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

inline std::u16string normalized(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case u'\r':
            // The CR takes its LF with it, so CR LF CR comes out as two LFs, not three.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            [[fallthrough]];
        case u'\n':
        case u'\u2028':
        case u'\u2029':
            out += u'\n';
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

inline bool isHigh(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLow(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline text::Summary Summarize(std::u16string_view units) {
    text::Summary summary{units.size(), 0, 0};
    for (std::size_t i = 0; i < units.size(); ++i) {
        summary.lineBreaks += units[i] == u'\n';
        // A low surrogate right after a high one belongs to the code point already counted: D83D
        // DE00 counts once, while either unit alone counts as one too.
        if (!(i > 0 && isHigh(units[i - 1]) && isLow(units[i])))
            ++summary.codePoints;
    }
    // The count rule's own definitions, which read the whole text.
    summary.whiteSpace = summary.codePoints - counting::nonSpaceCount(units);
    summary.words = counting::wordCount(units);
    return summary;
}

// The text with every line break written as CR LF, as the count rule reads it.
inline std::u16string WithCrLf(std::u16string_view stored) {
    std::u16string out;
    for (const char16_t unit : stored) {
        if (unit == u'\n')
            out += u'\r';
        out += unit;
    }
    return out;
}

class FlatText {
public:
    const std::u16string &text() const { return m_text; }

    // Paragraphs count from 0. In "ab\ncd" paragraph 1 starts at 3, and a paragraph past the last
    // gives the text's size.
    std::size_t paragraphStart(std::size_t paragraph) const {
        std::size_t start = 0;
        for (std::size_t i = 0; i < paragraph; ++i) {
            const std::size_t found = m_text.find(u'\n', start);
            if (found == std::u16string::npos)
                return m_text.size();
            start = found + 1;
        }
        return start;
    }
    // The end lies before the paragraph's LF, so an empty paragraph ends where it starts.
    std::size_t paragraphEnd(std::size_t paragraph) const {
        const std::size_t end = m_text.find(u'\n', paragraphStart(paragraph));
        return end == std::u16string::npos ? m_text.size() : end;
    }

    // Both positions are offsets into the stored text, with from no greater than to. The change
    // counts units after normalizing, so an inserted CR LF adds 1.
    text::Change replace(std::size_t from, std::size_t to, std::u16string_view inserted,
                         text::EditKind kind, text::Selection before, text::Selection after) {
        const std::u16string added = normalized(inserted);
        std::u16string next = m_text.substr(0, from) + added + m_text.substr(to);
        const text::Change change{from, to - from, added.size()};
        // Undone steps go before joinsLastStep looks at the last one, so that it sees the step
        // just done and not one waiting for redo.
        m_steps.resize(m_done);
        if (!joinsLastStep(change, kind))
            m_steps.push_back({m_text, {}, change, before, {}, kind});
        // A joined step keeps the text and selection from before its first edit and takes those
        // after its latest, so one undo reverts the whole run.
        Step &step = m_steps.back();
        step.after = next;
        step.selectionAfter = after;
        m_done = m_steps.size();
        m_open = kind != text::EditKind::Other;
        m_text = std::move(next);
        return change;
    }

    void reset(std::u16string_view text) {
        m_text = normalized(text);
        m_steps.clear();
        m_done = 0;
        m_open = false;
    }
    void closeUndoStep() { m_open = false; }
    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }

    std::optional<text::Restored> undo() {
        if (!canUndo())
            return std::nullopt;
        const Step &step = m_steps[--m_done];
        // Typing after an undo must start a step of its own, even where it would continue the last
        // one.
        m_open = false;
        m_text = step.before;
        const text::Change &c = step.change;
        // Undoing swaps the counts: an edit at 5 that removed 2 units and added 3 is reported as
        // removing 3 and adding 2.
        return text::Restored{{c.position, c.added, c.removed}, step.selectionBefore};
    }
    std::optional<text::Restored> redo() {
        if (!canRedo())
            return std::nullopt;
        const Step &step = m_steps[m_done++];
        m_open = false;
        m_text = step.after;
        return text::Restored{step.change, step.selectionAfter};
    }

private:
    struct Step {
        std::u16string before;
        std::u16string after;
        text::Change change;
        text::Selection selectionBefore;
        text::Selection selectionAfter;
        text::EditKind kind;
    };

    // Grows the open step when the edit continues it, as the storage promises.
    bool joinsLastStep(const text::Change &change, text::EditKind kind) {
        if (!m_open || kind == text::EditKind::Other || m_steps.empty() ||
            m_steps.back().kind != kind)
            return false;
        text::Change &last = m_steps.back().change;
        // After 2 units typed at 4, typing at 6 goes on. Typing over a selection starts a new
        // step, which later typing can still join.
        const bool typedOn = kind == text::EditKind::Typing && change.removed == 0 &&
                             change.position == last.position + last.added;
        // A backspace must end where the last deletion began: after one unit removed at 5,
        // removing the unit at 4 gives position 4 and 2 removed. Deleting forward stays at the
        // same position, as the text closes up behind it.
        const bool deletedOn =
            change.added == 0 && last.added == 0 &&
            ((kind == text::EditKind::DeleteBackward &&
              change.position + change.removed == last.position) ||
             (kind == text::EditKind::DeleteForward && change.position == last.position));
        if (typedOn) {
            last.added += change.added;
        } else if (deletedOn) {
            last.position = change.position;
            last.removed += change.removed;
        }
        return typedOn || deletedOn;
    }

    std::u16string m_text;
    std::vector<Step> m_steps;
    // Steps before this index are done and can be undone; those from it on wait for redo.
    std::size_t m_done = 0;
    bool m_open = false;
};

} // namespace model
