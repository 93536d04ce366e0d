// What only the PostgreSQL backend has: its schema versions, its connection pool, and how it
// behaves when connections are lost. What both backends share is in the message tables.

#include "postgres_cluster.h"
#include "server/core/password_hash.h"
#include "server/store/postgres/pg_connection.h"
#include "server/store/postgres/pg_schema.h"
#include "server/store/postgres/postgres_voucher_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

template <typename Work> std::optional<StoreError> failureOf(Work work) {
    try {
        work();
    } catch (const StoreError &e) {
        return e;
    }
    return std::nullopt;
}

TEST(PostgresSchema, ANewerServerMigratesAnOlderOneRefuses) {
    PostgresDatabase db;
    {
        // Instances starting together on an empty database: one creates, the others wait.
        std::vector<std::thread> starting;
        std::atomic<int> failures{0};
        for (int i = 0; i < 4; ++i)
            starting.emplace_back([&] {
                try {
                    PostgresVoucherStore store(db.uri(), 1);
                } catch (const std::exception &) {
                    ++failures;
                }
            });
        for (auto &t : starting)
            t.join();
        EXPECT_EQ(failures, 0);
    }
    pg::Connection admin(db.uri());
    EXPECT_EQ(pg::schemaVersion(admin), pg::kSchemaVersion);

    // Written by a later release: refused, and left as it was.
    admin.exec("UPDATE schema_version SET version = 99");
    const auto refused = failureOf([&] { PostgresVoucherStore store(db.uri(), 1); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), StoreFailure::schema);
    EXPECT_NE(std::string(refused->what()).find("99"), std::string::npos) << refused->what();
    EXPECT_EQ(pg::schemaVersion(admin), 99);
}

// A store whose connections the test can cut, as a restart of PostgreSQL or an administrator
// would.
class PostgresConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        merchant = store.ensureMerchant("Shop");
        store.bindTerminal({"00000000D001", merchant, "qr_iphone", "till", "1",
                            hashPassword("pw", PasswordHashCost::minimal())});
        store.addVoucher({"V-1", merchant, "T", "", "次", 1000, 1, std::nullopt});
    }

    std::int64_t storeConnections() {
        return admin
            .exec(("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                   "'voucher-server' AND datname = current_database() AND pid <> "
                   "pg_backend_pid()"))
            .integer(0, 0);
    }

    void cutEveryStoreConnection() {
        admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                   "application_name = 'voucher-server' AND datname = current_database() AND "
                   "pid <> pg_backend_pid()");
    }

    PostgresDatabase db;
    pg::Connection admin{db.uri()};
    static constexpr int kConnections = 3;
    PostgresVoucherStore store{db.uri(), kConnections};
    std::int64_t merchant = 0;
};

TEST_F(PostgresConnectionsTest, ManyThreadsShareABoundedPool) {
    std::vector<std::thread> threads;
    std::atomic<long> found{0};
    std::atomic<std::int64_t> mostOpen{0};
    for (int i = 0; i < 24; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 40; ++n) {
                if (store.findTerminalAndVoucher("00000000D001", "V-1").second)
                    ++found;
            }
        });
    std::thread watcher([&] {
        while (found < 24 * 40)
            mostOpen = std::max<std::int64_t>(mostOpen, storeConnections());
    });
    for (auto &t : threads)
        t.join();
    watcher.join();
    EXPECT_EQ(found, 24 * 40);
    EXPECT_LE(mostOpen, kConnections);
}

TEST_F(PostgresConnectionsTest, LostConnectionsAreReplacedWithoutLosingOrRepeatingAConsumption) {
    const TerminalRecord till = *store.findTerminal("00000000D001");
    ASSERT_TRUE(store.consume(till, "V-1", 1, 1000));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        cutEveryStoreConnection();
        // A read after the cut is answered: the pool notices the closed connections itself.
        EXPECT_TRUE(store.findVoucher("V-1"));
        const auto consumed = store.consume(till, "V-1", 2, 1000 + round);
        ASSERT_TRUE(consumed);
        EXPECT_EQ(consumed->usesLeftAfter, 999 - 2 * (round + 1));
    }
    EXPECT_EQ(store.findVoucher("V-1")->usesLeft, 993);
    EXPECT_EQ(store.consumptions("", 0, 100).size(), 4u);
}

TEST_F(PostgresConnectionsTest, ALockHeldElsewhereFailsTheConsumptionInsideTheTerminalsBound) {
    const TerminalRecord till = *store.findTerminal("00000000D001");
    admin.exec("BEGIN");
    admin.exec("SELECT uses_left FROM vouchers WHERE voucher_no = 'V-1' FOR UPDATE");
    const auto locked = failureOf([&] { store.consume(till, "V-1", 1, 1000); });
    admin.exec("COMMIT");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->failure(), StoreFailure::locked) << locked->what();
    EXPECT_EQ(store.findVoucher("V-1")->usesLeft, 1000);
    EXPECT_TRUE(store.consumptions("", 0, 10).empty());
    EXPECT_TRUE(store.consume(till, "V-1", 1, 1000));
}

