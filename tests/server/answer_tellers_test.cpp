#include "server/store/sqlite/answer_tellers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

using namespace vserver;

namespace {

// Every caller of a batch is told exactly once, however the batch is sliced, and all of them
// before the tellers are gone.
TEST(AnswerTellers, TellsEachIndexOnceBeforeTheyEnd) {
    struct Case {
        unsigned threads;
        std::size_t count, minSlice;
    };
    const Case cases[] = {
        {1, 0, 16},  {1, 1, 16},  {4, 1, 16},   {4, 15, 16},  {4, 16, 16},
        {4, 17, 16}, {4, 63, 16}, {3, 256, 16}, {4, 1000, 1}, {2, 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " callers");
        auto told = std::make_shared<std::vector<std::atomic<int>>>(c.count);
        {
            AnswerTellers tellers(c.threads);
            // Several batches in a row, as the committer hands them over.
            for (int batch = 0; batch < 3; ++batch)
                tellers.tell(
                    c.count,
                    [told](std::size_t begin, std::size_t end) {
                        for (std::size_t i = begin; i < end; ++i)
                            ++(*told)[i];
                    },
                    c.minSlice);
        }
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ((*told)[i].load(), 3) << "index " << i;
    }
}

// A large batch is told on several threads at once: a caller that blocks its slice does not
// hold back the callers of the other slices.
TEST(AnswerTellers, SlicesOfOneBatchAreToldBesideEachOther) {
    constexpr std::size_t kCallers = 64;
    std::atomic<bool> release{false};
    std::atomic<std::size_t> toldOthers{0};
    AnswerTellers tellers(4);
    tellers.tell(
        kCallers,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (i == 0)
                    while (!release)
                        std::this_thread::yield();
                else
                    ++toldOthers;
            }
        },
        16);
    // The first slice waits; the other three (48 callers) are told meanwhile.
    for (int spins = 0; toldOthers < 48 && spins < 100000; ++spins)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_GE(toldOthers.load(), 48u);
    release = true;
}

} // namespace
