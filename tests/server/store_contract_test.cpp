#include "server_fixture.h"

#include <gtest/gtest.h>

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
