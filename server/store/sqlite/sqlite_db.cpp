#include "server/store/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

namespace vserver {

StoreFailure storeFailureOf(int code) {
    switch (code & 0xff) {
    case SQLITE_FULL:
        return StoreFailure::diskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreFailure::locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return StoreFailure::readOnly;
    case SQLITE_IOERR:
        return StoreFailure::ioError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreFailure::corrupt;
    case SQLITE_CANTOPEN:
        return StoreFailure::cannotOpen;
    default:
        return StoreFailure::other;
    }
}

namespace {

[[noreturn]] void fail(sqlite3 *db, const std::string &what) {
    if (!db)
        throw StoreError(StoreFailure::other, what + ": out of memory");
    throw StoreError(storeFailureOf(sqlite3_extended_errcode(db)),
                     what + ": " + sqlite3_errmsg(db));
}

} // namespace

Statement &Statement::bind(int index, std::string_view text) {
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
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

namespace {

// Process-wide settings, before SQLite's first use. Debian's library keeps memory statistics,
// which puts one global mutex around every allocation of every connection; lookaside gives
// each connection small allocations of its own.
void configureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 1200, 128);
    });
}

} // namespace

Database::Database(const std::string &path, bool create) {
    configureSqlite();
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const StoreFailure failure =
            db_ ? storeFailureOf(sqlite3_extended_errcode(db_)) : StoreFailure::other;
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError(failure, "open " + path + ": " + message);
    }
    // Operator commands write from another process: wait for them, but answer a lock held
    // for longer as a failure well inside the terminal's ten-second bound.
    setLockWait(kLockWait);
    exec("PRAGMA journal_mode=WAL");
    // Once checkpointed, a WAL that a burst made large is cut back rather than kept.
    exec("PRAGMA journal_size_limit=4194304");
    // Every commit reaches the disk before the answer that reports it is sent.
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
}

Database::~Database() {
    for (auto &[sql, statement] : statements_)
        sqlite3_finalize(statement.stmt_);
    sqlite3_close(db_);
}

void Database::exec(const char *sql) {
    char *error = nullptr;
    if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error); rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StoreError(storeFailureOf(rc), message);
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
    it->second.reset();
    return it->second;
}

void Database::onWalCommit(std::function<void(int frames)> hook) {
    walHook_ = std::move(hook);
    // Replaces SQLite's automatic checkpoint, which would run inside the committing
    // transaction's COMMIT.
    sqlite3_wal_hook(
        db_,
        [](void *self, sqlite3 *, const char *, int frames) {
            static_cast<Database *>(self)->walHook_(frames);
            return SQLITE_OK;
        },
        this);
}

void Database::setLockWait(std::chrono::milliseconds wait) {
    sqlite3_busy_timeout(db_, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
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
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const StoreError &) {
            // A failed statement may already have ended the transaction.
        }
    }
}

void Transaction::commit() {
    // A statement left on a row keeps a read open past COMMIT, and with it the automatic
    // checkpoint fails silently: the WAL would grow without end.
    db_.resetStatements();
    db_.exec("COMMIT");
    done_ = true;
}

} // namespace vserver
