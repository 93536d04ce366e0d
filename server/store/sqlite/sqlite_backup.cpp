/*
 * Copies a SQLite database, which may be in use, into a new file through SQLite's backup
 * interface. The copy grows under a ".partial" name and takes its final name only once it is
 * complete and synced, so an interrupted run leaves nothing at the destination that looks like a
 * backup.
 */
#include "server/store/sqlite/sqlite_backup.h"

#include "server/store/sqlite/sqlite_db.h"
#include "server/store/store_error.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace vserver {

namespace {

struct Closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

Connection open(const std::string &path, int flags) {
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the check, because SQLite can hand back a handle even when opening fails, and
    // it must still be closed.
    Connection connection(db);
    if (rc != SQLITE_OK)
        throw StoreError(storeFailureOf(rc),
                         "open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    // Waits for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db, static_cast<int>(Database::kLockWait.count()));
    return connection;
}

void syncFile(const std::string &path) {
    // Read-only access is enough for fsync and also lets a directory be opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw StoreError(StoreFailure::ioError, "sync " + path + ": " + reason);
    }
    ::close(fd);
}

} // namespace

void backupSqliteDatabase(const std::string &from, const std::string &to) {
    std::error_code error;
    if (std::filesystem::exists(to, error))
        throw StoreError(StoreFailure::other, to + " exists already: give a new file");
    const Connection source = open(from, SQLITE_OPEN_READWRITE);
    const std::string partial = to + ".partial";
    // A leftover of an interrupted run must not become the target; its absence is no error.
    std::filesystem::remove(partial, error);
    {
        const Connection target = open(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup *backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
        if (!backup)
            throw StoreError(storeFailureOf(sqlite3_extended_errcode(target.get())),
                             std::string("backup: ") + sqlite3_errmsg(target.get()));
        // All pages in one step: one read of the source, so the copy is one consistent state.
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
            // The step's own failure comes first, as the cause.
            const int rc = stepped != SQLITE_DONE ? stepped : finished;
            const std::string message = sqlite3_errmsg(target.get());
            std::filesystem::remove(partial, error);
            throw StoreError(storeFailureOf(rc), "backup: " + message);
        }
    }
    syncFile(partial);
    std::filesystem::rename(partial, to);
    // Syncing the directory makes the rename itself durable; a bare "copy.db" has no parent, so
    // "." is used.
    syncFile(std::filesystem::path(to).parent_path().empty()
                 ? "."
                 : std::filesystem::path(to).parent_path().string());
}

} // namespace vserver
