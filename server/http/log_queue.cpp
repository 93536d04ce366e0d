/*
 * Moves log lines from many callers to one descriptor through a single detached writer thread.
 * push() appends under the mutex and wakes the writer, which takes a batch, releases the mutex and
 * writes. The destructor raises a stop flag and waits a bounded time for the queue to empty. The
 * state sits in a shared block because the writer can outlive the queue object.
 */
#include "server/http/log_queue.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vserver {

// The mutex guards everything here except fd and capacity, which are set before the thread starts
// and not changed afterwards.
struct LogQueue::Shared {
    int fd;
    std::size_t capacity;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::string> lines;
    std::size_t droppedTotal = 0;
    std::size_t droppedUnreported = 0;
    bool writing = false;
    bool stopping = false;

    void writeAll(const std::string &text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            // write() may accept only part of the text, so the loop resumes at the first unwritten
            // byte.
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // the output is gone: the lines are lost, the server goes on
            done += static_cast<std::size_t>(n);
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // Pending lines still satisfy this after stopping is set, so the writer empties the
            // queue before it returns.
            wake.wait(lock, [&] { return stopping || !lines.empty() || droppedUnreported; });
            if (lines.empty() && !droppedUnreported) {
                drained.notify_all();
                if (stopping)
                    return;
                continue;
            }
            std::string text;
            // Size is tested before appending, so a batch can pass 256 KiB by one line; the rest
            // waits for the next round.
            while (!lines.empty() && text.size() < 256 * 1024) {
                text += lines.front();
                text += '\n';
                lines.pop_front();
            }
            if (droppedUnreported) {
                text +=
                    std::to_string(droppedUnreported) + " log lines dropped: the log was full\n";
                droppedUnreported = 0;
            }
            // Set before unlocking: the queue may already be empty while its last batch is
            // unwritten, and the destructor must not take that for finished.
            writing = true;
            lock.unlock();
            writeAll(text);
            lock.lock();
            writing = false;
        }
    }
};

LogQueue::LogQueue(int fd, std::size_t capacity) : shared_(std::make_shared<Shared>()) {
    shared_->fd = fd;
    shared_->capacity = capacity;
    // The thread keeps the shared state alive: it may still be blocked in write() on an
    // output nobody reads when this object goes.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

LogQueue::~LogQueue() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // Waiting releases the mutex, which the writer needs to make progress; after 500 ms the
    // destructor gives up.
    shared_->drained.wait_for(lock, std::chrono::milliseconds(500), [&] {
        return shared_->lines.empty() && !shared_->droppedUnreported && !shared_->writing;
    });
}

void LogQueue::push(std::string line) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->lines.size() >= shared_->capacity) {
            // The total only grows, while the unreported count returns to zero once it is put into
            // a batch.
            ++shared_->droppedTotal;
            ++shared_->droppedUnreported;
            return;
        }
        shared_->lines.push_back(std::move(line));
    }
    shared_->wake.notify_one();
}

std::size_t LogQueue::dropped() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->droppedTotal;
}

} // namespace vserver
