/*
 * Spreads a batch's index range over one queue per thread. tell queues slice i with teller i, and
 * run takes slices off in order and calls them with the mutex released, so new ones can be queued
 * meanwhile.
 */
#include "server/store/sqlite/answer_tellers.h"

#include <algorithm>
#include <memory>

namespace vserver {

AnswerTellers::AnswerTellers(unsigned threads) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        auto teller = std::make_unique<Teller>();
        // The thread keeps this reference; moving the unique_ptr into the vector leaves the Teller
        // where it is.
        Teller &t = *teller;
        teller->thread = std::thread([&t] { run(t); });
        tellers_.push_back(std::move(teller));
    }
}

AnswerTellers::~AnswerTellers() {
    for (auto &t : tellers_) {
        {
            std::lock_guard lock(t->mutex);
            t->stopping = true;
        }
        t->wanted.notify_one();
    }
    for (auto &t : tellers_)
        t->thread.join();
}

void AnswerTellers::tell(std::size_t count, const Part &part, std::size_t minSlice) {
    if (count == 0)
        return;
    // With 4 tellers and a minSlice of 16, 100 answers give 6, cut to 4 slices; 10 give 0, raised
    // to 1.
    const std::size_t slices =
        std::clamp<std::size_t>(count / std::max<std::size_t>(1, minSlice), 1, tellers_.size());
    for (std::size_t i = 0; i < slices; ++i) {
        Teller &t = *tellers_[i];
        // Neighbouring slices share a bound, so no index is lost: 10 in 3 slices gives 0-3, 3-6,
        // 6-10.
        const std::size_t begin = count * i / slices, end = count * (i + 1) / slices;
        try {
            std::lock_guard lock(t.mutex);
            t.slices.push_back({part, begin, end});
        } catch (...) {
            // No memory to hand the slice over: it is told here, and still only once.
            part(begin, end);
            continue;
        }
        t.wanted.notify_one();
    }
}

void AnswerTellers::run(Teller &t) {
    std::unique_lock lock(t.mutex);
    while (true) {
        t.wanted.wait(lock, [&] { return t.stopping || !t.slices.empty(); });
        if (t.slices.empty())
            return; // stopping, with everything told
        Slice slice = std::move(t.slices.front());
        t.slices.pop_front();
        lock.unlock();
        slice.part(slice.begin, slice.end);
        slice.part = nullptr; // what it holds goes before the next wait
        lock.lock();
    }
}

} // namespace vserver
