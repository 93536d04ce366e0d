#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vserver {

// Closes connections that take too long to send a request. Each open connection has a clock
// that is armed while a request is awaited and disarmed once it has arrived; a watcher thread
// shuts the socket of every connection past its deadline, which makes the HTTP library close
// it as if the peer had gone.
class ConnectionDeadlines final {
public:
    class Clock {
    public:
        explicit Clock(int fd) : fd_(fd) {}
        void arm(std::chrono::steady_clock::time_point deadline) {
            deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
        }
        void disarm() { deadline_.store(0, std::memory_order_relaxed); }

    private:
        friend class ConnectionDeadlines;
        int fd_;
        std::atomic<std::int64_t> deadline_{0};
    };

    explicit ConnectionDeadlines(std::chrono::milliseconds tick = std::chrono::milliseconds(100));
    ~ConnectionDeadlines();
    ConnectionDeadlines(const ConnectionDeadlines &) = delete;
    ConnectionDeadlines &operator=(const ConnectionDeadlines &) = delete;

    // A clock for a newly opened connection; forget() it before its socket is closed.
    void watch(Clock *clock);
    void forget(Clock *clock);

private:
    void run();

    std::chrono::milliseconds tick_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::unordered_set<Clock *> clocks_;
    std::thread watcher_;
};

} // namespace vserver
