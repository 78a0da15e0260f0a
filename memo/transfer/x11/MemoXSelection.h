#pragma once

// The text another program offers on the X clipboard or primary selection, read by the text box
// itself. Qt's reader stops the event loop until the whole transfer is in and only then decodes
// it, in one pass; this one asks for UTF-8, decodes and stores each piece of a long transfer
// while the owner sends the next, and lets the event loop run in between, so a paste of tens of
// megabytes costs about what the transfer does and an owner that stops answering freezes
// nothing. Our own copies it leaves to MemoXSource, which serves them as readers read. Text
// another program drops on the box is read the same way (MemoXDrop takes the drop from Qt).

#include "MemoXDrop.h"
#include "MemoXReplies.h"
#include "MemoXSource.h"
#include "transfer/MemoSelectionReader.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MemoXSelection : public MemoSelectionReader, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Nothing where the program does not run on X11.
    static std::unique_ptr<MemoXSelection> create();
    ~MemoXSelection() override;

    void read(QClipboard::Mode mode, std::size_t maxLeafUnits) override;
    void cancel() override;
    bool serve(QClipboard::Mode mode, const text::TextSnapshot &text) override;
    std::optional<text::TextSnapshot> ownCopy(QClipboard::Mode mode) override;
    void serveDrag(const text::TextSnapshot &text) override { m_source->serveDrag(text); }
    void expectDrop(QWindow *window, std::size_t maxLeafUnits) override;

protected:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    explicit MemoXSelection(xcb_connection_t *connection);
    std::uint32_t atom(const char *name) const;
    // Reads the selection's text as it stood at the time given: what it offers asked first, or,
    // where that is known already, UTF-8 at once.
    void begin(std::uint32_t selection, std::uint32_t time, std::size_t maxLeafUnits,
               bool offersUtf8);
    void ask(std::uint32_t target);
    // The selection's owner is watched, so that a read ends the moment it closes, not once the
    // patience runs out.
    void watchOwner();
    // Asks for UTF-8 if the owner's list of what it offers has it, or if the list is no list.
    void takeTargets();
    // Takes what the owner put on the property.
    void takeProperty();
    void end() override;
    std::uint32_t selectionFor(QClipboard::Mode mode) const;

    xcb_connection_t *m_connection;
    std::uint32_t m_root = 0;
    std::uint32_t m_utf8 = 0;
    std::uint32_t m_property = 0;
    std::uint32_t m_clipboard = 0;
    std::uint32_t m_targets = 0;

    // The read under way: a window of its own, so that no answer to an earlier one is taken.
    std::uint32_t m_window = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_asked = 0;
    std::uint32_t m_time = XCB_CURRENT_TIME;
    std::uint32_t m_owner = 0;
    // The owner's list of what it offers was no list of atoms.
    bool m_targetsUnknown = false;
    MemoXReplies m_replies;

    std::unique_ptr<MemoXSource> m_source;
    MemoXDrop m_drop;
    std::size_t m_dropLeafUnits = 0;
};
