#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vserver {

// A few threads that tell the callers of a committed batch their answers, each a slice of
// them, while the committer goes on with the next batch. Telling one caller wakes its
// connection's thread, which costs tens of microseconds on a busy machine: on one thread, a
// batch of hundreds would hold the next commit back by milliseconds.
class AnswerTellers final {
public:
    // Telling `part(begin, end)` for the indices in [begin, end).
    using Part = std::function<void(std::size_t begin, std::size_t end)>;

    explicit AnswerTellers(unsigned threads);
    // Every slice handed over is told before the threads end.
    ~AnswerTellers();
    AnswerTellers(const AnswerTellers &) = delete;
    AnswerTellers &operator=(const AnswerTellers &) = delete;

    // Splits [0, count) into slices of at least `minSlice`, one per thread at most, and returns
    // at once (a slice that cannot be handed over is told on the caller's thread). `part`
    // must not throw.
    void tell(std::size_t count, const Part &part, std::size_t minSlice = 16);

private:
    struct Slice {
        Part part;
        std::size_t begin, end;
    };
    struct Teller {
        std::mutex mutex;
        std::condition_variable wanted;
        std::deque<Slice> slices;
        bool stopping = false;
        std::thread thread;
    };
    static void run(Teller &teller);

    std::vector<std::unique_ptr<Teller>> tellers_;
};

} // namespace vserver
