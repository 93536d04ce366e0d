#include "platform/threads.h"

#include <atomic>
#include <thread>

namespace toolkit {

namespace {
std::atomic<int> live{0};
}

void startWorker(std::function<void()> work) {
    ++live;
    std::thread([work = std::move(work)] {
        work();
        --live;
    }).detach();
}

int runningWorkers() {
    return live.load();
}

} // namespace toolkit
