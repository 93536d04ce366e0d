// Password checks after a restart, against the real executable with production hash costs:
// floods and guessers from other loopback addresses cannot keep a terminal that logged in
// before from logging in again, and many terminals logging in at once are all answered.

#include "raw_connection.h"
#include "server/store/sqlite/sqlite_voucher_store.h"
#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kTerminal = "00000000A001";
constexpr const char *kPassword = "till-pw";

std::string loginTarget(const std::string &id, const std::string &password) {
    return "/client/getDeviceConf?device_id=" + id + "&device_type=qr_iphone&password=" + password;
}

// One request on a connection of its own from `source`: its status and body (0 when no
// answer came).
std::pair<int, std::string> oneRequest(int port, const std::string &source,
                                       const std::string &target) {
    RawConnection c(port, source.c_str());
    if (!c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        return {0, ""};
    const std::string answer = c.receive(30s);
    if (answer.rfind("HTTP/1.1 ", 0) != 0)
        return {0, ""};
    const auto bodies = answerBodies(answer);
    return {std::stoi(answer.substr(9)), bodies.empty() ? "" : bodies.front()};
}

bool loggedIn(const std::pair<int, std::string> &answer) {
    return answer.first == 200 && answer.second.find("\"result\":1") != std::string::npos;
}

// The n-th loopback address of a block: 127.<block>.x.y, never 127.0.0.1.
std::string address(int block, int n) {
    return "127." + std::to_string(block) + "." + std::to_string(n / 250) + "." +
           std::to_string(n % 250 + 1);
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoginLanes : public ::testing::Test {
protected:
    LoginLanes() {
        SqliteVoucherStore store(db.path());
        merchant = store.ensureMerchant("Shop");
        store.bindTerminal({kTerminal, merchant, "qr_iphone", "till", "1",
                            hashPassword(kPassword, PasswordHashCost::terminal())});
    }

    // The terminal logs in once from its own address; then the server restarts, forgetting
    // everything it held in memory.
    void logInBeforeTheRestart() {
        ServerProcess first(VOUCHER_SERVER_EXECUTABLE, db.path());
        ASSERT_TRUE(first.port()) << first.banner();
        ASSERT_TRUE(
            loggedIn(oneRequest(*first.port(), "127.0.0.1", loginTarget(kTerminal, kPassword))));
        first.stop(SIGTERM);
    }

    std::filesystem::path logFile() const { return db.dir() / "server.log"; }

    TempDatabase db;
    std::int64_t merchant = 0;
};

// 200 addresses send wrong passwords for random device ids until the last lane is full and
// turned away; the terminal's first login after the restart, from the address it logged in
// from before, is served ahead of the checks that were waiting when it came.
TEST_F(LoginLanes, AKnownTerminalGoesAheadOfARandomIdFloodAfterARestart) {
    logInBeforeTheRestart();
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "16"});
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, busy{0};
    std::mutex timesLock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> checked; // sent, answered
    std::vector<std::thread> flood;
    flood.reserve(200);
    for (int i = 0; i < 200; ++i)
        flood.emplace_back([&, i] {
            std::mt19937 random(static_cast<unsigned>(i));
            while (!stop) {
                char id[13];
                std::snprintf(id, sizeof id, "%012X", static_cast<unsigned>(random()));
                const auto sent = Clock::now();
                const int status =
                    oneRequest(port, address(1, i), loginTarget(id, std::to_string(random())))
                        .first;
                ++answered;
                if (status == 503)
                    ++busy;
                if (status == 200) {
                    std::lock_guard lock(timesLock);
                    checked.emplace_back(sent, Clock::now());
                }
            }
        });
    const auto giveUp = Clock::now() + 120s;
    while ((busy == 0 || answered < 200) && Clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    const bool full = busy > 0;

    const auto asked = Clock::now();
    const auto login = oneRequest(port, "127.0.0.1", loginTarget(kTerminal, kPassword));
    const auto got = Clock::now();
    // Let the checks waiting when the terminal came be answered.
    std::this_thread::sleep_for(3s);
    stop = true;
    for (auto &t : flood)
        t.join();

    EXPECT_TRUE(full) << "the flood never filled the queue: it did not test it";
    EXPECT_TRUE(loggedIn(login)) << login.first << " " << login.second;
    int overtaken = 0;
    for (const auto &[sent, done] : checked)
        overtaken += sent < asked && done > got;
    EXPECT_GT(overtaken, 0) << "the terminal waited behind the flood";
    std::printf("first login after the restart under the flood: %lld ms, ahead of %d checks\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(got - asked).count()),
                overtaken);
}

// One guesser and then 64 aim at the terminal's id from other addresses after the restart;
// the id's count of wrong passwords grows, and the terminal logs in from its own address all
// the same.
TEST_F(LoginLanes, GuessersOnItsIdDoNotLockOutAKnownTerminal) {
    logInBeforeTheRestart();
    for (const int guessers : {1, 64}) {
        SCOPED_TRACE(guessers);
        ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "16"}, logFile());
        ASSERT_TRUE(server.port()) << server.banner();
        const int port = *server.port();
        std::atomic<bool> stop{false};
        std::atomic<int> attempts{0};
        std::vector<std::thread> threads;
        threads.reserve(guessers);
        for (int g = 0; g < guessers; ++g)
            threads.emplace_back([&, g] {
                for (int n = 0; !stop; ++n) {
                    oneRequest(port, address(2, g),
                               loginTarget(kTerminal, "guess" + std::to_string(g * 100000 + n)));
                    ++attempts;
                }
            });
        const auto giveUp = Clock::now() + 120s;
        while (attempts < 8 && Clock::now() < giveUp)
            std::this_thread::sleep_for(10ms);
        const auto login = oneRequest(port, "127.0.0.1", loginTarget(kTerminal, kPassword));
        stop = true;
        for (auto &t : threads)
            t.join();
        EXPECT_TRUE(loggedIn(login)) << login.first << " " << login.second;
        server.stop(SIGTERM);
        const std::string log = readFile(logFile());
        EXPECT_NE(log.find("for this device id"), std::string::npos);
        EXPECT_EQ(log.find("guess"), std::string::npos) << "a password reached the log";
    }
}

