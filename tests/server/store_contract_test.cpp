#include "server_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

// What every store backend must do alike, beyond the messages.
class StoreContractTest : public ::testing::TestWithParam<Backend>, public ServiceFixture {
protected:
    StoreContractTest() : ServiceFixture(GetParam()) {}
};

// Pages of any size join up to the whole list, newest first, including consumptions of one
// second (ordered by the store's own order) and a consumption committed between two pages.
TEST_P(StoreContractTest, PagesOfConsumptionsJoinUpToTheWholeList) {
    addVoucher("V-MANY", shop, "多", 100);
    const TerminalRecord till = *store.findTerminal(kShopTerminal);
    const TerminalRecord rivalTill = *store.findTerminal(kRivalTerminal);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(store.consume(till, "V-MANY", 1, now + i / 3)); // three in each second
    ASSERT_TRUE(store.consume(rivalTill, "V-RIVAL", 1, now));

    const auto whole = store.consumptions(kShopTerminal, now, SIZE_MAX);
    ASSERT_EQ(whole.size(), 12u);
    for (std::size_t i = 1; i < whole.size(); ++i)
        EXPECT_EQ(whole[i].usesLeftAfter, whole[i - 1].usesLeftAfter + 1) << "newest first";

    for (const std::size_t pageSize : {1u, 5u, 12u, 50u}) {
        SCOPED_TRACE(pageSize);
        std::vector<Consumption> joined;
        std::optional<ConsumptionKey> after;
        for (int pages = 0; pages < 20; ++pages) {
            const auto page = store.consumptionsPage(kShopTerminal, now, after, pageSize);
            joined.insert(joined.end(), page.begin(), page.end());
            if (page.size() < pageSize)
                break;
            after = ConsumptionKey{page.back().at, page.back().id};
        }
        ASSERT_EQ(joined.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_EQ(joined[i].usesLeftAfter, whole[i].usesLeftAfter);
    }
    // Every terminal's, and the start of the period.
    EXPECT_EQ(store.consumptionsPage("", now, std::nullopt, 100).size(), 13u);
    EXPECT_EQ(store.consumptionsPage(kShopTerminal, now + 3, std::nullopt, 100).size(), 3u);

    // Newer consumptions do not shift the pages still to come.
    const auto first = store.consumptionsPage(kShopTerminal, now, std::nullopt, 6);
    ASSERT_TRUE(store.consume(till, "V-MANY", 1, now + 10));
    const auto rest = store.consumptionsPage(kShopTerminal, now,
                                             ConsumptionKey{first.back().at, first.back().id}, 100);
    ASSERT_EQ(rest.size(), 6u);
    EXPECT_EQ(rest.front().usesLeftAfter, whole[6].usesLeftAfter);
}

TEST_P(StoreContractTest, ListsMerchantsTerminalsAndKeepsSettings) {
    const auto merchants = store.merchants();
    ASSERT_EQ(merchants.size(), 2u);
    EXPECT_EQ(merchants[0].name, "Rival"); // by name
    EXPECT_EQ(merchants[1].name, "Shop");
    EXPECT_EQ(merchants[1].id, shop);

    const auto terminals = store.terminals();
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].merchantId, shop); // by merchant, then number
    EXPECT_EQ(terminals[0].deviceId, kShopTerminal);
    EXPECT_EQ(terminals[1].deviceName, "Rival till");

    EXPECT_EQ(store.setting("time_zone"), std::nullopt);
    store.setSetting("time_zone", "Asia/Shanghai");
    store.setSetting("time_zone", "UTC");
    EXPECT_EQ(store.setting("time_zone"), "UTC");
}

