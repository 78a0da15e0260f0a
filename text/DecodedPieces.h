#pragma once

// The pieces of a long text decoded on other threads at once, each apart from the others: a piece
// begins where a unit begins whatever came before it, so its decoding needs nothing of the piece
// before. Their leaves join in order once every piece is in. A paste or a file of tens of
// megabytes is decoded beside the thread that reads it while its bytes still arrive.

#include "LeafBuilder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace text {

class DecodedPieces {
public:
    // A piece's bytes to leaves, whole: they end where a unit ends. Sets malformed when a byte
    // could not be read; called on any thread, for one piece at a time or several at once.
    using Decode = std::function<LeafBuilder(std::string_view bytes, bool &malformed)>;

    // Up to threads threads, started with the first piece; with none, or none that would start,
    // the caller decodes every piece as it adds it.
    DecodedPieces(Decode decode, unsigned threads);
    // Stops the threads once their pieces are done; what they decoded is let go.
    ~DecodedPieces();
    DecodedPieces(const DecodedPieces &) = delete;
    DecodedPieces &operator=(const DecodedPieces &) = delete;

    // The threads for the pieces of a long text on this machine: one core stays for the thread
    // that reads them and the program that sends them.
    static unsigned threadsWanted();
    // The cores the program may run on, as the program finds them. Standard C++ knows only the
    // machine's (std::thread::hardware_concurrency), which counts the cores that taskset or a
    // container's cpuset leaves the program none of; that many threads on two cores made a paste
    // a quarter slower. Nothing, or 0, keeps the machine's.
    static void setUsableCores(unsigned cores);

    // A piece that begins and ends where units do. While a few pieces already wait for a thread,
    // the caller decodes one itself, so the bytes held stay few.
    void add(std::string bytes);
    // Whether a piece decoded so far held a byte that was not part of a well-formed sequence.
    bool malformed() const { return m_malformed.load(std::memory_order_relaxed); }
    // Decodes what no thread has taken, waits for the rest, and appends every piece's leaves to
    // into in order. Throws std::bad_alloc when a piece ran out of memory.
    void joinInto(LeafBuilder &into);

private:
    struct Piece {
        std::string bytes;
        std::optional<LeafBuilder> leaves;
        std::exception_ptr error;
    };

    void startThreads();
    void work();
    // Decodes the first piece no thread has taken; false when there is none. Called locked.
    bool decodeNext(std::unique_lock<std::mutex> &lock);
    void decode(Piece &piece);

    const Decode m_decode;
    const unsigned m_threadsWanted;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // In the text's order; a unique_ptr each, so that a piece stays where it is while decoded.
    std::deque<std::unique_ptr<Piece>> m_pieces;
    std::size_t m_taken = 0;
    std::size_t m_done = 0;
    bool m_stopping = false;
    std::atomic<bool> m_malformed{false};
    std::vector<std::thread> m_threads;
};

} // namespace text
