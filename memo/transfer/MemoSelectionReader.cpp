/*
 * Chooses the display's reader and delivers outcomes through the event loop, the timeout's
 * included.
 */
#include "MemoSelectionReader.h"

#include "transfer/wayland/MemoWaylandSelection.h"
#include "transfer/x11/MemoXSelection.h"

#include <QTimerEvent>

std::unique_ptr<MemoSelectionReader> MemoSelectionReader::forDisplay() {
    if (std::unique_ptr<MemoSelectionReader> x11 = MemoXSelection::create())
        return x11;
    return MemoWaylandSelection::create();
}

void MemoSelectionReader::answer(std::function<void()> signal) {
    end();
    // The generation is copied now and compared when the queued call runs. If forgetAnswers()
    // raises it in between, say from 4 to 5, the signal is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, signal = std::move(signal)] {
            if (generation == m_generation)
                signal();
        },
        Qt::QueuedConnection);
}

void MemoSelectionReader::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_patience.timerId())
        return QObject::timerEvent(event);
    answer([this] { emit failed(Failure::NoAnswer); });
}
