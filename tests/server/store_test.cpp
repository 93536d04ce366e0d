#include "server/commands/store_factory.h"
#include "server/store/sqlite/sqlite_db.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vserver;
using namespace vserver::test;

namespace {

// The failure the store reports for `write`, or nothing when it succeeded.
template <typename Write> std::optional<StoreError> failureOf(Write write) {
    // Only StoreError is caught; another exception type passes through and fails the test.
    try {
        write();
    } catch (const StoreError &e) {
        return e;
    }
    return std::nullopt;
}

class StoreFailureTest : public ::testing::Test {
protected:
    // Declared before the store because the store opens this path, and destroyed after it.
    TempDatabase file;
    SqliteVoucherStore store{file.path()};
};

// The reason travels with the exception into the server's log line; each is a real SQLite
// failure, not a made-up code.
TEST_F(StoreFailureTest, EachFailureCarriesItsReason) {
    Database db(file.path(), false);
    db.exec("CREATE TABLE filler (x BLOB)");

    {
        // At SQLite's default 4096-byte pages, 20 pages hold 81,920 bytes, so the 1,000,000-byte
        // blob cannot fit.
        db.exec("PRAGMA max_page_count = 20");
        const auto full = failureOf([&] { db.exec("INSERT INTO filler VALUES (zeroblob(1e6))"); });
        ASSERT_TRUE(full);
        EXPECT_EQ(full->failure(), StoreFailure::diskFull);
        EXPECT_EQ(full->reason(), "disk full");
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(full->what()).rfind("disk full: ", 0), 0u) << full->what();
        db.exec("PRAGMA max_page_count = 1000000");
    }
    {
        db.exec("PRAGMA query_only = ON");
        const auto readOnly = failureOf([&] { db.exec("INSERT INTO filler VALUES (1)"); });
        ASSERT_TRUE(readOnly);
        EXPECT_EQ(readOnly->failure(), StoreFailure::readOnly);
        EXPECT_EQ(readOnly->reason(), "read-only");
        db.exec("PRAGMA query_only = OFF");
    }
    {
        // Another process holds the write lock for longer than the store waits.
        db.exec("BEGIN IMMEDIATE");
        const auto locked = failureOf([&] { store.ensureMerchant("Shop"); });
        // Rolled back before the assertion, which could otherwise leave the test early with the
        // lock still held.
        db.exec("ROLLBACK");
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->failure(), StoreFailure::locked);
        EXPECT_EQ(locked->reason(), "database locked");
        EXPECT_FALSE(store.merchantId("Shop"));
    }
}

TEST(StoreFactory, AMissingFileIsCreatedOnlyWhenAsked) {
    TempDatabase file;
    const auto refused = failureOf([&] { openVoucherStore(file.path()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), StoreFailure::cannotOpen);
    // A refused open must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(file.path()));

    // The handle is a temporary that ends with this statement, so the next open has to find the
    // merchant through the path alone.
    openVoucherStore(file.path(), {.create = true})->ensureMerchant("Shop");
    EXPECT_EQ(openVoucherStore(file.path())->merchantId("Shop"), 1);
}

TEST(StoreFactory, PostgresLocationsAreToldFromFilePaths) {
    const std::pair<const char *, bool> cases[] = {
        {"postgresql://shop@db.example/vouchers", true},
        {"postgres://localhost/vouchers", true},
        {"host=/run/postgresql dbname=vouchers", true},
        {"dbname=vouchers", true},
        {"shop.db", false},
        {"/var/lib/voucher-server/shop.db", false},
        {"./host=odd.db", false},
        {"Shop=1.db", false},
        {"=x", false},
        {"", false},
    };
    for (const auto &[location, postgres] : cases)
        EXPECT_EQ(isPostgresLocation(location), postgres) << location;
}

} // namespace
