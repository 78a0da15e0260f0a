#include "MemoPaste.h"

#include "MemoBox.h"
#include "MemoTransfer.h"
#include "MemoXSelection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// What the user does to the box that must wait for the text. A drop goes in at once: what it
// carries is the drag's, and gone once the drag ends.
bool isInput(const QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        return true;
    case QEvent::MouseMove:
        // A drag's moves; the pointer merely passing over changes nothing.
        return static_cast<const QMouseEvent *>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

} // namespace

MemoPaste::MemoPaste(MemoBox &box) : m_box(box) {}

MemoPaste::~MemoPaste() = default;

void MemoPaste::start(QClipboard::Mode mode) {
    if (m_underway)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool ours =
        mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (ours || !reader()) {
        const QMimeData *data = clipboard->mimeData(mode);
        // Our own copy goes in as the storage's leaves, however long it is.
        if (const auto *copied = qobject_cast<const memo_transfer::SelectionData *>(data))
            m_box.insertStoredText(copied->stored());
        else
            m_box.insertFromMimeData(data);
        return;
    }
    m_mode = mode;
    m_underway = true;
    m_reader->read(mode, m_box.buffer().maxLeafUnits());
}

MemoXSelection *MemoPaste::reader() {
    if (!m_readerTried) {
        m_readerTried = true;
        m_reader = MemoXSelection::create();
        if (m_reader) {
            connect(m_reader.get(), &MemoXSelection::arrived, this,
                    [this](const text::TextSnapshot &text) {
                        m_box.insertStoredText(text);
                        ended();
                    });
            connect(m_reader.get(), &MemoXSelection::notOffered, this, [this] {
                // Text only as HTML, say, or in an older encoding: Qt's reader knows those.
                m_box.insertFromMimeData(QGuiApplication::clipboard()->mimeData(m_mode));
                ended();
            });
            connect(m_reader.get(), &MemoXSelection::failed, this,
                    [this](MemoXSelection::Failure failure) {
                        MemoBox::reportFailure(failure == MemoXSelection::Failure::NoMemory
                                                   ? memo_transfer::noMemoryMessage()
                                                   : memo_transfer::notReceivedMessage());
                        ended();
                    });
        }
    }
    return m_reader.get();
}

bool MemoPaste::hold(QObject *target, QEvent *event) {
    if (!m_underway || !isInput(event))
        return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_reader->cancel();
        ended();
        return true;
    }
    m_held.push_back({target, std::unique_ptr<QEvent>(event->clone())});
    event->accept();
    return true;
}

void MemoPaste::ended() {
    m_underway = false;
    // A key among them may start another paste, which holds the rest again.
    while (!m_underway && !m_held.empty()) {
        Held held = std::move(m_held.front());
        m_held.pop_front();
        if (held.target)
            QCoreApplication::sendEvent(held.target, held.event.get());
    }
}
