#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vserver {

// A few threads and two bounded queues for slow work: jobs of the first lane run before any
// of the second, and a full second lane leaves the first one free. A job is told whether it
// runs (true) or is dropped when the pool stops (false), so whoever waits on it is always
// answered.
class BoundedPool final {
public:
    using Job = std::function<void(bool run)>;
    enum class Lane { first, second };

    BoundedPool(unsigned threads, std::size_t capacity);
    // Lets the running jobs finish and drops the queued ones.
    ~BoundedPool();
    BoundedPool(const BoundedPool &) = delete;
    BoundedPool &operator=(const BoundedPool &) = delete;

    // False, and the job untouched, when its lane is full or the pool stopping.
    bool trySubmit(Job &job, Lane lane = Lane::first);

private:
    void work();

    std::size_t capacity_; // of each lane
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> first_, second_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs jobs after a delay on one timer thread; dropped jobs (at the end) are told so.
class DelayedJobs final {
public:
    using Job = std::function<void(bool run)>;
    DelayedJobs();
    ~DelayedJobs();
    DelayedJobs(const DelayedJobs &) = delete;
    DelayedJobs &operator=(const DelayedJobs &) = delete;

    void after(std::chrono::milliseconds delay, Job job);

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        Job job;
    };
    static bool later(const Entry &a, const Entry &b) {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_; // a heap, earliest due first
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vserver