// A terminal's login addresses outlive the store object (a restart) and are seen by another
// one on the same database (another instance); each terminal keeps its most recent few.
TEST_P(StoreContractTest, LoginAddressesAreKeptPerTerminalAcrossRestarts) {
    EXPECT_FALSE(store.isLoginAddress(kShopTerminal, "10.0.0.1"));
    store.noteLoginAddress(kShopTerminal, "10.0.0.1", now);
    store.noteLoginAddress(kShopTerminal, "10.0.0.1", now + 1); // again: still one row
    for (int i = 0; i < TerminalStore::kLoginAddressesKept; ++i)
        store.noteLoginAddress(kRivalTerminal, "10.0.1." + std::to_string(i), now + i);
    store.noteLoginAddress(kRivalTerminal, "10.0.1.99", now + 100); // the oldest goes

    const auto other = openVoucherStore(place.location());
    EXPECT_TRUE(other->isLoginAddress(kShopTerminal, "10.0.0.1"));
    EXPECT_FALSE(other->isLoginAddress(kShopTerminal, "10.0.1.1")); // another terminal's
    EXPECT_FALSE(other->isLoginAddress(kRivalTerminal, "10.0.0.1"));
    EXPECT_FALSE(other->isLoginAddress(kRivalTerminal, "10.0.1.0"));
    for (int i = 1; i < TerminalStore::kLoginAddressesKept; ++i)
        EXPECT_TRUE(other->isLoginAddress(kRivalTerminal, "10.0.1." + std::to_string(i))) << i;
    EXPECT_TRUE(other->isLoginAddress(kRivalTerminal, "10.0.1.99"));
}

// A consumption for a terminal whose password was checked earlier goes through only while the
// terminal is still bound with the hash that was checked, whoever changed it since (this store
// or another on the same database: another instance); otherwise nothing changes at all.
TEST_P(StoreContractTest, ACheckedTerminalConsumesOnlyWhileStillBoundWithTheCheckedHash) {
    const auto other = openVoucherStore(place.location());
    const TerminalRecord first = *store.findTerminal(kShopTerminal);
    TerminalRecord rebound = first;
    rebound.passwordHash = hashPassword("fresh", PasswordHashCost::minimal());
    TerminalRecord moved = first;
    moved.merchantId = rival;
    moved.deviceName = "moved till";
    struct Case {
        const char *what;
        std::function<void()> change; // before the consumption, on the other store
        const TerminalRecord *checked;
        std::string number;
        std::int64_t count;
        bool stillBound;
        std::optional<std::int64_t> usesLeftAfter; // consumed
    };
    const std::vector<Case> cases = {
        {"unchanged", [] {}, &first, "V-LUNCH", 2, true, 3},
        {"too many uses", [] {}, &first, "V-LUNCH", 4, true, std::nullopt},
        {"another merchant's voucher", [] {}, &first, "V-RIVAL", 1, true, std::nullopt},
        {"an unknown voucher", [] {}, &first, "V-NONE", 1, true, std::nullopt},
        {"moved to the rival with the same hash: the rival's voucher",
         [&] { other->bindTerminal(moved); }, &first, "V-RIVAL", 1, true, 4},
        {"bound anew with another hash", [&] { other->bindTerminal(rebound); }, &first, "V-RIVAL",
         1, false, std::nullopt},
        {"the new hash", [] {}, &rebound, "V-LUNCH", 1, true, 2},
        {"unbound", [&] { other->unbindTerminal(kShopTerminal); }, &rebound, "V-LUNCH", 1, false,
         std::nullopt},
    };
    std::size_t recorded = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::int64_t usesBefore = usesLeft(c.number == "V-NONE" ? "V-LUNCH" : c.number);
        std::promise<std::pair<std::optional<TerminalRecord>, std::optional<Consumption>>> told;
        store.consumeCheckedThen(*c.checked, c.number, c.count, now,
                                 [&told](std::optional<TerminalRecord> terminal,
                                         std::optional<Consumption> consumption,
                                         const std::exception_ptr &error) {
                                     EXPECT_FALSE(error);
                                     told.set_value({std::move(terminal), std::move(consumption)});
                                 });
        const auto [terminal, consumption] = told.get_future().get();
        ASSERT_EQ(terminal.has_value(), c.stillBound);
        if (terminal) {
            const TerminalRecord stored = *store.findTerminal(kShopTerminal);
            EXPECT_EQ(terminal->merchantId, stored.merchantId);
            EXPECT_EQ(terminal->deviceName, stored.deviceName);
            EXPECT_EQ(terminal->passwordHash, stored.passwordHash);
        }
        ASSERT_EQ(consumption.has_value(), c.usesLeftAfter.has_value());
        if (consumption) {
            ++recorded;
            EXPECT_EQ(consumption->deviceId, kShopTerminal);
            EXPECT_EQ(consumption->voucherNo, c.number);
            EXPECT_EQ(consumption->count, c.count);
            EXPECT_EQ(consumption->usesLeftAfter, *c.usesLeftAfter);
            EXPECT_EQ(usesLeft(c.number), *c.usesLeftAfter);
        } else {
            EXPECT_EQ(usesLeft(c.number == "V-NONE" ? "V-LUNCH" : c.number), usesBefore);
        }
        EXPECT_EQ(other->consumptions(kShopTerminal, 0, 100).size(), recorded);
    }
}

