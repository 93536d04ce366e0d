// The server as attackers and broken clients meet it: idle and slow connections, floods of
// wrong passwords, targeted guessing, pipelining, other methods, and what reaches the log.
// Everything runs over loopback against the real executable, in bounded loops.

#include "raw_connection.h"
#include "server/store/sqlite/sqlite_db.h"
#include "server/store/sqlite/sqlite_voucher_store.h"
#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kTerminal = "00000000A001";
constexpr const char *kPassword = "till-pw";
constexpr std::int64_t kUses = 1000000;

const std::string kLogin = std::string("device_id=") + kTerminal + "&password=" + kPassword;
const std::string kLookup = "/client/getVoucherInfo?" + kLogin + "&input_type=ecode&voucher_no=V1";
const std::string kConsume =
    "/client/setVoucherConsume?" + kLogin + "&voucher_no=V1&consume_number=1";

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One shop, one terminal with a password hashed as in production, one voucher with many uses.
class HostileClients : public ::testing::Test {
protected:
    HostileClients() {
        SqliteVoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("Shop");
        store.bindTerminal({kTerminal, merchant, "qr_iphone", "till", "1",
                            hashPassword(kPassword, PasswordHashCost::terminal())});
        store.addVoucher({"V1", merchant, "Lunch", "", "次", kUses, 1, std::nullopt});
    }

    std::int64_t usesLeft() { return SqliteVoucherStore(db.path()).findVoucher("V1")->usesLeft; }
    std::filesystem::path logFile() const { return db.dir() / "server.log"; }

    static httplib::Client client(int port) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(30, 0);
        c.set_read_timeout(30, 0);
        return c;
    }
    // Result 1 of a JSON message (false for no answer, another status or a refusal).
    static bool succeeds(httplib::Client &c, const std::string &target) {
        const auto r = c.Get(target);
        return r && r->status == 200 && r->body.find("\"result\":1") != std::string::npos;
    }

    TempDatabase db;
};

// Connections that send nothing, or a head a byte at a time, hold a descriptor each and no
// worker: the server, with only 4 threads, answers others while 1,128 of them are open, and
// closes the slow ones once their request is overdue.
TEST_F(HostileClients, IdleAndSlowConnectionsDoNotStopOthers) {
    if (raiseOpenFileLimit() < 2400)
        GTEST_SKIP() << "the test needs 2,400 descriptors and may not raise its limit";
    ServerProcess server(
        VOUCHER_SERVER_EXECUTABLE, db.path(),
        {"--threads", "4", "--max-connections-per-address", "5000", "--request-timeout", "3"});
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();
    auto c = client(port);
    ASSERT_TRUE(succeeds(c, kLookup)); // the terminal is remembered from here on

    std::vector<RawConnection> idle, slow;
    for (int i = 0; i < 1000; ++i)
        idle.emplace_back(port);
    for (int i = 0; i < 128; ++i)
        slow.emplace_back(port);
    for (const auto &connection : idle)
        ASSERT_TRUE(connection.connected());
    const std::string head = "GET /client/hello HTTP/1.1\r\nHost: x\r\n";
    int answered = 0;
    for (std::size_t byte = 0; byte < 8; ++byte) {
        for (auto &connection : slow)
            connection.send(head.substr(byte, 1));
        auto fresh = client(port);
        const auto hello = fresh.Get("/client/hello");
        answered += hello && hello->body == "YES";
        answered += succeeds(fresh, kLookup);
    }
    EXPECT_EQ(answered, 16);

    // Past the deadline the slow heads are cut off, never answered.
    for (auto &connection : slow) {
        ASSERT_TRUE(connection.closedWithin(30s));
        EXPECT_EQ(connection.receive(0ms), "");
    }
    EXPECT_TRUE(idle.front().closedWithin(30s));
}

