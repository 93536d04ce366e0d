// copy-store moves a SQLite shop into PostgreSQL: afterwards both answer every message the same,
// byte for byte, and new consumptions carry on after the copied ones.

#include "postgres_cluster.h"
#include "server/commands/operator_commands.h"
#include "server/commands/store_transfer.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace vserver;
using namespace vserver::test;

namespace {

// Calls a command directly with parsed arguments and two string streams, so no process is started.
// std::get throws if the arguments do not parse, and whatever the command throws passes through as
// well; out and err then stay untouched.
int run(int (*command)(const CommandLine &, std::ostream &, std::ostream &),
        const std::vector<std::string> &args, std::string *out = nullptr,
        std::string *err = nullptr) {
    const auto parsed = parseCommandLine(args, {});
    std::ostringstream o, e;
    const int status = command(std::get<CommandLine>(parsed), o, e);
    if (out)
        *out = o.str();
    if (err)
        *err = e.str();
    return status;
}

// A shop with the awkward parts of a real one: texts with tabs, line breaks and backslashes,
// an expired and a voided voucher, another merchant, a release, and consumptions over several days.
class CopyStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting three days back lets the loop below, which adds a day before each round, end at
        // the moment SetUp began. The consumptions are then recent by the real clock too, which
        // matters because run hands list-consumptions no clock of the test's.
        shop.now = std::time(nullptr) - 3 * 86400;
        // The text holds a real line break and, at its end, a backslash followed by the letter n.
        // A copy that escaped or unescaped wrongly would turn one into the other.
        shop.addVoucher("V-TAB", shop.shop, "tab\there", 20, 2, "line\nbreak \\ back\\n", "次");
        shop.addVoucher("V-OLD", shop.shop, "旧", 3, 1, "", "张", shop.now - 1);
        shop.addVoucher("V-VOID", shop.shop, "作废", 3, 1, "", "次");
        shop.store.voidVoucher("V-VOID", shop.now);
        shop.store.publishRelease("qr_iphone", {"1.2", "http://example.invalid/1.2"}, shop.now);
        // The management platform's own rows.
        shop.store.addOperator({0, "boss", shop.shop, OperatorRole::shop, "hash"});
        shop.store.addBatch({0, shop.shop, "批次", 1, shop.now, "boss"});
        shop.store.addAudit({0, shop.now, "boss", shop.shop, "void-voucher", "V-VOID"});
        // Three days of three consumptions give the nine that the tests count. V-TAB is consumed
        // by 1, 2 and 3, so its records differ from each other.
        for (int day = 0; day < 3; ++day) {
            shop.now += 86400;
            consume(ServiceFixture::kShopTerminal, ServiceFixture::kShopPassword, "V-TAB", 1 + day);
            consume(ServiceFixture::kShopTerminal, ServiceFixture::kShopPassword, "V-LUNCH", 1);
            consume(ServiceFixture::kRivalTerminal, ServiceFixture::kRivalPassword, "V-RIVAL", 1);
        }
    }

    // A failed assertion here returns from this helper only and SetUp goes on, but GoogleTest then
    // skips the test body, so no test runs on a half-filled shop.
    void consume(const std::string &terminal, const std::string &password,
                 const std::string &voucher, int count) {
        const auto r =
            shop.answer("/client/setVoucherConsume",
                        "device_id=" + terminal + "&password=" + password +
                            "&voucher_no=" + voucher + "&consume_number=" + std::to_string(count));
        ASSERT_EQ(r["result"], 1);
    }

    std::string file() const { return shop.place.location(); }

    ServiceFixture shop{Backend::sqlite};
    PostgresDatabase target;
};

