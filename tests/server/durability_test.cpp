#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace vserver;
using namespace vserver::test;

namespace {

constexpr std::int64_t kUses = 1000000;

std::int64_t usesLeftInReceipt(const std::string &printText) {
    const std::string label = "剩余：";
    return std::stoll(printText.substr(printText.find(label) + label.size()));
}

// The server is killed without warning in the middle of a stream of consumptions; every
// consumption it had answered must be in the database when it comes back.
TEST(Durability, AKilledServerKeepsEveryConsumptionItAnswered) {
    TempDatabase db;
    {
        SqliteVoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("Shop");
        store.bindTerminal({"00000000D001", merchant, "qr_iphone", "till", "1",
                            hashPassword("pw", PasswordHashCost::minimal())});
        store.addVoucher({"V-MANY", merchant, "Many", "", "次", kUses, 1, std::nullopt,
                          std::nullopt, std::nullopt});
    }

    std::set<std::int64_t> answered; // the uses left that each answered receipt reported
    std::mutex answeredLock;
    for (int round = 0; round < 3; ++round) {
        ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path());
        ASSERT_TRUE(server.port()) << server.banner();
        std::atomic<bool> stop{false};
        std::atomic<int> answers{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 8; ++i)
            clients.emplace_back([&] {
                httplib::Client c("127.0.0.1", *server.port());
                while (!stop) {
                    const auto r = c.Get("/client/setVoucherConsume?device_id=00000000D001"
                                         "&password=pw&voucher_no=V-MANY&consume_number=1");
                    if (!r)
                        return; // the server is gone
                    const auto answer = nlohmann::json::parse(r->body);
                    ASSERT_EQ(answer["result"], 1);
                    std::lock_guard lock(answeredLock);
                    answered.insert(usesLeftInReceipt(answer["data"]["PrintText"]));
                    ++answers;
                }
            });
        // Let some consumptions through, then kill in the middle of the stream.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answers < 50 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 40 * round));
        const int status = server.stop(SIGKILL);
        stop = true;
        for (auto &t : clients)
            t.join();
        EXPECT_TRUE(WIFSIGNALED(status));
    }

    SqliteVoucherStore store(db.path());
    std::set<std::int64_t> recorded;
    std::int64_t consumed = 0;
    for (const Consumption &c : store.consumptions("", 0, kUses)) {
        recorded.insert(c.usesLeftAfter);
        consumed += c.count;
    }
    ASSERT_GE(answered.size(), 150u);
    for (const std::int64_t left : answered)
        ASSERT_TRUE(recorded.count(left)) << "answered consumption leaving " << left << " lost";
    // What was recorded and what is left still add up: no half-done consumption.
    EXPECT_EQ(store.findVoucher("V-MANY")->usesLeft + consumed, kUses);
}

} // namespace