// One address may open only so many connections, and the server only so many in all; the
// one too many is closed at once rather than left waiting, and others still get in.
TEST_F(HostileClients, ConnectionLimitsRefuseTheOneTooManyAtOnce) {
    struct Case {
        const char *limit;
        const char *otherAddress; // where a connection still gets in (nothing: none does)
    };
    for (const Case &limit :
         {Case{"--max-connections-per-address", "127.0.0.2"}, Case{"--max-connections", nullptr}}) {
        SCOPED_TRACE(limit.limit);
        ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(),
                             {"--threads", "1", limit.limit, "8"});
        ASSERT_TRUE(server.port()) << server.banner();
        std::vector<RawConnection> held;
        for (int i = 0; i < 8; ++i) {
            held.emplace_back(*server.port());
            ASSERT_TRUE(held.back().connected());
        }
        // The held ones are accepted before the next arrives.
        RawConnection probe(*server.port());
        probe.send("GET /client/hello HTTP/1.1\r\nHost: x\r\n\r\n");
        const std::string answer = probe.receive(
            10s, [](const std::string &got) { return got.find("YES") != std::string::npos; });
        EXPECT_EQ(answer.find("YES"), std::string::npos);
        EXPECT_TRUE(probe.closedWithin(10s));
        if (limit.otherAddress) {
            RawConnection other(*server.port(), limit.otherAddress);
            other.send("GET /client/hello HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_NE(other
                          .receive(10s,
                                   [](const std::string &got) {
                                       return got.find("YES") != std::string::npos;
                                   })
                          .find("YES"),
                      std::string::npos);
        }
        // A held connection still works.
        held.front().send("GET /client/hello HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_NE(held.front()
                      .receive(10s,
                               [](const std::string &got) {
                                   return got.find("YES") != std::string::npos;
                               })
                      .find("YES"),
                  std::string::npos);
    }
}

// One request on a connection of its own from `source`, as a flood sends it; the status of
// the answer, or 0 when the connection was closed without one (turned away at the door).
int statusOfOneRequest(int port, const char *source, const std::string &target) {
    RawConnection c(port, source);
    if (!c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        return 0;
    const std::string answer = c.receive(30s);
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9)) : 0;
}

// 200 clients at once send logins with random device ids and passwords. The password checks
// they need queue on the small hashing pool or are turned away (503); the remembered
// terminal's lookups and consumptions and the probe go on beside them.
TEST_F(HostileClients, WrongPasswordFloodLeavesTheRememberedTerminalAlone) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "16"});
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();
    auto till = client(port);
    till.set_keep_alive(true);
    ASSERT_TRUE(succeeds(till, kLookup));
    const std::int64_t before = usesLeft();

    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, busy{0}, other{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 200; ++i)
        flood.emplace_back([&, i] {
            std::mt19937 random(static_cast<unsigned>(i));
            for (int n = 0; n < 50 && !stop; ++n) {
                char id[13];
                std::snprintf(id, sizeof id, "%012X", static_cast<unsigned>(random()));
                const int status = statusOfOneRequest(
                    port, "127.0.0.3",
                    "/client/getDeviceConf?device_id=" + std::string(id) +
                        "&device_type=qr_iphone&password=" + std::to_string(random()));
                // Refused, busy, or (past the address's connection limit) closed at once.
                ++(status == 200 ? refused : status == 503 || status == 0 ? busy : other);
            }
        });
    // Once the flood is at its height.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (busy + refused < 200 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    int consumed = 0, looked = 0, probed = 0;
    for (int i = 0; i < 40; ++i) {
        consumed += succeeds(till, kConsume);
        looked += succeeds(till, kLookup);
        const auto hello = till.Get("/client/hello");
        probed += hello && hello->body == "YES";
    }
    stop = true;
    for (auto &t : flood)
        t.join();
    EXPECT_EQ(consumed, 40);
    EXPECT_EQ(looked, 40);
    EXPECT_EQ(probed, 40);
    EXPECT_EQ(usesLeft(), before - 40);
    EXPECT_GT(busy, 0) << "the hashing queue never filled: the flood did not test it";
    EXPECT_GT(refused, 0);
    EXPECT_EQ(other, 0);
}