TEST_F(CopyStoreTest, EveryAnswerIsTheSameAfterTheCopyAndNewConsumptionsFollowOn) {
    std::string out;
    ASSERT_EQ(run(copyStoreCommand, {"copy-store", "--from", file(), "--to", target.uri()}, &out),
              0);
    // SetUp adds three of the five vouchers; V-LUNCH and V-RIVAL come with the fixture. The voided
    // and the expired voucher count like the others.
    EXPECT_EQ(out, "copied 2 merchants, 2 terminals, 5 vouchers, 9 consumptions, 1 client "
                   "releases\n");

    const auto copied = openVoucherStore(target.uri());
    TerminalAuthenticator auth(*copied, PasswordHashCost::minimal());
    // Both sides read the same shop.now, so times written into new records and the day ranges of
    // the reports cannot differ between them.
    MessageHandler handler(*copied, auth, [this] { return shop.now; });

    const std::string shopLogin = "device_id=A1B2C3D4E5F6&password=pw1";
    const std::string rivalLogin = "device_id=0000000000B2&password=pw2";
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"/client/getDeviceConf", shopLogin + "&device_type=qr_iphone"},
        {"/client/upgrade", "device_id=X&device_type=qr_iphone&client_version=1.0"},
        {"/client/getVoucherInfo", shopLogin + "&input_type=ecode&voucher_no=V-TAB"},
        {"/client/getVoucherInfo", shopLogin + "&input_type=ecode&voucher_no=V-OLD"},
        {"/client/getConsumeRecord", shopLogin + "&days=7"},
        {"/client/getConsumeReport", shopLogin + "&days=7"},
        {"/client/getConsumeRecord", rivalLogin + "&days=7"},
        // The same consumption on each side, then the records again: it comes first on both.
        {"/client/setVoucherConsume", shopLogin + "&voucher_no=V-TAB&consume_number=2"},
        {"/client/setVoucherConsume", shopLogin + "&voucher_no=V-OLD&consume_number=1"},
        {"/client/setVoucherConsume", shopLogin + "&voucher_no=V-VOID&consume_number=1"},
        {"/client/getVoucherInfo", shopLogin + "&input_type=ecode&voucher_no=V-VOID"},
        {"/client/getConsumeRecord", shopLogin + "&days=1"},
    };
    // Each message goes to the SQLite shop and to the copy, so the consuming ones change both
    // stores in step. Their order in the list therefore matters: a later lookup or record list
    // compares the effects of the earlier consumptions.
    for (const auto &[path, query] : messages) {
        SCOPED_TRACE(path + "?" + query);
        EXPECT_EQ(shop.send(path, query).body, handler.handle(path, query).body);
    }

    std::string fromFile, fromServer;
    run(listConsumptionsCommand, {"list-consumptions", "--db", file(), "--days", "7"}, &fromFile);
    run(listConsumptionsCommand, {"list-consumptions", "--db", target.uri(), "--days", "7"},
        &fromServer);
    // Nine copied consumptions and the one of V-TAB made by the messages above; the expired and
    // the voided voucher add none. The count also keeps two equally empty listings from passing as
    // equal.
    EXPECT_EQ(std::count(fromFile.begin(), fromFile.end(), '\n'), 10);
    EXPECT_EQ(fromFile, fromServer);

    // The platform's rows came along, and new ones take identities after them.
    ASSERT_TRUE(copied->findOperator("boss"));
    EXPECT_EQ(copied->findOperator("boss")->merchantId, shop.shop);
    const auto batches = copied->batchesOf(shop.shop);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(copied->addOperator({0, "clerk", shop.shop, OperatorRole::shop, "hash"}));
    // The copied batch kept an id, so the database's own numbering has to continue beyond it;
    // otherwise a new row could collide with a copied one.
    EXPECT_GT(copied->addBatch({0, shop.shop, "再", 1, shop.now, "boss"}), batches[0].id);
    EXPECT_NO_THROW(copied->addAudit({0, shop.now, "boss", shop.shop, "void-voucher", "x"}));
}

TEST_F(CopyStoreTest, ATargetThatHoldsAStoreIsRefusedAndKeptAsItWas) {
    ASSERT_EQ(run(copyStoreCommand, {"copy-store", "--from", file(), "--to", target.uri()}), 0);
    std::string err;
    EXPECT_EQ(run(copyStoreCommand, {"copy-store", "--from", file(), "--to", target.uri()}, nullptr,
                  &err),
              1);
    EXPECT_NE(err.find("already holds a store"), std::string::npos) << err;
    const auto copied = openVoucherStore(target.uri());
    // The same numbers as after the first copy: a second one added on top would show 18
    // consumptions. Shop owns four of the five vouchers, the fifth being the rival's.
    EXPECT_EQ(copied->consumptions("", 0, 100).size(), 9u);
    EXPECT_EQ(copied->vouchersOf(*copied->merchantId("Shop")).size(), 4u);

    // Nor are mistaken directions or missing files accepted.
    const std::vector<std::vector<std::string>> mistaken = {
        {"copy-store", "--from", target.uri(), "--to", target.uri()},
        {"copy-store", "--from", file(), "--to", file()},
        {"copy-store", "--from", file()},
        {"copy-store", "--from", file(), "--to", target.uri(), "--db", file()},
    };
    // Status 2 marks a wrong command line: a server as source, a file as target, no target, or a
    // stray --db. It differs from the 1 given above for a target that is already filled.
    for (const auto &args : mistaken)
        EXPECT_EQ(run(copyStoreCommand, args), 2) << args.back();
    // A missing source surfaces as an exception, not as a status. The target is a fresh database,
    // which lives until the statement ends, because the filled one could be refused for its own
    // contents first.
    EXPECT_THROW(run(copyStoreCommand, {"copy-store", "--from", file() + ".missing", "--to",
                                        PostgresDatabase().uri()}),
                 StoreError);
}

