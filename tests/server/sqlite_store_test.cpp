#include "server/store/sqlite/sqlite_db.h"
#include "server/store/sqlite/sqlite_queries.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

std::string queryPlan(sqlite3 *db, const char *query) {
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + query).c_str(), -1, &st,
                                 nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << query;
    std::string plan;
    while (st && sqlite3_step(st) == SQLITE_ROW)
        plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))) + "\n";
    sqlite3_finalize(st);
    return plan;
}

// Every statement of the store finds its rows through an index; only the two listings of
// everything read whole tables. A scan would cost a busy shop's whole history per request.
TEST(SqliteQueryPlans, EveryQueryUsesAnIndex) {
    TempDatabase file;
    { SqliteVoucherStore store(file.path()); }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.path().c_str(), &db), SQLITE_OK);
    // Plans as they are on a filled database.
    sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
    for (const char *query : sql::kAll) {
        const std::string plan = queryPlan(db, query);
        SCOPED_TRACE(std::string(query) + "\n" + plan);
        if (query == sql::kTerminals || query == sql::kMerchants)
            continue;
        EXPECT_EQ(plan.find("SCAN "), std::string::npos);
    }
    for (const char *records : {sql::kConsumptionsOfTerminal, sql::kConsumptionsOfAll}) {
        const std::string plan = queryPlan(db, records);
        SCOPED_TRACE(plan);
        // Newest first straight from the index, without sorting a terminal's year.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
    }
    EXPECT_NE(queryPlan(db, sql::kConsumptionsOfTerminal).find("consumptions_by_terminal"),
              std::string::npos);
    EXPECT_NE(queryPlan(db, sql::kReportOfTerminal).find("consumptions_by_terminal"),
              std::string::npos);
    EXPECT_NE(queryPlan(db, sql::kConsumptionsOfAll).find("consumptions_by_time"),
              std::string::npos);
    sqlite3_close(db);
}

// A long run of consumptions keeps the WAL bounded (it is checkpointed as it goes), and a
// plain copy of the main file after a checkpoint holds every consumption answered.
TEST(SqliteWal, StaysBoundedAndACheckpointedCopyHoldsEveryAnsweredConsumption) {
    constexpr int kThreads = 16;
    constexpr int kEach = 1250; // 20,000 in all
    TempDatabase file;
    SqliteVoucherStore store(file.path());
    const auto merchant = store.ensureMerchant("Shop");
    const TerminalRecord till{"00000000D001", merchant, "qr_iphone", "till", "1", "unused"};
    store.bindTerminal(till);
    store.addVoucher({"V-MANY", merchant, "Many", "", "次", 1'000'000, 1, std::nullopt});

    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                if (store.consume(till, "V-MANY", 1, 1773471000 + i))
                    ++answered;
        });
    for (auto &thread : threads)
        thread.join();
    ASSERT_EQ(answered, kThreads * kEach);
    // Before the fix it was 154 MB; the automatic checkpoint keeps it at a few megabytes.
    const auto walBytes = std::filesystem::file_size(file.path() + "-wal");
    EXPECT_LT(walBytes, 16u << 20) << walBytes;

    // An operator's checkpoint, then a copy of the main file alone, as `cp shop.db` takes it.
    // While the store's own checkpoint still runs, another is refused at once as busy and
    // copies nothing, so the operator's is tried again until it has copied every frame.
    sqlite3 *operatorSide = nullptr;
    ASSERT_EQ(sqlite3_open(file.path().c_str(), &operatorSide), SQLITE_OK);
    // A connection checkpoints only once it has opened the WAL.
    ASSERT_EQ(sqlite3_exec(operatorSide, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
              SQLITE_OK);
    int checkpoint = SQLITE_BUSY;
    for (int tries = 0; checkpoint == SQLITE_BUSY && tries < 3000; ++tries) {
        checkpoint = sqlite3_wal_checkpoint_v2(operatorSide, nullptr, SQLITE_CHECKPOINT_FULL,
                                               nullptr, nullptr);
        if (checkpoint == SQLITE_BUSY)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sqlite3_close(operatorSide);
    ASSERT_EQ(checkpoint, SQLITE_OK);
    const std::string copy = (file.dir() / "copy.db").string();
    std::filesystem::copy_file(file.path(), copy);
    SqliteVoucherStore copied(copy, SqliteVoucherStore::Open::existingOnly);
    EXPECT_EQ(copied.consumptions("00000000D001", 0, SIZE_MAX).size(),
              static_cast<std::size_t>(answered));
    EXPECT_EQ(copied.findVoucher("V-MANY")->usesLeft, 1'000'000 - answered);
}

// Consumptions still queued or being told when the store goes are all told before it has
// gone, and each one told as done is in the file.
TEST(SqliteGroupCommit, EveryQueuedConsumptionIsToldBeforeTheStoreGoes) {
    constexpr int kConsumptions = 300;
    TempDatabase file;
    std::atomic<int> told{0}, done{0};
    {
        SqliteVoucherStore store(file.path());
        const auto merchant = store.ensureMerchant("Shop");
        const TerminalRecord till{"00000000D002", merchant, "qr_iphone", "till", "1", "unused"};
        store.bindTerminal(till);
        store.addVoucher({"V-LAST", merchant, "Last", "", "次", 1'000'000, 1, std::nullopt});
        for (int i = 0; i < kConsumptions; ++i)
            store.consumeThen(
                till, "V-LAST", 1, 1773471000 + i,
                [&](std::optional<Consumption> consumption, std::exception_ptr error) {
                    if (consumption && !error)
                        ++done;
                    ++told;
                });
    }
    EXPECT_EQ(told.load(), kConsumptions);
    EXPECT_EQ(done.load(), kConsumptions);
    SqliteVoucherStore reopened(file.path(), SqliteVoucherStore::Open::existingOnly);
    EXPECT_EQ(reopened.consumptions("00000000D002", 0, SIZE_MAX).size(),
              static_cast<std::size_t>(kConsumptions));
    EXPECT_EQ(reopened.findVoucher("V-LAST")->usesLeft, 1'000'000 - kConsumptions);
}

} // namespace
