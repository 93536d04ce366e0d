// Several voucher-server processes on one PostgreSQL database, as a chain runs them: no
// over-consumption between instances, no answered consumption lost when an instance is killed
// or when PostgreSQL itself restarts, and a password reset seen by every instance at once.

#include "free_port.h"
#include "postgres_cluster.h"
#include "server/core/password_hash.h"
#include "server/store/postgres/postgres_voucher_store.h"
#include "server_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;

namespace {

constexpr int kTerminals = 8;

// Ten fixed characters and two digits fill the buffer of 13 with its terminating zero. The index
// wraps at kTerminals, so client 9 uses the same terminal as client 1, 00000000C001.
std::string terminalId(int i) {
    char id[13];
    std::snprintf(id, sizeof id, "00000000C0%02d", i % kTerminals);
    return id;
}

// One merchant with kTerminals terminals (password "pw") and one voucher of `uses` uses.
void seedShop(const std::string &location, std::int64_t uses) {
    // The store exists only inside this function, so its connections are gone before a test starts
    // its servers.
    PostgresVoucherStore store(location, 2);
    const auto merchant = store.ensureMerchant("Shop");
    for (int t = 0; t < kTerminals; ++t)
        store.bindTerminal({terminalId(t), merchant, "qr_iphone", "till", "1",
                            hashPassword("pw", PasswordHashCost::minimal())});
    store.addVoucher({"V-SHARED", merchant, "共享", "", "次", uses, 1, std::nullopt});
}

std::string consumeTarget(int client) {
    return "/client/setVoucherConsume?device_id=" + terminalId(client) +
           "&password=pw&voucher_no=V-SHARED&consume_number=1";
}

// Reads the digits that follow the label and stops at the first other character, so a label
// followed by 99 and a unit yields 99. The label must be present in the text.
std::int64_t usesLeftInReceipt(const std::string &printText) {
    const std::string label = "剩余：";
    return std::stoll(printText.substr(printText.find(label) + label.size()));
}

// Success is a 200 with result 1, refusal any other 200, failure any other status, and unreachable
// means that no HTTP response came back. The tests rely on telling a server that answers with an
// error from one that is gone.
enum class Outcome { success, refusal, failure, unreachable };

// One consumption; on success `usesLeft` holds what the receipt says is left.
Outcome consumeOnce(httplib::Client &client, int index, std::int64_t *usesLeft) {
    const auto r = client.Get(consumeTarget(index));
    if (!r)
        return Outcome::unreachable;
    if (r->status != 200)
        return Outcome::failure;
    // With exceptions switched off, a body that is not JSON gives a discarded value, which counts
    // as a refusal. On every outcome but success usesLeft keeps its former value.
    const auto answer = nlohmann::json::parse(r->body, nullptr, false);
    if (answer.is_discarded() || answer["result"] != 1)
        return Outcome::refusal;
    *usesLeft = usesLeftInReceipt(answer["data"]["PrintText"]);
    return Outcome::success;
}

// The time limits bound how long a client thread can wait on a killed or stalled instance, and
// with it how long joining that thread can take.
httplib::Client clientOf(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(15, 0);
    return c;
}

// The condition is checked before the time, so it is tried at least once. The bound is not exact:
// a slow condition, such as one that sends a request, can run past it.
bool waitUntil(const std::function<bool()> &done, std::chrono::seconds bound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Every consumption a receipt was answered for is in the database once, and the records
// and the voucher's uses still add up.
void expectEveryAnsweredConsumptionStored(const std::string &location,
                                          const std::set<std::int64_t> &answered,
                                          std::int64_t uses) {
    // With one voucher and one use per consumption, the uses left identify a consumption: two
    // records with the same value would mean that two requests consumed the same use. Records
    // without a receipt are allowed, since an instance can die after storing and before answering.
    PostgresVoucherStore store(location, 1);
    std::set<std::int64_t> recorded;
    std::int64_t consumed = 0;
    const auto records = store.consumptions("", 0, SIZE_MAX);
    for (const Consumption &c : records) {
        EXPECT_TRUE(recorded.insert(c.usesLeftAfter).second)
            << "two records leave " << c.usesLeftAfter;
        consumed += c.count;
    }
    for (const std::int64_t left : answered)
        ASSERT_TRUE(recorded.count(left)) << "answered consumption leaving " << left << " lost";
    // Catches a record without its deduction and the reverse. Starting from 10, two consumptions
    // must leave 8, as 8 + 2 = 10.
    EXPECT_EQ(store.findVoucher("V-SHARED")->usesLeft + consumed, uses);
}

// Clients that consume without pause until told to stop, each on its instance's port, and keep
// every receipt's uses left. They go on through failures, as clerks would.
class ConsumingClients final {
public:
    ConsumingClients(std::vector<int> ports, int perPort) : successesOf_(ports.size(), 0) {
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (int k = 0; k < perPort; ++k) {
                // Numbers the clients across all ports: with two ports and eight clients each, 0
                // to 7 and 8 to 15. As terminal ids wrap at eight, both instances serve the same
                // eight terminals at once.
                const int index = static_cast<int>(p) * perPort + k;
                threads_.emplace_back([this, port = ports[p], p, index] { run(port, p, index); });
            }
    }
    // Joins the threads before the members they use are destroyed, also when a failed assertion
    // leaves the test early.
    ~ConsumingClients() { stop(); }

    // Lets each thread finish its current request, so a receipt already on its way is still
    // counted. Calling it again does nothing, which the destructor needs after an explicit stop.
    // Results are final only once this has returned.
    void stop() {
        stopping_ = true;
        for (auto &t : threads_)
            if (t.joinable())
                t.join();
    }
    // The instance's port index of a client is its position in `ports`.
    long successesOf(std::size_t instance) {
        std::lock_guard lock(mutex_);
        return successesOf_[instance];
    }
    // Counts distinct receipts; a repeated value shows up in duplicates_ instead.
    long successes() {
        std::lock_guard lock(mutex_);
        return static_cast<long>(answered_.size());
    }
    std::set<std::int64_t> answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    int duplicates() const { return duplicates_; }

private:
    void run(int port, std::size_t instance, int index) {
        auto client = clientOf(port);
        while (!stopping_) {
            std::int64_t left = 0;
            const Outcome outcome = consumeOnce(client, index, &left);
            if (outcome == Outcome::success) {
                std::lock_guard lock(mutex_);
                // A value already in the set means that two receipts claim the same use, from
                // whichever instance they came.
                if (!answered_.insert(left).second)
                    ++duplicates_;
                ++successesOf_[instance];
            } else if (outcome != Outcome::refusal) {
                std::this_thread::sleep_for(10ms); // the instance or its database is away
            }
        }
    }

    std::atomic<bool> stopping_{false};
    // Guards answered_ and successesOf_, which all client threads write while the test reads them.
    // The two atomics are read without it.
    std::mutex mutex_;
    std::set<std::int64_t> answered_;
    std::vector<long> successesOf_;
    std::atomic<int> duplicates_{0};
    std::vector<std::thread> threads_;
};

TEST(PostgresInstances, TwoInstancesSharingOneVoucherConsumeExactlyItsUses) {
    PostgresDatabase db;
    seedShop(db.uri(), 100);
    ServerProcess a(VOUCHER_SERVER_EXECUTABLE, db.uri()), b(VOUCHER_SERVER_EXECUTABLE, db.uri());
    ASSERT_TRUE(a.port() && b.port()) << a.banner() << b.banner();

    constexpr int kClients = 64;
    std::atomic<int> successes{0}, refusals{0}, others{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            auto client = clientOf(i % 2 ? *a.port() : *b.port());
            // Each redeems one use at a time until it is refused.
            for (int attempt = 0; attempt <= 100; ++attempt) {
                std::int64_t left = 0;
                switch (consumeOnce(client, i, &left)) {
                case Outcome::success:
                    ++successes;
                    // Leaves the switch and goes on with the loop, while the other outcomes end
                    // the thread.
                    continue;
                case Outcome::refusal:
                    ++refusals;
                    return;
                default:
                    ++others;
                    return;
                }
            }
        });
    for (auto &t : clients)
        t.join();

    EXPECT_EQ(successes, 100);
    EXPECT_EQ(refusals, kClients);
    EXPECT_EQ(others, 0);
    PostgresVoucherStore store(db.uri(), 1);
    EXPECT_EQ(store.findVoucher("V-SHARED")->usesLeft, 0);
    // The limit is far above 100, so surplus records would be seen and not cut off.
    const auto records = store.consumptions("", 0, 1000);
    ASSERT_EQ(records.size(), 100u);
    std::set<std::int64_t> left;
    for (const Consumption &c : records) {
        EXPECT_EQ(c.count, 1);
        left.insert(c.usesLeftAfter);
    }
    EXPECT_EQ(left.size(), 100u); // 99 down to 0, each once
}

TEST(PostgresInstances, AKilledInstanceLosesNothingAndTheOtherGoesOn) {
    // Enough uses that the voucher does not run out while the clients hammer it, since refusals
    // would end the progress the test waits for.
    constexpr std::int64_t kUses = 1'000'000;
    PostgresDatabase db;
    seedShop(db.uri(), kUses);
    ServerProcess a(VOUCHER_SERVER_EXECUTABLE, db.uri()), b(VOUCHER_SERVER_EXECUTABLE, db.uri());
    ASSERT_TRUE(a.port() && b.port()) << a.banner() << b.banner();

    ConsumingClients clients({*a.port(), *b.port()}, 8);
    // Waiting for 200 receipts puts the kill in the middle of running traffic.
    ASSERT_TRUE(waitUntil([&] { return clients.successes() >= 200; }, 60s));
    // SIGKILL leaves the process no chance to finish or roll back anything itself. The wait status
    // then confirms that it died by a signal and had not exited earlier.
    const int status = a.stop(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Taken after the kill, so the 200 further successes show the survivor working on its own.
    const long beforeKill = clients.successesOf(1);
    EXPECT_TRUE(waitUntil([&] { return clients.successesOf(1) >= beforeKill + 200; }, 60s))
        << "the instance left standing stopped answering";
    clients.stop();

    EXPECT_EQ(clients.duplicates(), 0);
    expectEveryAnsweredConsumptionStored(db.uri(), clients.answered(), kUses);
}

TEST(PostgresInstances, InstancesReconnectAfterPostgresRestartsAndLoseNoAnsweredConsumption) {
    constexpr std::int64_t kUses = 1'000'000;
    const auto cluster = PostgresCluster::startOwn(); // restarted: shared with no other test
    PostgresDatabase db(*cluster);
    seedShop(db.uri(), kUses);
    ServerProcess a(VOUCHER_SERVER_EXECUTABLE, db.uri()), b(VOUCHER_SERVER_EXECUTABLE, db.uri());
    ASSERT_TRUE(a.port() && b.port()) << a.banner() << b.banner();

    ConsumingClients clients({*a.port(), *b.port()}, 8);
    ASSERT_TRUE(waitUntil([&] { return clients.successes() >= 200; }, 60s));
    ASSERT_TRUE(cluster->restart());
    // Taken after the restart, so earlier successes do not count. Each instance has its own
    // threshold, because a sum could hide one that never reconnected.
    const long beforeA = clients.successesOf(0), beforeB = clients.successesOf(1);
    // Both come back by themselves: no restart of theirs, no request of ours to reconnect.
    EXPECT_TRUE(waitUntil(
        [&] {
            return clients.successesOf(0) >= beforeA + 50 && clients.successesOf(1) >= beforeB + 50;
        },
        60s));
    clients.stop();

    EXPECT_EQ(clients.duplicates(), 0);
    expectEveryAnsweredConsumptionStored(db.uri(), clients.answered(), kUses);
}

TEST(PostgresInstances, WhileTheDatabaseIsDownEveryRequestIsAFailureNeverASuccess) {
    const auto cluster = PostgresCluster::startOwn(); // stopped: shared with no other test
    PostgresDatabase db(*cluster);
    seedShop(db.uri(), 10);
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.uri());
    ASSERT_TRUE(server.port()) << server.banner();
    auto client = clientOf(*server.port());
    std::int64_t left = 0;
    // Takes the voucher from 10 to 9 and shows that the server worked before the database went
    // away.
    ASSERT_EQ(consumeOnce(client, 0, &left), Outcome::success);

    ASSERT_TRUE(cluster->stop());
    for (int i = 0; i < 3; ++i) {
        // Failure, not unreachable: the server itself must stay up and answer with an error
        // status.
        EXPECT_EQ(consumeOnce(client, i, &left), Outcome::failure);
        const auto lookup = client.Get("/client/getVoucherInfo?device_id=" + terminalId(i) +
                                       "&password=pw&input_type=ecode&voucher_no=V-SHARED");
        ASSERT_TRUE(lookup);
        EXPECT_EQ(lookup->status, 500);
    }
    // The probe does not need the database.
    EXPECT_EQ(client.Get("/client/hello")->body, "YES");

    ASSERT_TRUE(cluster->start());
    // Polling ends at the first success, so exactly one more use is taken.
    EXPECT_TRUE(waitUntil([&] { return consumeOnce(client, 0, &left) == Outcome::success; }, 30s));
    // 10 less the first and the last consumption. A smaller number would mean that a request
    // answered as a failure had consumed after all.
    EXPECT_EQ(left, 8);
    expectEveryAnsweredConsumptionStored(db.uri(), {9, 8}, 10);
}

TEST(PostgresInstances, APasswordResetTakesEffectInEveryInstanceAtTheNextRequest) {
    PostgresDatabase db;
    seedShop(db.uri(), 10);
    ServerProcess a(VOUCHER_SERVER_EXECUTABLE, db.uri()), b(VOUCHER_SERVER_EXECUTABLE, db.uri());
    ASSERT_TRUE(a.port() && b.port()) << a.banner() << b.banner();
    const auto login = [](int port, const std::string &password) {
        auto client = clientOf(port);
        const auto r = client.Get("/client/getDeviceConf?device_id=" + terminalId(0) +
                                  "&device_type=qr_iphone&password=" + password);
        return r && nlohmann::json::parse(r->body)["result"] == 1;
    };
    // Both instances have checked (and remembered) the old password.
    ASSERT_TRUE(login(*a.port(), "pw"));
    ASSERT_TRUE(login(*b.port(), "pw"));

    // The reset goes through a third store, straight into the database, so neither server process
    // is told of it.
    PostgresVoucherStore store(db.uri(), 1);
    TerminalRecord terminal = *store.findTerminal(terminalId(0));
    terminal.passwordHash = hashPassword("fresh", PasswordHashCost::minimal());
    store.bindTerminal(terminal);

    // There is no waiting here: the very first request after the reset must already be judged by
    // the new hash.
    for (const int port : {*a.port(), *b.port()}) {
        EXPECT_FALSE(login(port, "pw")) << port;
        EXPECT_TRUE(login(port, "fresh")) << port;
    }
}

// The same for consumptions, which confirm the terminal's binding in their own statement: a
// remembered password consumes in neither instance once reset or unbound elsewhere.
TEST(PostgresInstances, AResetOrUnbindingStopsConsumptionsInEveryInstanceAtOnce) {
    PostgresDatabase db;
    seedShop(db.uri(), 10);
    ServerProcess a(VOUCHER_SERVER_EXECUTABLE, db.uri()), b(VOUCHER_SERVER_EXECUTABLE, db.uri());
    ASSERT_TRUE(a.port() && b.port()) << a.banner() << b.banner();
    const auto consume = [](int port, const std::string &password) {
        auto client = clientOf(port);
        const auto r =
            client.Get("/client/setVoucherConsume?device_id=" + terminalId(0) +
                       "&password=" + password + "&voucher_no=V-SHARED&consume_number=1");
        // The status is checked before parsing, so an error page that is not JSON gives false and
        // does not throw.
        return r && r->status == 200 && nlohmann::json::parse(r->body)["result"] == 1;
    };
    for (const int port : {*a.port(), *b.port()}) {
        ASSERT_TRUE(consume(port, "pw")) << port;
        ASSERT_TRUE(consume(port, "pw")) << port; // remembered
    }
    PostgresVoucherStore store(db.uri(), 1);
    TerminalRecord terminal = *store.findTerminal(terminalId(0));
    terminal.passwordHash = hashPassword("fresh", PasswordHashCost::minimal());
    store.bindTerminal(terminal);
    for (const int port : {*a.port(), *b.port()}) {
        EXPECT_FALSE(consume(port, "pw")) << port;
        EXPECT_TRUE(consume(port, "fresh")) << port;
    }
    // Now even the right password must fail, because the terminal no longer exists in the
    // database.
    ASSERT_TRUE(store.unbindTerminal(terminalId(0)));
    for (const int port : {*a.port(), *b.port()})
        EXPECT_FALSE(consume(port, "fresh")) << port;
    // Four consumptions with the old password and two with the new one take 10 to 4, so the
    // refused attempts took nothing.
    EXPECT_EQ(store.findVoucher("V-SHARED")->usesLeft, 4);
}

TEST(PostgresInstances, StartingWithoutAReachableDatabaseSaysSoAndExits) {
    // A loopback port that nothing listens on: connection refused.
    const int closedPort = freeLoopbackPort();
    // Errors are merged into the output so that the pipe carries both. Port 0 lets the system
    // choose, so a busy port cannot be the reason for the exit.
    const std::string command =
        std::string(VOUCHER_SERVER_EXECUTABLE) +
        " --db postgresql://postgres@127.0.0.1:" + std::to_string(closedPort) +
        "/shop --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 2>&1";
    FILE *out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    // Reads to the end before pclose, so a full pipe cannot block the server; longer lines arrive
    // in pieces and are joined again.
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    const int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("cannot open database"), std::string::npos) << text;
    EXPECT_NE(text.find("refused"), std::string::npos) << text;
    // The server must give up before announcing that it accepts requests.
    EXPECT_EQ(text.find("listening"), std::string::npos) << text;
}

} // namespace
