/*
 * Shares out pieces of UTF-8 between worker threads and the caller, who both take them in order
 * through decodeNext. One mutex guards the queue and its counters and is released only while a
 * piece is decoded. Workers wait on the one condition variable for an untaken piece, joinInto for
 * the last one to finish.
 */
#include "Utf8Pieces.h"

#include <system_error>

namespace text {

Utf8Pieces::Utf8Pieces(std::size_t maxLeaf, unsigned threads)
    : m_maxLeaf(maxLeaf), m_threadsWanted(threads) {}

Utf8Pieces::~Utf8Pieces() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void Utf8Pieces::startThreads() {
    try {
        while (m_threads.size() < m_threadsWanted)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // Fewer threads, or none: the caller decodes what they do not.
    }
}

void Utf8Pieces::add(std::string bytes) {
    if (m_pieces.empty() && m_threads.empty())
        startThreads();
    auto piece = std::make_unique<Piece>();
    piece->bytes = std::move(bytes);
    std::unique_lock lock(m_mutex);
    m_pieces.push_back(std::move(piece));
    m_changed.notify_one();
    // With two threads, four pieces may wait and a fifth makes the caller decode the oldest. With
    // no threads the limit is 0, so the new piece is decoded at once.
    while (m_pieces.size() - m_taken > 2 * m_threads.size())
        decodeNext(lock);
}

void Utf8Pieces::joinInto(LeafBuilder &into) {
    std::unique_lock lock(m_mutex);
    while (decodeNext(lock)) {
    }
    // Every piece is taken by now, but workers may still be decoding theirs.
    m_changed.wait(lock, [this] { return m_done == m_pieces.size(); });
    // Errors are looked for before any leaves move, so a failed piece leaves into untouched.
    for (const std::unique_ptr<Piece> &piece : m_pieces)
        if (piece->error)
            std::rethrow_exception(piece->error);
    for (const std::unique_ptr<Piece> &piece : m_pieces)
        into.append(std::move(piece->stream->leaves()));
    m_pieces.clear();
    m_taken = m_done = 0;
}

void Utf8Pieces::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_taken < m_pieces.size(); });
        if (m_stopping)
            return;
        decodeNext(lock);
    }
}

bool Utf8Pieces::decodeNext(std::unique_lock<std::mutex> &lock) {
    if (m_taken == m_pieces.size())
        return false;
    Piece &piece = *m_pieces[m_taken++];
    lock.unlock();
    decode(piece);
    lock.lock();
    ++m_done;
    m_changed.notify_all();
    return true;
}

void Utf8Pieces::decode(Piece &piece) {
    try {
        piece.stream.emplace(m_maxLeaf);
        piece.stream->decode(piece.bytes);
        piece.stream->finish();
        if (piece.stream->malformed())
            m_malformed.store(true, std::memory_order_relaxed);
    } catch (...) {
        // An exception that left a worker thread would end the program, so it is kept for joinInto
        // to rethrow.
        piece.error = std::current_exception();
        piece.stream.reset();
    }
    std::string().swap(piece.bytes);
}

} // namespace text
