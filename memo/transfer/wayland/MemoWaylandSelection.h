#pragma once

// The text another program offers on the Wayland clipboard or primary selection, read by the text
// box itself. Qt's wayland plugin reads a paste on the GUI thread, 4 KB at a time, and takes a pipe
// that ends as a whole text, even when its owner died on the way. This reader keeps devices of its
// own over Qt's connection (MemoWaylandDevice), so it knows every offer (MemoWaylandOffer) as the
// compositor makes it and whether there is still a selection. It reads the offer's pipe from the
// event loop, decodes each piece as it comes, and tells an owner that finished from one that went
// away or stopped sending. It serves the box's copies too, from sources of its own
// (MemoWaylandSource), each written to a program that asks by a MemoWaylandWriter, and carries the
// box's drags the same way.

#include "MemoWaylandDevice.h"
#include "MemoWaylandSource.h"
#include "Utf8Text.h"
#include "transfer/MemoSelectionReader.h"

#include <memory>
#include <optional>
#include <vector>

class MemoWaylandDragIcon;
class QSocketNotifier;
struct wl_callback;
struct wl_display;
struct wl_seat;
struct wl_compositor;
struct wl_data_device_manager;
struct wl_shm;
struct zwp_primary_selection_device_manager_v1;

class MemoWaylandSelection : public MemoSelectionReader {
    Q_OBJECT

public:
    // Nothing where the program does not run on Wayland, or the compositor has no data device.
    static std::unique_ptr<MemoWaylandSelection> create();
    ~MemoWaylandSelection() override;

    void read(QClipboard::Mode mode, std::size_t maxLeafUnits) override;
    void cancel() override;
    bool serve(QClipboard::Mode mode, const text::TextSnapshot &text) override;
    std::optional<text::TextSnapshot> ownCopy(QClipboard::Mode mode) override;
    bool drag(QWindow *window, const text::TextSnapshot &text, bool movable, const QImage &picture,
              std::function<void(Qt::DropAction)> ended) override;
    std::optional<text::TextSnapshot> ownDrag(const QMimeData *data) override;

private:
    struct Events;

    MemoWaylandSelection(wl_display *display, wl_seat *seat);
    // Every reader of the program: each box has one, and may paste another's copy.
    static std::vector<MemoWaylandSelection *> &readers();
    MemoWaylandDevice *deviceFor(QClipboard::Mode mode) const;
    std::unique_ptr<MemoWaylandSource> &servedFor(QClipboard::Mode mode);
    void selectionChanged(const MemoWaylandDevice &device, MemoWaylandOffer *offer);
    // The drag of ours under way is over: its source goes, and its box is told what the drop took.
    void dragEnded(Qt::DropAction action);
    void readPipe();
    // After the pipe ended: the text is whole if its owner still holds the selection.
    void askCompositor();
    void answered();
    void finish();
    void end() override;

    wl_display *m_display;
    wl_data_device_manager *m_dataManager = nullptr;
    zwp_primary_selection_device_manager_v1 *m_primaryManager = nullptr;
    // What a drag's picture is made of.
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    std::unique_ptr<MemoWaylandDevice> m_dataDevice;
    std::unique_ptr<MemoWaylandDevice> m_primaryDevice;

    // The copies served, one at most on each selection.
    unsigned m_copies = 0;
    std::unique_ptr<MemoWaylandSource> m_servedClipboard;
    std::unique_ptr<MemoWaylandSource> m_servedPrimary;
    // The drag of ours under way, and what to tell once it is over.
    std::unique_ptr<MemoWaylandSource> m_dragged;
    std::unique_ptr<MemoWaylandDragIcon> m_dragIcon;
    // The drag was let go over a window of the program.
    bool m_dragLandedHere = false;
    std::function<void(Qt::DropAction)> m_dragEnded;

    // The read under way: the device whose selection is read, and its pipe.
    MemoWaylandDevice *m_reading = nullptr;
    int m_pipe = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<text::Utf8Text> m_text;
    // A round trip to the compositor after the pipe ended, and how many are still to come.
    wl_callback *m_roundTrip = nullptr;
    int m_roundTripsLeft = 0;
};