// 256 terminals log in at once after a restart, half from addresses they logged in from
// before and half from new ones: every one is queued and answered, none turned away, with
// the hash queue at its default of 32 and 2 hash threads.
TEST_F(LoginLanes, ManyFirstLoginsAtOnceAreAllAnswered) {
    constexpr int kTerminals = 256;
    {
        SqliteVoucherStore store(db.path());
        // A cheap hash keeps the test short; the queueing is the same.
        const std::string hash = hashPassword("pw", PasswordHashCost::minimal());
        for (int i = 0; i < kTerminals; ++i) {
            char id[13];
            std::snprintf(id, sizeof id, "0000000B%04X", i);
            store.bindTerminal({id, merchant, "qr_iphone", "till", "1", hash});
            if (i % 2)
                store.noteLoginAddress(id, address(3, i), std::time(nullptr));
        }
    }
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "16"});
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();
    std::atomic<int> ready{0}, accepted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> terminals;
    std::mutex failuresLock;
    std::vector<int> failures;
    terminals.reserve(kTerminals);
    for (int i = 0; i < kTerminals; ++i)
        terminals.emplace_back([&, i] {
            char id[13];
            std::snprintf(id, sizeof id, "0000000B%04X", i);
            ++ready;
            while (!go)
                std::this_thread::yield();
            const auto answer = oneRequest(port, address(3, i), loginTarget(id, "pw"));
            if (loggedIn(answer)) {
                ++accepted;
            } else {
                std::lock_guard lock(failuresLock);
                failures.push_back(answer.first);
            }
        });
    while (ready < kTerminals)
        std::this_thread::yield();
    go = true;
    for (auto &t : terminals)
        t.join();
    EXPECT_EQ(accepted, kTerminals)
        << "statuses of the others: " << ::testing::PrintToString(failures);
}

} // namespace
