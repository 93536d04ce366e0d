#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>

namespace toolkit {

// Runs `work` on a new detached thread of its own.
void startWorker(std::function<void()> work);

// How many workers have not ended yet (tests wait for none before tearing down).
int runningWorkers();

// The hand-over: runs `step` on the thread of `controller` (the main thread) and waits
// until it has finished. Called on the main thread itself it simply runs `step`.
template <class F> void handOver(QObject *controller, F &&step) {
    if (QThread::currentThread() == controller->thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(controller, std::forward<F>(step), Qt::BlockingQueuedConnection);
}

} // namespace toolkit