// The same for a consumption named by a request id: a repeat answers what the first kept, and
// once the terminal is bound anew elsewhere neither a new id nor a repeat does anything.
TEST_P(StoreContractTest, ACheckedNamedConsumptionKeepsItsAnswerWhileStillBound) {
    const auto other = openVoucherStore(place.location());
    const TerminalRecord first = *store.findTerminal(kShopTerminal);
    TerminalRecord rebound = first;
    rebound.passwordHash = hashPassword("fresh", PasswordHashCost::minimal());
    const auto answerOf = [](const TerminalRecord &terminal, const Consumption &c) {
        return terminal.deviceName + " " + c.voucherNo + " " + std::to_string(c.usesLeftAfter);
    };
    const std::string one(32, 'a'), two(32, 'b');
    struct Case {
        const char *what;
        std::function<void()> change; // before the consumption, on the other store
        const TerminalRecord *checked;
        std::int64_t count;
        const std::string *requestId;
        bool stillBound;
        std::optional<std::string> answer;
        std::int64_t usesLeftAfter;
    };
    const std::vector<Case> cases = {
        {"a new id", [] {}, &first, 2, &one, true, "收银台一号 V-LUNCH 3", 3},
        {"its repeat, whatever it asks", [] {}, &first, 1, &one, true, "收银台一号 V-LUNCH 3", 3},
        {"too many uses", [] {}, &first, 9, &two, true, std::nullopt, 3},
        {"bound anew", [&] { other->bindTerminal(rebound); }, &first, 1, &two, false, std::nullopt,
         3},
        {"a repeat after it", [] {}, &first, 1, &one, false, std::nullopt, 3},
        {"the new hash", [] {}, &rebound, 1, &two, true, "收银台一号 V-LUNCH 2", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const auto outcome =
            store.consumeOnceChecked(*c.checked, "V-LUNCH", c.count, now, *c.requestId, answerOf);
        EXPECT_EQ(outcome.terminal.has_value(), c.stillBound);
        if (outcome.terminal) {
            EXPECT_EQ(outcome.terminal->passwordHash,
                      store.findTerminal(kShopTerminal)->passwordHash);
        }
        EXPECT_EQ(outcome.answer, c.answer);
        EXPECT_EQ(usesLeft("V-LUNCH"), c.usesLeftAfter);
    }
    EXPECT_EQ(other->consumptions(kShopTerminal, 0, 100).size(), 2u);
}

// A hash is renewed only while the stored one is the one the check read: a password reset
// (or another instance's renewal) in between wins, and an unbound terminal stays unbound.
TEST_P(StoreContractTest, PasswordHashIsRenewedOnlyOverTheHashThatWasRead) {
    const std::string read = store.findTerminal(kShopTerminal)->passwordHash;
    EXPECT_TRUE(store.renewPasswordHash(kShopTerminal, read, "renewed"));
    EXPECT_EQ(openVoucherStore(place.location())->findTerminal(kShopTerminal)->passwordHash,
              "renewed");
    EXPECT_FALSE(store.renewPasswordHash(kShopTerminal, read, "stale")); // reset in between
    EXPECT_EQ(store.findTerminal(kShopTerminal)->passwordHash, "renewed");

    ASSERT_TRUE(store.unbindTerminal(kRivalTerminal));
    EXPECT_FALSE(store.renewPasswordHash(kRivalTerminal, "", "rebound"));
    EXPECT_EQ(store.findTerminal(kRivalTerminal)->passwordHash, "");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreContractTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return backendName(info.param);
                         });

} // namespace
