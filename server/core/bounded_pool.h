#pragma once

#include <array>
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

// A few threads and three bounded queues for slow work: a free thread takes the first lane's
// oldest job, else the second's, else the third's, so a job of an earlier lane never waits
// behind a later lane's, and a full lane leaves the others free. A job is told whether it runs
// (true) or is dropped when the pool stops (false), so whoever waits on it is always answered.
class BoundedPool final {
public:
    using Job = std::function<void(bool run)>;
    enum class Lane { first, second, third };
    static constexpr std::size_t kLanes = 3;

    // The same capacity for every lane.
    BoundedPool(unsigned threads, std::size_t capacity);
    BoundedPool(unsigned threads, std::array<std::size_t, kLanes> capacities);
    // Lets the running jobs finish and drops the queued ones.
    ~BoundedPool();
    BoundedPool(const BoundedPool &) = delete;
    BoundedPool &operator=(const BoundedPool &) = delete;

    // False, and the job untouched, when its lane is full or the pool stopping.
    bool trySubmit(Job &job, Lane lane = Lane::first);
    // Drops the queued jobs at once (each told so) and takes no more; the running ones end on
    // their own, and the destructor waits for them.
    void stop();

private:
    void work();

    std::array<std::size_t, kLanes> capacities_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::array<std::deque<Job>, kLanes> lanes_;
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
    // Drops every waiting job at once (each told so) and takes no more.
    void stop();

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