// What the later parts of the store keep comes along too: a consumption sent again by its
// request id after the move is answered as before and consumes nothing, a read-only disabled
// account stays so, and login addresses still let their owners go first.
TEST_F(CopyStoreTest, RequestIdsAccountsAndLoginAddressesComeAlong) {
    const std::string consumption = "/client/setVoucherConsume";
    const std::string named = "device_id=A1B2C3D4E5F6&password=pw1&voucher_no=V-TAB&"
                              "consume_number=1&request_id=00112233445566778899aabbccddeeff";
    // The receipt is kept before the copy and checked to be a success, so that the replay below is
    // compared with a real consumption and not with a repeated refusal.
    const std::string before = shop.send(consumption, named).body;
    ASSERT_NE(before.find("\"result\":1"), std::string::npos) << before;
    shop.store.noteLoginAddress(ServiceFixture::kShopTerminal, "10.0.0.7", shop.now);
    OperatorRecord watcher{0, "watcher", shop.shop, OperatorRole::shop, "hash"};
    watcher.readOnly = true;
    // This id comes from the SQLite store and is used on the copy further down, so the test also
    // requires operator ids to survive the move.
    const auto watcherId = shop.store.addOperator(watcher);
    ASSERT_TRUE(watcherId);
    shop.store.setOperatorDisabled(*watcherId, true);
    shop.store.rememberLoginAddress(*watcherId, "10.0.0.8", shop.now);

    ASSERT_EQ(run(copyStoreCommand, {"copy-store", "--from", file(), "--to", target.uri()}), 0);
    const auto copied = openVoucherStore(target.uri());
    TerminalAuthenticator auth(*copied, PasswordHashCost::minimal());
    MessageHandler handler(*copied, auth, [this] { return shop.now; });
    EXPECT_EQ(handler.handle(consumption, named).body, before);
    // Nine from SetUp and one named consumption; had the replay consumed again there would be
    // eleven.
    EXPECT_EQ(copied->consumptions("", 0, 100).size(), 10u);
    const std::string info = "/client/getVoucherInfo";
    const std::string lookup =
        "device_id=A1B2C3D4E5F6&password=pw1&input_type=ecode&voucher_no=V-TAB";
    EXPECT_EQ(handler.handle(info, lookup).body, shop.send(info, lookup).body);

    const auto account = copied->findOperator("watcher");
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->readOnly);
    EXPECT_TRUE(account->disabled);
    EXPECT_TRUE(copied->knowsLoginAddress(*watcherId, "10.0.0.8"));
    EXPECT_TRUE(copied->isLoginAddress(ServiceFixture::kShopTerminal, "10.0.0.7"));
}

TEST(MigrateCommand, BringsEitherBackendToThisReleasesSchema) {
    for (const Backend backend : {Backend::sqlite, Backend::postgres}) {
        SCOPED_TRACE(backendName(backend));
        StoreLocation place(backend);
        // The returned store is not kept, so migrate opens the new store by its location alone.
        openVoucherStore(place.location(), {.create = true});
        std::string out;
        EXPECT_EQ(run(migrateCommand, {"migrate", "--db", place.location()}, &out), 0);
        // A search backwards from position 0 can only match at the start, so this tests the prefix
        // and leaves the version number open.
        EXPECT_EQ(out.rfind("schema at version ", 0), 0u) << out;
        EXPECT_EQ(run(migrateCommand, {"migrate"}), 2);
    }
}

} // namespace
