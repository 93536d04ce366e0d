#pragma once

#include "server/store/store_error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace vserver {

// The reason of an SQLite result code, for a StoreError.
StoreFailure storeFailureOf(int sqliteCode);

// A prepared statement owned by its connection; reset before every use.
class Statement final {
public:
    explicit Statement(sqlite3_stmt *stmt) : stmt_(stmt) {}

    Statement &bind(int index, std::string_view text);
    Statement &bind(int index, std::int64_t value);
    Statement &bindNull(int index);

    // Steps once; false when the statement has no (more) rows.
    bool step();
    // Steps to completion, for statements that return no rows.
    void run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    friend class Database;
    void reset();
    sqlite3_stmt *stmt_;
};

// One SQLite connection in WAL mode with full synchronous commits. Failures throw
// StoreError with the reason SQLite gives.
class Database final {
public:
    // How long a statement waits for a lock another process holds before it fails.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    // Fails unless the file exists, or `create` is set.
    Database(const std::string &path, bool create);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void exec(const char *sql);
    // Statements are prepared once per connection and reused.
    Statement &prepare(const char *sql);
    // Ends every statement's pending read, so the connection holds no snapshot.
    void resetStatements();
    void setLockWait(std::chrono::milliseconds wait);
    // Called after each commit with the frames now in the WAL, instead of SQLite's automatic
    // checkpoint: the store checkpoints on a thread of its own.
    void onWalCommit(std::function<void(int frames)> hook);
    std::int64_t lastInsertId() const;
    int changes() const;

private:
    sqlite3 *db_ = nullptr;
    std::function<void(int)> walHook_;
    std::unordered_map<const char *, Statement> statements_;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless committed.
class Transaction final {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &db_;
    bool done_ = false;
};

} // namespace vserver
