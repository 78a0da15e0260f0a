#include "MemoPaste.h"

#include "MemoBox.h"
#include "MemoMessages.h"
#include "accessibility/MemoScreenReader.h"
#include "common/MemoMemory.h"
#include "files/MemoFileReading.h"
#include "transfer/MemoQtSelection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWidget>

namespace {

// Files of up to this many bytes go in at once, as if there were no reading at all: a few
// milliseconds' work. Past them the reading goes on from the event loop, whatever the machine's
// speed, so what a drop or an opening does depends on the files alone.
constexpr qint64 kAtOnceBytes = qint64(4) << 20;
// Nor more than this many steps, each a piece or a file opened: many small files dropped together.
constexpr int kAtOnceSteps = 64;
// There the reading goes on in slices this long, the event loop running between them.
constexpr int kSliceMs = 20;
// Work that ends sooner than this shows nothing but the busy pointer; what goes on longer shows how
// far it is, and that again as often as this.
constexpr int kProgressAfterMs = 500;
constexpr int kProgressEveryMs = 100;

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

MemoPaste::MemoPaste(MemoBox &box) : m_box(box), m_qtReader(std::make_unique<MemoQtSelection>()) {
    listenTo(*m_qtReader);
    // Made before the window is shown: a Wayland compositor tells the selection to devices that
    // exist when the window gets the keyboard.
    m_displayReader = MemoSelectionReader::forDisplay();
    if (m_displayReader)
        listenTo(*m_displayReader);
}

MemoPaste::~MemoPaste() {
    stopFilesTimer();
}

void MemoPaste::start(QClipboard::Mode mode) {
    if (m_underway)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool ours =
        mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    // Our own copy served by the box's reader goes in as it is.
    if (std::optional<text::TextSnapshot> own =
            m_displayReader ? m_displayReader->ownCopy(mode) : std::nullopt) {
        m_box.insertStoredText(*own);
        return;
    }
    m_mode = mode;
    m_underway = true;
    m_reader = ours || !m_displayReader ? m_qtReader.get() : m_displayReader.get();
    m_reader->read(mode, m_box.buffer().maxLeafUnits());
    begun();
}

bool MemoPaste::serve(QClipboard::Mode mode, const text::TextSnapshot &text) {
    return m_displayReader && m_displayReader->serve(mode, text);
}

void MemoPaste::serveDrag(const text::TextSnapshot &text) {
    if (m_displayReader)
        m_displayReader->serveDrag(text);
}

bool MemoPaste::drag(const text::TextSnapshot &text, bool movable, const QImage &picture,
                     std::function<void(Qt::DropAction)> ended) {
    return m_displayReader && m_displayReader->drag(m_box.window()->windowHandle(), text, movable,
                                                    picture, std::move(ended));
}

std::optional<text::TextSnapshot> MemoPaste::ownDrag(const QMimeData *data) {
    return m_displayReader ? m_displayReader->ownDrag(data) : std::nullopt;
}

bool MemoPaste::readFiles(const QStringList &paths, std::optional<std::size_t> at) {
    if (m_underway)
        return false;
    m_files = std::make_unique<MemoFilesReading>(paths, m_box.buffer().maxLeafUnits());
    m_filesAt = at;
    if (!readFilesAtOnce()) {
        m_underway = true;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_filesTimer.start(0, this);
        begun();
        return true;
    }
    const bool read = m_files->state() == MemoFilesReading::State::Read;
    filesEnded();
    return read;
}

void MemoPaste::expectDrop(std::optional<std::size_t> at) {
    m_expectedDropAt = m_underway ? std::nullopt : at;
    if (m_displayReader)
        m_displayReader->expectDrop(m_expectedDropAt ? m_box.window()->windowHandle() : nullptr,
                                    m_box.buffer().maxLeafUnits());
}

bool MemoPaste::readFilesAtOnce() {
    for (int steps = 1; m_files->step() == MemoFilesReading::State::Reading; ++steps)
        if (m_files->bytesRead() >= kAtOnceBytes || steps >= kAtOnceSteps)
            return false;
    return true;
}

bool MemoPaste::readFilesFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (m_files->step() == MemoFilesReading::State::Reading)
        if (clock.elapsed() >= milliseconds)
            return false;
    return true;
}

