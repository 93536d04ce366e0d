/*
 * Wraps the SQLite C interface and turns its errors into DatabaseError. A Database owns one
 * connection and the statements prepared on it, which are kept for reuse; callers prepare, bind,
 * then step or run, and read columns while on a row. Preparing the same SQL again hands back the
 * same Statement, reset, so two uses of it cannot overlap on one connection. The connection is
 * opened without SQLite's own mutex, so one thread at a time may use it.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

namespace vserver {

namespace {

[[noreturn]] void fail(sqlite3 *db, const char *what) {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

} // namespace

Statement &Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before step(). The length
    // is passed because a view need not end in a null byte.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        fail(sqlite3_db_handle(stmt_), "bind");
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        fail(sqlite3_db_handle(stmt_), "bind");
    return *this;
}

Statement &Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        fail(sqlite3_db_handle(stmt_), "bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(sqlite3_db_handle(stmt_), "step");
}

void Statement::run() {
    // Any rows are discarded; stepping to the end is what completes the statement.
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
    // The text is fetched before its size, since fetching may convert the value and change its
    // length. NULL comes back as an empty string; isNull tells the two apart.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the old bindings; cleared, a parameter left unbound is NULL rather than
    // the last caller's value.
    sqlite3_clear_bindings(stmt_);
}

Database::Database(const std::string &path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle that must be closed, and the message is copied
        // first because it belongs to that handle.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw DatabaseError("open " + path + ": " + message);
    }
    // Operator commands write from another process: wait for them instead of failing.
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    // Every commit reaches the disk before the answer that reports it is sent.
    exec("PRAGMA synchronous=FULL");
    // SQLite keeps this setting per connection, so it is repeated at each open.
    exec("PRAGMA foreign_keys=ON");
}

Database::~Database() {
    // Statements go first: sqlite3_close refuses to close a connection that still has some.
    for (auto &[sql, statement] : statements_)
        sqlite3_finalize(statement.stmt_);
    sqlite3_close(db_);
}

void Database::exec(const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

Statement &Database::prepare(const char *sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK)
            fail(db_, "prepare");
        it = statements_.emplace(sql, Statement(stmt)).first;
    }
    // Also needed for a cached statement, which its last user may have left in the middle of its
    // rows.
    it->second.reset();
    return it->second;
}

void Database::resetStatements() {
    for (auto &[sql, statement] : statements_)
        sqlite3_reset(statement.stmt_);
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Database &db) : db_(db) {
    // Takes the write lock at once, so waiting for another writer happens here and not halfway,
    // when a read turns into a write.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const DatabaseError &) {
            // A failed statement may already have ended the transaction.
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only after success: if COMMIT throws, the destructor still rolls back.
    done_ = true;
}

} // namespace vserver
