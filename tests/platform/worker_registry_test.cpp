// The controller's worker registry: it knows when its workers have ended, and waiting for
// them on the main thread does not leave a worker stuck in its hand-over.

#include "platform/threads.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

TEST(WorkerRegistry, CountsItsWorkersAndWaitsForThemWhileTheyHandOver) {
    int argc = 1;
    char name[] = "worker_registry_test";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);
    QObject mainThreadObject;
    platform::WorkerRegistry workers;
    EXPECT_TRUE(workers.allDone());

    // A worker that has not ended is counted, and a bounded wait gives up on it.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    workers.start([gate] { gate.wait(); });
    EXPECT_EQ(workers.running(), 1);
    EXPECT_FALSE(workers.waitForAll(&mainThreadObject, std::chrono::milliseconds(20)));
    go.set_value();

    // Workers that hand over to the waiting thread get their turn during the wait.
    std::atomic<int> applied{0};
    for (int i = 0; i < 8; ++i)
        workers.start([&] { platform::handOver(&mainThreadObject, [&] { ++applied; }); });
    EXPECT_TRUE(workers.waitForAll(&mainThreadObject, std::chrono::seconds(60)));
    EXPECT_TRUE(workers.allDone());
    EXPECT_EQ(applied.load(), 8);
}

} // namespace