void MemoPaste::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_progressTimer.timerId())
        return showProgress();
    if (event->timerId() != m_filesTimer.timerId())
        return QObject::timerEvent(event);
    if (!m_files || !readFilesFor(kSliceMs))
        return;
    filesEnded();
    ended();
}

void MemoPaste::stopFilesTimer() {
    if (!m_filesTimer.isActive())
        return;
    m_filesTimer.stop();
    QGuiApplication::restoreOverrideCursor();
}

// The files are in, or refused: what is told of a refusal waits for the event loop, as a message
// box inside a drop would hold the drag's source.
void MemoPaste::filesEnded() {
    stopFilesTimer();
    std::unique_ptr<MemoFilesReading> files = std::move(m_files);
    if (files->state() == MemoFilesReading::State::Read) {
        m_box.insertStoredText(files->text(), m_filesAt);
        return;
    }
    const QString refusal = MemoMessages::fileRefused(files->why());
    files.reset();
    MemoMemory::giveBackFreedMemory();
    QMetaObject::invokeMethod(
        &m_box, [refusal] { MemoBox::reportFailure(refusal); }, Qt::QueuedConnection);
}

void MemoPaste::listenTo(MemoSelectionReader &reader) {
    connect(&reader, &MemoSelectionReader::dropTaken, this, [this, &reader] {
        m_underway = true;
        m_reader = &reader;
        m_dropAt = m_expectedDropAt.value_or(m_box.buffer().size());
        m_expectedDropAt.reset();
        begun();
    });
    connect(&reader, &MemoSelectionReader::arrived, this, [this](const text::TextSnapshot &text) {
        m_box.insertStoredText(text, m_dropAt);
        ended();
    });
    connect(&reader, &MemoSelectionReader::notOffered, this, [this] {
        // A drop's text is gone once its source is told the drop is over; a source that offered
        // UTF-8 and then had none gave nothing.
        if (m_dropAt) {
            MemoBox::reportFailure(MemoMessages::dropNotReceived());
            ended();
            return;
        }
        // Text only as HTML, say, or in an older encoding: Qt's reader knows those.
        m_reader = m_qtReader.get();
        m_reader->read(m_mode, m_box.buffer().maxLeafUnits());
    });
    connect(&reader, &MemoSelectionReader::failed, this,
            [this](MemoSelectionReader::Failure failure) {
                MemoBox::reportFailure(failure == MemoSelectionReader::Failure::NoMemory
                                           ? MemoMessages::noMemory()
                                       : m_dropAt ? MemoMessages::dropNotReceived()
                                                  : MemoMessages::notReceived());
                ended();
            });
}

bool MemoPaste::hold(QObject *target, QEvent *event) {
    if (!m_underway || !isInput(event))
        return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        giveUp();
        return true;
    }
    m_held.push_back({target, std::unique_ptr<QEvent>(event->clone())});
    event->accept();
    return true;
}

void MemoPaste::giveUp() {
    if (!m_underway)
        return;
    if (m_files) {
        stopFilesTimer();
        m_files.reset();
    } else if (m_reader) {
        m_reader->cancel();
    }
    if (m_box.progressShown())
        tellScreenReaders(&m_box, MemoMessages::loadingCancelled());
    ended();
}

void MemoPaste::begun() {
    m_since.start();
    m_progressTimer.start(kProgressEveryMs, this);
}

void MemoPaste::showProgress() {
    if (m_since.elapsed() < kProgressAfterMs)
        return;
    const bool first = !m_box.progressShown();
    if (m_files)
        m_box.showProgress(m_files->shareDone(), m_files->bytesRead());
    else if (m_reader)
        m_box.showProgress(std::nullopt, m_reader->bytesReceived());
    if (first)
        tellScreenReaders(&m_box, MemoMessages::loadingBegan());
}

void MemoPaste::ended() {
    m_progressTimer.stop();
    m_box.hideProgress();
    m_underway = false;
    m_reader = nullptr;
    m_dropAt.reset();
    // A paste given up, or one that could not fit, let its text go.
    MemoMemory::giveBackFreedMemory();
    // A key among them may start another paste, which holds the rest again.
    while (!m_underway && !m_held.empty()) {
        Held held = std::move(m_held.front());
        m_held.pop_front();
        if (held.target)
            QCoreApplication::sendEvent(held.target, held.event.get());
    }
}