// The same for a consumption named by a request id, whose transaction spans two round trips:
// a failure in the first leaves nothing behind, and the id consumes once the lock is gone.
TEST_F(PostgresConnectionsTest, ANamedConsumptionBlockedByALockLeavesNothingAndLaterConsumes) {
    const TerminalRecord till = *store.findTerminal("00000000D001");
    const auto answerOf = [](const Consumption &c) {
        return c.voucherNo + " " + std::to_string(c.usesLeftAfter);
    };
    const std::string id = "00112233445566778899aabbccddeeff";
    admin.exec("BEGIN");
    admin.exec("SELECT uses_left FROM vouchers WHERE voucher_no = 'V-1' FOR UPDATE");
    const auto locked = failureOf([&] { store.consumeOnce(till, "V-1", 2, 1000, id, answerOf); });
    admin.exec("COMMIT");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->failure(), StoreFailure::locked) << locked->what();
    EXPECT_EQ(store.findVoucher("V-1")->usesLeft, 1000);
    EXPECT_TRUE(store.consumptions("", 0, 10).empty());
    for (int repeat = 0; repeat < 2; ++repeat) // the repeat answers what the first kept
        EXPECT_EQ(store.consumeOnce(till, "V-1", 2, 1001, id, answerOf), "V-1 998") << repeat;
    EXPECT_EQ(store.findVoucher("V-1")->usesLeft, 998);
    EXPECT_EQ(store.consumptions("", 0, 10).size(), 1u);
}

// Statements sent together stop at the first failure, which is thrown with its reason; the
// connection is back in its ordinary mode and keeps what it prepared before the failure.
TEST(PostgresConnection, StatementsSentTogetherStopAtTheFirstFailure) {
    PostgresDatabase db;
    pg::Connection c(db.uri());
    c.exec("CREATE TABLE seen (n integer)");
    const pg::Params none, one = pg::Params().integer(1), two = pg::Params().integer(2);
    static const char *const kInsert = "INSERT INTO seen VALUES ($1::integer) RETURNING n";
    const auto failed = failureOf([&] {
        c.runTogether({{kInsert, one}, {"SELECT 1 / 0", none}, {kInsert, two}});
    });
    ASSERT_TRUE(failed);
    EXPECT_NE(std::string(failed->what()).find("division by zero"), std::string::npos)
        << failed->what();
    EXPECT_TRUE(c.usable());
    // One implicit transaction: the first insert went with the failure.
    EXPECT_EQ(c.run("SELECT count(*) FROM seen").integer(0, 0), 0);

    const auto results = c.runTogether({{"BEGIN", none}, {kInsert, two}, {kInsert, one}});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].integer(0, 0), 2);
    EXPECT_EQ(results[2].integer(0, 0), 1);
    EXPECT_FALSE(c.usable()); // inside the transaction begun
    c.runTogether({{"COMMIT", none}});
    EXPECT_TRUE(c.usable());
    EXPECT_EQ(c.run(kInsert, pg::Params().integer(3)).integer(0, 0), 3);
    EXPECT_EQ(c.run("SELECT count(*) FROM seen").integer(0, 0), 3);
    // A new statement after one prepared before, then new ones alone: each its own name.
    EXPECT_EQ(
        c.runTogether({{kInsert, pg::Params().integer(4)}, {"SELECT 40", none}})[1].integer(0, 0),
        40);
    EXPECT_EQ(c.run("SELECT 41").integer(0, 0), 41);
    EXPECT_EQ(c.run("SELECT 42").integer(0, 0), 42);
}

TEST(PostgresUnreachable, EveryCallFailsWithItsReasonAndNoneSucceeds) {
    const auto cluster = PostgresCluster::startOwn();
    PostgresDatabase db(*cluster);
    PostgresVoucherStore store(db.uri(), 2);
    const auto merchant = store.ensureMerchant("Shop");
    store.bindTerminal({"00000000D001", merchant, "qr_iphone", "till", "1", "hash"});
    store.addVoucher({"V-1", merchant, "T", "", "次", 5, 1, std::nullopt});
    const TerminalRecord till = *store.findTerminal("00000000D001");

    cluster->stop();
    const auto consumeFailure = failureOf([&] { store.consume(till, "V-1", 1, 1000); });
    ASSERT_TRUE(consumeFailure);
    EXPECT_TRUE(consumeFailure->failure() == StoreFailure::connectionLost ||
                consumeFailure->failure() == StoreFailure::cannotOpen)
        << consumeFailure->what();
    EXPECT_TRUE(failureOf([&] { store.findVoucher("V-1"); }));

    ASSERT_TRUE(cluster->start());
    EXPECT_EQ(store.findVoucher("V-1")->usesLeft, 5);
    EXPECT_TRUE(store.consume(till, "V-1", 1, 1000));
}

} // namespace
