/*
 * Keeps the latest time per terminal in a map and lets a background thread hand the map to the
 * store in batches. seen() touches only the map; flush() swaps the map out under the mutex and
 * calls the store without it, so recording a request does not wait for a write.
 */
#include "server/protocol/terminal_activity.h"

#include <chrono>
#include <iostream>
#include <vector>

namespace vserver {

TerminalActivity::TerminalActivity(TerminalStore &store) : store_(store) {
    writer_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The predicate ends the wait at once on shutdown. The lock must be released before
            // flush(), which takes the same mutex.
            wake_.wait_for(lock, std::chrono::seconds(kFlushSeconds), [this] { return stopping_; });
            lock.unlock();
            flush();
            lock.lock();
        }
    });
}

TerminalActivity::~TerminalActivity() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    flush(); // what came after the writer's last round
}

void TerminalActivity::seen(const std::string &deviceId, std::time_t at) {
    std::lock_guard lock(mutex_);
    std::time_t &last = seen_[deviceId];
    if (at > last)
        last = at;
}

void TerminalActivity::flush() {
    std::unordered_map<std::string, std::time_t> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(seen_);
    }
    if (taken.empty())
        return;
    try {
        store_.noteTerminalsSeen({taken.begin(), taken.end()});
    } catch (const std::exception &e) {
        // Only a display of the platform depends on it: the next write brings it up to date.
        std::cerr << "voucher-server: could not note when terminals were seen: " << e.what()
                  << "\n";
        std::lock_guard lock(mutex_);
        // A time recorded during the failed write is kept: taken 100, seen again at 130, stays
        // 130.
        for (const auto &[id, at] : taken)
            seen_.try_emplace(id, at);
    }
}

} // namespace vserver
