#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vserver {

// Closes connections that take too long to send a request, or to take a streamed answer. Each
// open connection has a clock that is armed while a request is awaited and disarmed once it
// has arrived; a watcher thread shuts the socket of every connection past its deadline, which
// makes the HTTP library close it as if the peer had gone. While an answer is streamed the
// clock watches the peer's reading instead: it is cut only once the peer has taken nothing
// from the socket for a whole idle period, however long the answer takes in all.
class ConnectionDeadlines final {
public:
    class Clock {
    public:
        explicit Clock(int fd) : fd_(fd) {}
        void arm(std::chrono::steady_clock::time_point deadline) {
            idle_.store(0, std::memory_order_relaxed);
            fired_.store(false, std::memory_order_relaxed);
            deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
        }
        // Streaming: cut after `idle` in which the peer took nothing; progress() says the
        // answer moved on (more of it was handed to the library).
        void armIdle(std::chrono::milliseconds idle) {
            idle_.store(std::chrono::steady_clock::duration(idle).count(),
                        std::memory_order_relaxed);
            fired_.store(false, std::memory_order_relaxed);
            progress();
        }
        void progress() {
            const auto idle = idle_.load(std::memory_order_relaxed);
            if (idle != 0)
                deadline_.store(std::chrono::steady_clock::now().time_since_epoch().count() + idle,
                                std::memory_order_relaxed);
        }
        void disarm() {
            idle_.store(0, std::memory_order_relaxed);
            deadline_.store(0, std::memory_order_relaxed);
        }
        // The watcher cut the connection while an answer was streamed.
        bool cutWhileStreaming() const { return fired_.load(std::memory_order_relaxed); }

    private:
        friend class ConnectionDeadlines;
        int fd_;
        std::atomic<std::int64_t> deadline_{0};
        std::atomic<std::int64_t> idle_{0}; // nonzero while streaming
        std::atomic<bool> fired_{false};
        int unsent_ = -1; // the socket's unsent bytes when last looked at (watcher only)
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
