#include "running_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

class ConsumptionConcurrencyTest : public ::testing::TestWithParam<Backend>, public RunningServer {
public:
    ConsumptionConcurrencyTest() : RunningServer(GetParam()) {}
};

// 32 clients on 8 terminals of one merchant redeem one voucher of 100 uses, in counts of 1 to 3,
// until every client has been refused: exactly 100 uses go, each in one recorded consumption.
TEST_P(ConsumptionConcurrencyTest, NeverConsumesMoreThanTheUsesLeft) {
    constexpr int kTerminals = 8;
    constexpr int kClients = 32;
    addVoucher("V-HUNDRED", shop, "百次卡", 100);
    for (int t = 0; t < kTerminals; ++t)
        bind("00000000010" + std::to_string(t), shop, "pw");

    std::atomic<std::int64_t> consumed{0};
    std::atomic<int> successes{0};
    std::atomic<int> transportErrors{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            auto c = client();
            std::mt19937 random(static_cast<unsigned>(i));
            const std::string login = "/client/setVoucherConsume?device_id=00000000010" +
                                      std::to_string(i % kTerminals) +
                                      "&password=pw&voucher_no=V-HUNDRED&consume_number=";
            // Once little is left a count of 3 may be refused while 1 still fits: stop only
            // after a refusal of a single use.
            for (int attempt = 0; attempt < 1000; ++attempt) {
                const int count = 1 + static_cast<int>(random() % 3);
                const auto r = c.Get(login + std::to_string(count));
                if (!r) {
                    ++transportErrors;
                    return;
                }
                if (nlohmann::json::parse(r->body)["result"] == 1) {
                    consumed += count;
                    ++successes;
                } else if (count == 1) {
                    return;
                }
            }
        });
    }
    for (auto &t : clients)
        t.join();

    EXPECT_EQ(transportErrors, 0);
    EXPECT_EQ(consumed, 100);
    EXPECT_EQ(usesLeft("V-HUNDRED"), 0);
    const auto records = store.consumptions("", 0, 1000);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(successes.load()));
    std::int64_t recorded = 0;
    std::vector<bool> seenLeft(100, false);
    for (const Consumption &c : records) {
        recorded += c.count;
        // Each consumption left a distinct number of uses behind it.
        ASSERT_LT(c.usesLeftAfter, 100);
        EXPECT_FALSE(seenLeft[static_cast<std::size_t>(c.usesLeftAfter)]);
        seenLeft[static_cast<std::size_t>(c.usesLeftAfter)] = true;
    }
    EXPECT_EQ(recorded, 100);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConsumptionConcurrencyTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return backendName(info.param);
                         });

} // namespace
