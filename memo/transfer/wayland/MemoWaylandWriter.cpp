#include "MemoWaylandWriter.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Units made into UTF-8 at a time, and bytes written at most before the event loop runs again.
constexpr std::size_t kServedUnits = std::size_t(1) << 18;
constexpr std::size_t kWrittenPerLook = std::size_t(4) << 20;
constexpr int kPipeBytes = 1 << 20;

} // namespace

MemoWaylandWriter::MemoWaylandWriter(int fd, text::TextSnapshot text, QObject *parent)
    : QObject(parent), m_fd(fd), m_text(std::move(text), MemoServedText::Encoding::Utf8) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A pipe of a megabyte, where the system allows it, wakes the event loop a sixteenth as
    // often as one of the usual 64 KB.
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &MemoWaylandWriter::write);
}

MemoWaylandWriter::~MemoWaylandWriter() {
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MemoWaylandWriter::makeMore() {
    if (m_text.done())
        return false;
    m_pending = m_text.next(kServedUnits);
    m_written = 0;
    return true;
}

void MemoWaylandWriter::write() {
    // A reader that went away makes the write fail, not the program end.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    bool done = false;
    for (std::size_t sent = 0; sent < kWrittenPerLook;) {
        if (m_written == m_pending.size() && !makeMore()) {
            done = true;
            break;
        }
        const ssize_t wrote = ::write(m_fd, m_pending.constData() + m_written,
                                      std::size_t(m_pending.size() - m_written));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0) {
            done = errno != EAGAIN;
            break;
        }
        m_written += wrote;
        sent += std::size_t(wrote);
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    if (!done)
        return;
    // The program sees the end at once; this goes once the notifier's signal is handled.
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    deleteLater();
}
