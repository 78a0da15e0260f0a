#pragma once

// The text another program offers on the Wayland clipboard or primary selection, read by the text
// box itself. Qt's wayland plugin reads a paste on the GUI thread, 4 KB at a time, and takes a pipe
// that ends as a whole text, even when its owner died on the way. This reader keeps data devices of
// its own over Qt's connection, so it knows every offer as the compositor makes it and whether
// there is still a selection. It reads the offer's pipe from the
// event loop, decodes each piece as it comes, and tells an owner that finished from one that went
// away or stopped sending. It serves the box's copies too, from sources of its own: the UTF-8 is
// made a piece at a time as another program reads it, and written from the event loop, so that
// neither a huge copy nor a reader that reads nothing holds the window.

#include "Utf8Text.h"
#include "transfer/MemoSelectionReader.h"

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
struct wl_callback;
struct wl_display;
struct wl_seat;
struct wl_data_device_manager;
struct wl_data_device;
struct zwp_primary_selection_device_manager_v1;
struct zwp_primary_selection_device_v1;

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

    // What the compositor tells the devices; called from its listeners.
    struct Events;

private:
    MemoWaylandSelection(wl_display *display, wl_seat *seat);
    bool bound() const { return m_dataDevice != nullptr; }
    // Every reader of the program: each box has one, and may paste another's copy.
    static std::vector<MemoWaylandSelection *> &readers();
    void takeOffer(void *offer, bool primary);
    void setSelection(void *offer, bool primary);
    void setDragOffer(void *offer);
    void destroyOffer(void *offer);
    void readPipe();
    // A program asked for a copy we serve: it is written to the pipe from the event loop.
    void sendServed(void *source, int fd);
    struct Writer;
    void write(Writer &writer);
    void stopServing(void *source);
    // After the pipe ended: the text is whole if its owner still holds the selection.
    void askCompositor();
    void answered();
    void finish();
    void end() override;

    wl_display *m_display;
    wl_data_device_manager *m_dataManager = nullptr;
    wl_data_device *m_dataDevice = nullptr;
    zwp_primary_selection_device_manager_v1 *m_primaryManager = nullptr;
    zwp_primary_selection_device_v1 *m_primaryDevice = nullptr;

    // Every offer the compositor made that is not gone, with the types it has: a wl_data_offer or
    // a zwp_primary_selection_offer_v1.
    struct Offer {
        bool primary = false;
        std::vector<std::string> types;
    };
    std::map<void *, Offer> m_offers;
    void *m_clipboard = nullptr;
    void *m_primary = nullptr;
    // The offer of the last drag that came over the window: Qt answers it, through its own device.
    void *m_drag = nullptr;

    // The copies served, a wl_data_source and a zwp_primary_selection_source_v1 at most, and the
    // transfers of them under way.
    struct Served {
        void *source = nullptr;
        text::TextSnapshot text;
        // The type of its own it is offered as too.
        std::string mark;
    };
    unsigned m_copies = 0;
    Served m_servedClipboard;
    Served m_servedPrimary;
    std::list<std::unique_ptr<Writer>> m_writers;

    // The read under way.
    void *m_reading = nullptr;
    bool m_readingPrimary = false;
    int m_pipe = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<text::Utf8Text> m_text;
    // A round trip to the compositor after the pipe ended, and how many are still to come.
    wl_callback *m_roundTrip = nullptr;
    int m_roundTripsLeft = 0;
};
