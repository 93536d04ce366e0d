#pragma once

#include "server/store/postgres/pg_connection.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vserver::pg {

// At most `size` connections to one PostgreSQL server, opened when first needed and kept for
// reuse. A connection found broken is dropped and a new one opened in its place, so the pool
// comes back by itself once the server does.
class ConnectionPool final {
public:
    ConnectionPool(std::string location, int size,
                   std::chrono::milliseconds waitForFree = std::chrono::seconds(5));
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    class Lease final {
    public:
        Lease(ConnectionPool &pool, std::unique_ptr<Connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        ~Lease() { pool_.giveBack(std::move(connection_)); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Connection &operator*() { return *connection_; }
        Connection *operator->() { return connection_.get(); }

    private:
        ConnectionPool &pool_;
        std::unique_ptr<Connection> connection_;
    };

    // A usable connection; waits while all are busy, and throws StoreError when none frees
    // up in time or a new one cannot be opened.
    Lease acquire();

    // Runs `work` on a connection; a read that met a connection lost while it lay idle is
    // tried once more on a fresh one. Writes must not be repeated: their outcome is unknown.
    template <typename Work> auto read(Work &&work) -> decltype(work(std::declval<Connection &>()));

    int size() const { return size_; }

private:
    void giveBack(std::unique_ptr<Connection> connection);

    const std::string location_;
    const int size_;
    const std::chrono::milliseconds waitForFree_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0; // idle and leased
};

bool isConnectionLost(const std::exception &error);

template <typename Work>
auto ConnectionPool::read(Work &&work) -> decltype(work(std::declval<Connection &>())) {
    for (int attempt = 0;; ++attempt) {
        try {
            auto connection = acquire();
            return work(*connection);
        } catch (const std::exception &error) {
            if (attempt > 0 || !isConnectionLost(error))
                throw;
        }
    }
}

} // namespace vserver::pg
