#include "DecodedPieces.h"

#include <algorithm>
#include <system_error>

namespace text {

namespace {

// Past a few, threads only wait for the bytes to come.
constexpr unsigned kMostThreads = 4;

// The cores the program was told it may run on; 0 while it was told nothing.
std::atomic<unsigned> usableCores{0};

} // namespace

DecodedPieces::DecodedPieces(Decode decode, unsigned threads)
    : m_decode(std::move(decode)), m_threadsWanted(threads) {}

void DecodedPieces::setUsableCores(unsigned cores) {
    usableCores.store(cores, std::memory_order_relaxed);
}

// With a thread decoding on every core, the sender waits for a core, and the whole transfer with
// it (a paste of 50 MB from wl-copy took 83 ms with two threads on two cores, 75 ms with one; from
// xclip, two threads made it slower than none). The reading thread decodes a piece itself
// whenever a few wait.
unsigned DecodedPieces::threadsWanted() {
    const unsigned told = usableCores.load(std::memory_order_relaxed);
    const unsigned cores = told ? told : std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, kMostThreads) : 0;
}

DecodedPieces::~DecodedPieces() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void DecodedPieces::startThreads() {
    try {
        while (m_threads.size() < m_threadsWanted)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // Fewer threads, or none: the caller decodes what they do not.
    }
}

void DecodedPieces::add(std::string bytes) {
    if (m_pieces.empty() && m_threads.empty())
        startThreads();
    auto piece = std::make_unique<Piece>();
    piece->bytes = std::move(bytes);
    std::unique_lock lock(m_mutex);
    m_pieces.push_back(std::move(piece));
    m_changed.notify_one();
    while (m_pieces.size() - m_taken > 2 * m_threads.size())
        decodeNext(lock);
}

void DecodedPieces::joinInto(LeafBuilder &into) {
    std::unique_lock lock(m_mutex);
    while (decodeNext(lock)) {
    }
    m_changed.wait(lock, [this] { return m_done == m_pieces.size(); });
    for (const std::unique_ptr<Piece> &piece : m_pieces)
        if (piece->error)
            std::rethrow_exception(piece->error);
    for (const std::unique_ptr<Piece> &piece : m_pieces)
        into.append(std::move(*piece->leaves));
    m_pieces.clear();
    m_taken = m_done = 0;
}

void DecodedPieces::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_taken < m_pieces.size(); });
        if (m_stopping)
            return;
        decodeNext(lock);
    }
}

bool DecodedPieces::decodeNext(std::unique_lock<std::mutex> &lock) {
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

void DecodedPieces::decode(Piece &piece) {
    try {
        bool malformed = false;
        piece.leaves.emplace(m_decode(piece.bytes, malformed));
        if (malformed)
            m_malformed.store(true, std::memory_order_relaxed);
    } catch (...) {
        piece.error = std::current_exception();
        piece.leaves.reset();
    }
    std::string().swap(piece.bytes);
}

} // namespace text
