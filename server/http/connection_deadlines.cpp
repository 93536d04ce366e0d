#include "server/http/connection_deadlines.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace vserver {

ConnectionDeadlines::ConnectionDeadlines(std::chrono::milliseconds tick)
    : tick_(tick), watcher_([this] { run(); }) {}

ConnectionDeadlines::~ConnectionDeadlines() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watcher_.join();
}

void ConnectionDeadlines::watch(Clock *clock) {
    std::lock_guard lock(mutex_);
    clocks_.insert(clock);
}

void ConnectionDeadlines::forget(Clock *clock) {
    // Under the lock: the watcher never shuts a descriptor that was closed and reused meanwhile.
    std::lock_guard lock(mutex_);
    clocks_.erase(clock);
}

void ConnectionDeadlines::run() {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, tick_, [this] { return stopping_; })) {
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (Clock *clock : clocks_) {
            const std::int64_t deadline = clock->deadline_.load(std::memory_order_relaxed);
            if (deadline == 0)
                continue;
            const std::int64_t idle = clock->idle_.load(std::memory_order_relaxed);
            if (idle != 0) {
                // Looked at every tick, so that the cut comes one idle period after the socket
                // last moved (the peer took something, or the answer went on filling it), not
                // up to two.
                int unsent = 0;
                if (::ioctl(clock->fd_, SIOCOUTQ, &unsent) == 0 && unsent != clock->unsent_) {
                    clock->unsent_ = unsent;
                    // Only over the deadline read: a clock disarmed meanwhile stays disarmed.
                    std::int64_t seen = deadline;
                    if (deadline < now + idle)
                        clock->deadline_.compare_exchange_strong(seen, now + idle,
                                                                 std::memory_order_relaxed);
                    continue;
                }
            }
            if (deadline >= now)
                continue;
            if (idle != 0)
                clock->fired_.store(true, std::memory_order_relaxed);
            clock->disarm();
            ::shutdown(clock->fd_, SHUT_RDWR);
        }
    }
}

} // namespace vserver
