#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// The worker threads of one owner (the controller). Each runs detached on a thread of its
// own; the registry counts them, so the owner can tell when all have ended and wait for them.
// The count lives as long as the last thread, so a registry may go before its threads do.
class WorkerRegistry {
public:
    WorkerRegistry();
    WorkerRegistry(const WorkerRegistry &) = delete;
    WorkerRegistry &operator=(const WorkerRegistry &) = delete;

    void start(std::function<void()> work);
    int running() const;
    bool allDone() const { return running() == 0; }

    // Waits up to `bound` for every worker to end; meanwhile it runs the hand-overs they
    // queue for `receiver`, so a worker waiting in one is not left waiting. Call it on the
    // thread of `receiver`.
    bool waitForAll(QObject *receiver, std::chrono::milliseconds bound);

    // The owner is going without waiting (the program closes): from now on the workers hand
    // nothing over, and end once their requests return.
    void abandon();
    bool abandoned() const;

private:
    struct Count;
    std::shared_ptr<Count> count;
};

// The hand-over: runs `step` on the thread of `controller` (the main thread) and waits
// until it has finished. Called on the main thread itself it simply runs `step`.
template <class F> void handOver(QObject *controller, F &&step) {
    if (QThread::currentThread() == controller->thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(controller, std::forward<F>(step), Qt::BlockingQueuedConnection);
}

} // namespace platform