// Many guessers aim at one terminal from another address. They are slowed, each wrong
// password counted in the log, while the terminal itself, not yet remembered, logs in.
TEST_F(HostileClients, TargetedGuessingDoesNotLockOutTheTerminal) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "16"}, logFile());
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 64; ++i)
        guessers.emplace_back([&, i] {
            for (int n = 0; n < 100 && !stop; ++n) {
                RawConnection c(port, "127.0.0.2");
                c.send("GET /client/getDeviceConf?device_id=" + std::string(kTerminal) +
                       "&device_type=qr_iphone&password=guess" + std::to_string(i * 1000 + n) +
                       " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
                c.closedWithin(30s);
                ++attempts;
            }
        });
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (attempts < 64 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    auto till = client(port);
    const auto login = till.Get(std::string("/client/getDeviceConf?device_id=") + kTerminal +
                                "&device_type=qr_iphone&password=" + kPassword);
    const bool loggedIn = login && login->body.find("\"result\":1") != std::string::npos;
    stop = true;
    for (auto &t : guessers)
        t.join();
    EXPECT_TRUE(loggedIn) << (login ? login->status : -1);
    server.stop(SIGTERM);
    const std::string log = readFile(logFile());
    EXPECT_NE(log.find("for this device id"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("guess"), std::string::npos) << "a password reached the log";
}

std::int64_t usesLeftInReceipt(const std::string &body) {
    const std::string label = "剩余：";
    const auto at = body.find(label);
    return at == std::string::npos ? -1 : std::stoll(body.substr(at + label.size()));
}

// Requests sent back to back on one connection are answered completely and in order; the
// database then holds exactly the consumptions that were answered.
TEST_F(HostileClients, PipelinedRequestsAreAnsweredInOrder) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path());
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();
    const auto request = [](const std::string &target) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    };
    struct Case {
        const char *name;
        std::vector<std::string> targets;
    };
    std::vector<std::string> consumptions(40, kConsume);
    std::vector<std::string> mixed;
    for (int i = 0; i < 10; ++i)
        mixed.insert(mixed.end(), {"/client/hello", kLookup, kConsume, "/client/nothing"});
    for (const Case &c : {Case{"40 consumptions", consumptions}, Case{"mixed", mixed}}) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = usesLeft();
        RawConnection connection(port);
        std::string all;
        for (const auto &target : c.targets)
            all += request(target);
        ASSERT_TRUE(connection.send(all));
        std::vector<int> statuses;
        const std::string raw = connection.receive(30s, [&](const std::string &got) {
            return answerBodies(got).size() == c.targets.size();
        });
        const auto bodies = answerBodies(raw, &statuses);
        // Every one answered, or the connection closed after those answered.
        if (bodies.size() < c.targets.size()) {
            EXPECT_TRUE(connection.closedWithin(10s));
        }
        std::int64_t consumed = 0, lastLeft = before;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const std::string &target = c.targets[i];
            if (target == kConsume) {
                EXPECT_EQ(statuses[i], 200);
                const std::int64_t left = usesLeftInReceipt(bodies[i]);
                EXPECT_EQ(left, lastLeft - 1) << "answer " << i << " out of order";
                lastLeft = left;
                ++consumed;
            } else if (target == "/client/hello") {
                EXPECT_EQ(bodies[i], "YES") << i;
            } else if (target == kLookup) {
                EXPECT_NE(bodies[i].find("\"Title\""), std::string::npos) << i;
            } else {
                EXPECT_EQ(statuses[i], 404) << i;
            }
        }
        EXPECT_EQ(bodies.size(), c.targets.size());
        EXPECT_EQ(usesLeft(), before - consumed);
    }
}

// Only GET reaches the messages: a consumption sent with any other method is refused with 405
// and consumes nothing.
TEST_F(HostileClients, OtherMethodsAreRefusedAndChangeNothing) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path());
    ASSERT_TRUE(server.port()) << server.banner();
    const std::int64_t before = usesLeft();
    for (const char *method : {"HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
        SCOPED_TRACE(method);
        RawConnection c(*server.port());
        c.send(std::string(method) + " " + kConsume +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
        const std::string answer = c.receive(
            10s, [](const std::string &got) { return got.find("\r\n\r\n") != std::string::npos; });
        EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << answer;
        EXPECT_NE(answer.find("Allow: GET"), std::string::npos) << answer;
    }
    EXPECT_EQ(usesLeft(), before);
}

// Whatever the key's spelling, and however the requests arrive, no password value reaches the
// log; the access lines are there all the same.
TEST_F(HostileClients, NoPasswordReachesTheLog) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {}, logFile());
    ASSERT_TRUE(server.port()) << server.banner();
    const std::vector<std::string> keys = {"password",     "Password",    "PASSWORD",
                                           ";password",    "password%00", "pass%77ord",
                                           "pass%2577ord", "%70assword",  "x_password"};
    std::string pipelined;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string target = "/client/getDeviceConf?device_id=" + std::string(kTerminal) +
                                   "&device_type=qr_iphone&" + keys[i] + "=SECRET" +
                                   std::to_string(i);
        auto c = client(*server.port());
        ASSERT_TRUE(c.Get(target));
        pipelined += "GET " + target + "X HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    // The same pipelined, then a head cut in the middle of a password.
    RawConnection c(*server.port());
    c.send(pipelined);
    c.receive(10s, [&](const std::string &got) { return answerBodies(got).size() == keys.size(); });
    RawConnection cut(*server.port());
    cut.send("GET /client/getDeviceConf?device_id=X&password=SECRETCUT");
    server.stop(SIGTERM);
    const std::string log = readFile(logFile());
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), static_cast<long>(2 * keys.size()));
}

