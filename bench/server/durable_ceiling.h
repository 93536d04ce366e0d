/*
 * Builds a scratch database of 1000 vouchers, prepares one statement for each of the three steps,
 * then runs batches against it until the time is up. Every batch reuses the same statements, so
 * each must be reset before its next turn and finalized before the database is closed. Only the
 * COMMIT of a batch is timed on its own; the returned rate covers the whole loop. The database
 * files are deleted at the end.
 */
#pragma once

// The anchor for consumptions: how many this disk commits durably with SQLite alone, in a
// plain loop in this process, as the store would with nothing else to do. Each consumption is
// the store's three statements (read the voucher, insert the record, write the uses left),
// WAL with synchronous=FULL, 64 consumptions to a commit. With `commitP99Ms`, also the 99th
// percentile of one COMMIT's duration: the disk's own wait for a durable write.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vserver::bench {

// Returns consumptions per second. `directory` decides which disk is measured, and `commitP99Ms`
// is left as it was when no batch ran.
inline double durableSqliteCeiling(const std::filesystem::path &directory, double seconds,
                                   double *commitP99Ms = nullptr) {
    const std::string path = (directory / "durable-ceiling.db").string();
    // Tables left by an interrupted run would make the CREATE and INSERT statements below fail.
    std::filesystem::remove(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto exec = [&](const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE vouchers (voucher_no TEXT PRIMARY KEY, uses_left INTEGER NOT NULL)");
    exec("CREATE TABLE consumptions (id INTEGER PRIMARY KEY, consumed_at INTEGER NOT NULL, "
         "device_id TEXT NOT NULL, voucher_no TEXT NOT NULL, count INTEGER NOT NULL, "
         "uses_left_after INTEGER NOT NULL)");
    exec("CREATE INDEX consumptions_by_terminal ON consumptions(device_id, consumed_at)");
    // One transaction around the seeding costs one durable commit instead of a thousand.
    exec("BEGIN");
    for (int v = 0; v < 1000; ++v)
        exec(
            ("INSERT INTO vouchers VALUES ('" + std::to_string(900000000000 + v) + "', 1000000000)")
                .c_str());
    exec("COMMIT");
    sqlite3_stmt *select = nullptr, *insert = nullptr, *update = nullptr;
    sqlite3_prepare_v2(db, "SELECT uses_left FROM vouchers WHERE voucher_no = ?", -1, &select,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                       "uses_left_after) VALUES (?, '00000000BE01', ?, 1, ?)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE vouchers SET uses_left = ? WHERE voucher_no = ?", -1, &update,
                       nullptr);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long done = 0;
    std::vector<double> commits;
    // The deadline is checked only between batches, so the last batch may run past it.
    while (Clock::now() < end) {
        exec("BEGIN IMMEDIATE");
        for (int i = 0; i < 64; ++i, ++done) {
            // Numbers wrap after 1000: consumption 1000 takes voucher 900000000000 again. The 64
            // of one batch are consecutive, so they hit 64 different vouchers.
            const std::string number = std::to_string(900000000000 + done % 1000);
            sqlite3_bind_text(select, 1, number.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(select);
            // The column has to be read before the reset, which ends the row's life.
            const sqlite3_int64 left = sqlite3_column_int64(select, 0) - 1;
            sqlite3_reset(select);
            sqlite3_bind_int64(insert, 1, 1773471000 + done);
            sqlite3_bind_text(insert, 2, number.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, left);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_bind_int64(update, 1, left);
            sqlite3_bind_text(update, 2, number.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        const auto committing = Clock::now();
        exec("COMMIT");
        commits.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - committing).count());
    }
    if (commitP99Ms && !commits.empty()) {
        // With 200 commits the index is 200 * 99 / 100 = 198, the second longest; with one commit
        // it is 0.
        std::sort(commits.begin(), commits.end());
        *commitP99Ms = commits[std::min(commits.size() - 1, commits.size() * 99 / 100)];
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    return done / elapsed;
}

} // namespace vserver::bench
