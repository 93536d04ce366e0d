/*
 * Counts detached worker threads in a block shared by the registry and its threads. The count
 * rises in start and falls when the work returns; running and waitForAll read it under the same
 * mutex. Abandoning only sets a flag, which the work itself has to ask for.
 */
#include "platform/threads.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

struct WorkerRegistry::Count {
    mutable std::mutex mutex;
    std::condition_variable ended;
    int live = 0;
    std::atomic<bool> abandoned{false};
};

WorkerRegistry::WorkerRegistry() : count(std::make_shared<Count>()) {}

void WorkerRegistry::start(std::function<void()> work) {
    {
        std::lock_guard lock(count->mutex);
        // Counted before the thread exists, so a wait begun right after start cannot find zero and
        // return early.
        ++count->live;
    }
    std::thread([count = count, work = std::move(work)] {
        work();
        std::lock_guard lock(count->mutex);
        --count->live;
        count->ended.notify_all();
    }).detach();
}

void WorkerRegistry::abandon() {
    count->abandoned = true;
}

bool WorkerRegistry::abandoned() const {
    return count->abandoned;
}

int WorkerRegistry::running() const {
    std::lock_guard lock(count->mutex);
    return count->live;
}

bool WorkerRegistry::waitForAll(QObject *receiver, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Done before the lock is taken: a delivered step may call running() or start(), which
        // lock the same mutex.
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
        std::unique_lock lock(count->mutex);
        if (count->live == 0)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Short waits: a worker may queue a hand-over at any time.
        count->ended.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                        deadline - now, std::chrono::milliseconds(10)));
    }
}

} // namespace platform
