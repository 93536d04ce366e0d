#pragma once

#include "server/store/sqlite/sqlite_db.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vserver {

// Connections are kept for reuse; a pool grows to the number of threads that use it at once.
class SqliteConnectionPool final {
public:
    // `walHook` is told the WAL's frames after each commit of any of the pool's connections.
    SqliteConnectionPool(std::string path, bool createFirst, std::function<void(int)> walHook)
        : path_(std::move(path)), create_(createFirst), walHook_(std::move(walHook)) {}

    class Lease final {
    public:
        Lease(SqliteConnectionPool &pool, std::unique_ptr<Database> db)
            : pool_(pool), db_(std::move(db)) {}
        ~Lease() { pool_.release(std::move(db_)); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Database &operator*() { return *db_; }
        Database *operator->() { return db_.get(); }

    private:
        SqliteConnectionPool &pool_;
        std::unique_ptr<Database> db_;
    };

    Lease acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto db = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(db));
            }
        }
        // Only the store's first connection may create the file: one opened later finds it
        // or fails, rather than serving a new empty database in place of a removed one.
        const bool create = create_.exchange(false);
        auto db = std::make_unique<Database>(path_, create);
        db->onWalCommit(walHook_);
        return Lease(*this, std::move(db));
    }

private:
    void release(std::unique_ptr<Database> db) {
        // An idle connection must not hold a read snapshot: it would keep the WAL growing.
        db->resetStatements();
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }

    std::string path_;
    std::atomic<bool> create_;
    std::function<void(int)> walHook_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Database>> idle_;
};

} // namespace vserver
