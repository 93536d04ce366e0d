/*
 * Hands out database connections under one mutex: acquire takes the most recently returned idle
 * one, else opens one while the count is below the limit, else waits for giveBack, which a Lease
 * calls when it ends. open_ counts idle, leased and still-opening connections, so a path that
 * drops one must also lower it. Connections are opened and dropped with the mutex released, so a
 * slow server does not hold up other threads.
 */
#include "server/store/postgres/pg_pool.h"

#include "server/store/store_error.h"

namespace vserver::pg {

ConnectionPool::ConnectionPool(std::string location, int size,
                               std::chrono::milliseconds waitForFree)
    : location_(std::move(location)), size_(size < 1 ? 1 : size), waitForFree_(waitForFree) {}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(mutex_);
    const auto giveUp = std::chrono::steady_clock::now() + waitForFree_;
    while (true) {
        while (!idle_.empty()) {
            std::unique_ptr<Connection> connection = std::move(idle_.back());
            idle_.pop_back();
            if (connection->usable())
                return Lease(*this, std::move(connection));
            --open_; // closed by the server while idle: replaced below
            lock.unlock();
            connection.reset();
            lock.lock();
        }
        if (open_ < size_) {
            // The slot is taken before unlocking, so two threads cannot both open the last one; a
            // failed open gives it back and wakes a waiter.
            ++open_;
            lock.unlock();
            try {
                return Lease(*this, std::make_unique<Connection>(location_));
            } catch (...) {
                lock.lock();
                --open_;
                freed_.notify_one();
                throw;
            }
        }
        // The deadline is fixed once, so repeated wakeups do not extend the wait. A timeout that
        // finds a connection or slot free goes round again instead of failing.
        if (freed_.wait_until(lock, giveUp) == std::cv_status::timeout && idle_.empty() &&
            open_ >= size_)
            throw StoreError(StoreFailure::locked,
                             "all " + std::to_string(size_) + " database connections stayed busy");
    }
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> connection) {
    if (!connection)
        return;
    // A connection left inside a transaction or broken is never handed out again.
    const bool keep = connection->usable();
    if (!keep)
        connection.reset();
    std::lock_guard lock(mutex_);
    if (keep)
        idle_.push_back(std::move(connection));
    else
        --open_;
    freed_.notify_one();
}

bool isConnectionLost(const std::exception &error) {
    const auto *store = dynamic_cast<const StoreError *>(&error);
    return store && store->failure() == StoreFailure::connectionLost;
}

} // namespace vserver::pg
