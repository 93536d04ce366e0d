#include "server/core/bounded_pool.h"

#include <algorithm>
#include <iterator>

namespace vserver {

BoundedPool::BoundedPool(unsigned threads, std::size_t capacity)
    : BoundedPool(threads, {capacity, capacity, capacity}) {}

BoundedPool::BoundedPool(unsigned threads, std::array<std::size_t, kLanes> capacities)
    : capacities_(capacities) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        threads_.emplace_back([this] { work(); });
}

BoundedPool::~BoundedPool() {
    stop();
    for (std::thread &t : threads_)
        t.join();
}

void BoundedPool::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto &lane : lanes_) {
            dropped.insert(dropped.end(), std::make_move_iterator(lane.begin()),
                           std::make_move_iterator(lane.end()));
            lane.clear();
        }
    }
    ready_.notify_all();
    for (Job &job : dropped)
        job(false);
}

bool BoundedPool::trySubmit(Job &job, Lane lane) {
    {
        std::lock_guard lock(mutex_);
        const auto index = static_cast<std::size_t>(lane);
        auto &queue = lanes_[index];
        if (stopping_ || queue.size() >= capacities_[index])
            return false;
        queue.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void BoundedPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            const auto waiting = [this] {
                return std::find_if(lanes_.begin(), lanes_.end(),
                                    [](const auto &lane) { return !lane.empty(); });
            };
            ready_.wait(lock, [&] { return stopping_ || waiting() != lanes_.end(); });
            const auto queue = waiting();
            if (stopping_ || queue == lanes_.end())
                return;
            job = std::move(queue->front());
            queue->pop_front();
        }
        job(true);
    }
}

DelayedJobs::DelayedJobs() : thread_([this] { run(); }) {}

DelayedJobs::~DelayedJobs() {
    stop();
    thread_.join();
}

void DelayedJobs::stop() {
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(entries_);
    }
    changed_.notify_all();
    for (Entry &e : dropped)
        e.job(false);
}

void DelayedJobs::after(std::chrono::milliseconds delay, Job job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            entries_.push_back({std::chrono::steady_clock::now() + delay, next_++, std::move(job)});
            std::push_heap(entries_.begin(), entries_.end(), later);
            job = nullptr;
        }
    }
    if (job)
        job(false);
    else
        changed_.notify_one();
}

void DelayedJobs::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (entries_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = entries_.front().due;
        if (changed_.wait_until(lock, due) != std::cv_status::timeout &&
            std::chrono::steady_clock::now() < due)
            continue;
        if (stopping_ || entries_.empty() ||
            entries_.front().due > std::chrono::steady_clock::now())
            continue;
        std::pop_heap(entries_.begin(), entries_.end(), later);
        Job job = std::move(entries_.back().job);
        entries_.pop_back();
        lock.unlock();
        job(true);
        lock.lock();
    }
}

} // namespace vserver