// A store that fails answers 500 with no content, and the access line says why.
TEST_F(HostileClients, AStoreFailureIsLoggedWithItsReason) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {}, logFile());
    ASSERT_TRUE(server.port()) << server.banner();
    auto till = client(*server.port());
    ASSERT_TRUE(succeeds(till, kLookup));
    {
        // Another process holds the write lock for longer than the server waits for it.
        Database other(db.path(), false);
        other.exec("BEGIN IMMEDIATE");
        const auto r = till.Get(kConsume);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500);
        EXPECT_EQ(r->body, "");
        other.exec("ROLLBACK");
    }
    const auto again = till.Get(kConsume);
    server.stop(SIGTERM);
    const std::string log = readFile(logFile());
    ASSERT_TRUE(again) << log;
    EXPECT_EQ(again->status, 200) << again->body << log;
    EXPECT_NE(again->body.find("\"result\":1"), std::string::npos) << again->body << log;
    EXPECT_NE(log.find(" 500 0 (database locked"), std::string::npos) << log;
}

// SIGTERM ends the server promptly and cleanly while clients hold idle and slow connections,
// consume, flood it with wrong passwords for random ids from many addresses and guess the
// terminal's password from others: it stops accepting, answers the waiting password checks
// and closes the store.
TEST_F(HostileClients, SigtermStopsUnderLoad) {
    if (raiseOpenFileLimit() < 1200)
        GTEST_SKIP() << "the test needs 1,200 descriptors and may not raise its limit";
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "8"});
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();
    std::vector<RawConnection> held;
    for (int i = 0; i < 200; ++i) {
        held.emplace_back(port);
        if (i % 2)
            held.back().send("GET /client/hel");
    }
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 32; ++i)
        load.emplace_back([&, i] {
            auto c = client(port);
            c.set_read_timeout(5, 0);
            for (int n = 0; n < 100000 && !stop; ++n) {
                const auto target =
                    i % 2 ? kConsume
                          : "/client/getDeviceConf?device_id=00000000FF" + std::to_string(i) +
                                "&device_type=qr_iphone&password=" + std::to_string(n);
                if (!c.Get(target))
                    return; // the server is gone
                ++answers;
            }
        });
    for (int i = 0; i < 96; ++i)
        load.emplace_back([&, i] {
            const std::string source =
                "127.0." + std::to_string(1 + i / 64) + "." + std::to_string(1 + i % 64);
            const bool guesser = i >= 64;
            for (int n = 0; n < 100000 && !stop; ++n) {
                const std::string id =
                    guesser ? std::string(kTerminal) : "0000000F" + std::to_string(1000 + n % 9000);
                if (statusOfOneRequest(port, source.c_str(),
                                       "/client/getDeviceConf?device_id=" + id +
                                           "&device_type=qr_iphone&password=x" +
                                           std::to_string(n)) == 0 &&
                    stop)
                    return;
                ++answers;
            }
        });
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (answers < 400 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(server.pid(), SIGTERM);
    const auto status = server.waitWithin(20s);
    const auto stopped = std::chrono::steady_clock::now();
    stop = true;
    for (auto &t : load)
        t.join();
    ASSERT_TRUE(status) << "the server did not stop";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::printf(
        "stopped %lld ms after SIGTERM\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(stopped - signalled).count()));
}

} // namespace
