// Password checks after a restart at production cost (Argon2id at the terminals' cost, 2 hash
// threads): how long 256 terminals logging in at once take in all, how long a known terminal's
// first login takes under a flood of wrong passwords from 200 addresses, and how long SIGTERM
// takes under that flood.

#include "raw_connection.h"
#include "server/store/sqlite/sqlite_voucher_store.h"
#include "server_fixture.h"
#include "server_process.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Nothing is percent-encoded, so ids and passwords must be plain URL characters, as the hex ids
// and the letters and digits used here are.
std::string loginTarget(const std::string &id, const std::string &password) {
    return "/client/getDeviceConf?device_id=" + id + "&device_type=qr_iphone&password=" + password;
}

// Makes one login on a connection of its own, from `source`. A failed send, or an answer without
// "result":1, counts as not logged in.
bool loggedIn(int port, const std::string &source, const std::string &target) {
    RawConnection c(port, source.c_str());
    if (!c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        return false;
    return c.receive(30s).find("\"result\":1") != std::string::npos;
}

// Spreads n over loopback addresses whose last part stays within 1 to 250: block 3 with n = 255
// gives 127.3.1.6. Terminals use block 3 and the flood block 1, so they never share an address.
std::string address(int block, int n) {
    return "127." + std::to_string(block) + "." + std::to_string(n / 250) + "." +
           std::to_string(n % 250 + 1);
}

// Eight fixed characters and four hex digits fill the twelve places before the terminator: 255
// gives 0000000C00FF. An i above 0xFFFF would be cut short.
std::string terminalId(int i) {
    char id[13];
    std::snprintf(id, sizeof id, "0000000C%04X", i);
    return id;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main() {
    raiseOpenFileLimit();
    constexpr int kTerminals = 256;
    TempDatabase db;
    {
        // The inner block ends the store's life before a server opens the same database.
        SqliteVoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("Shop");
        std::vector<std::string> hashes(kTerminals);
        std::vector<std::thread> hashing;
        hashing.reserve(8);
        for (int t = 0; t < 8; ++t)
            hashing.emplace_back([&, t] {
                // Thread t takes every eighth terminal, so thread 3 hashes 3, 11 and so on up to
                // 251. No two threads write the same element and the vector never grows meanwhile,
                // so no lock is needed.
                for (int i = t; i < kTerminals; i += 8)
                    hashes[i] =
                        hashPassword("pw" + std::to_string(i), PasswordHashCost::terminal());
            });
        for (auto &t : hashing)
            t.join();
        for (int i = 0; i < kTerminals; ++i) {
            store.bindTerminal({terminalId(i), merchant, "qr_iphone", "till", "1", hashes[i]});
            // The same address(3, i) is the source of this terminal's logins below, so each one
            // arrives from the address noted for it.
            store.noteLoginAddress(terminalId(i), address(3, i), std::time(nullptr));
        }
    }

    {
        ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "64"});
        if (!server.port()) {
            std::fprintf(stderr, "the server did not start: %s\n", server.banner().c_str());
            return 1;
        }
        std::atomic<int> accepted{0};
        std::vector<std::thread> terminals;
        terminals.reserve(kTerminals);
        // The clock starts before the threads do and is read after the last join, so the printed
        // time is that of the slowest login, thread start included.
        const auto start = Clock::now();
        for (int i = 0; i < kTerminals; ++i)
            terminals.emplace_back([&, i] {
                accepted += loggedIn(*server.port(), address(3, i),
                                     loginTarget(terminalId(i), "pw" + std::to_string(i)));
            });
        for (auto &t : terminals)
            t.join();
        std::printf("%d first logins after a restart at once: %d accepted, all answered in %.2f s "
                    "(target 5 s)\n",
                    kTerminals, accepted.load(), secondsSince(start));
    }

    // A new process on the same database, so terminal 0's login below is again the first one this
    // instance sees.
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "64"});
    const int port = *server.port();
    std::atomic<bool> stop{false};
    std::atomic<long> attempts{0};
    std::vector<std::thread> flood;
    flood.reserve(200);
    for (int i = 0; i < 200; ++i)
        flood.emplace_back([&, i] {
            // Fixed seeds repeat the same sequences in each run. Flood passwords are digits only
            // while the real ones start with "pw", so even an id that happened to match a terminal
            // would carry a wrong password.
            std::mt19937 random(static_cast<unsigned>(i));
            while (!stop) {
                char id[13];
                std::snprintf(id, sizeof id, "%012X", static_cast<unsigned>(random()));
                loggedIn(port, address(1, i), loginTarget(id, std::to_string(random())));
                // Counts finished attempts whatever their outcome, including those that got no
                // answer.
                ++attempts;
            }
        });
    // Lets the flood build up before the known terminal asks.
    std::this_thread::sleep_for(3s);
    const auto asked = Clock::now();
    const bool known = loggedIn(port, address(3, 0), loginTarget(terminalId(0), "pw0"));
    std::printf("known terminal's first login under a 200-address flood: %s in %.2f s "
                "(target 2 s)\n",
                known ? "accepted" : "NOT accepted", secondsSince(asked));
    // The flood threads are still running here; they are told to stop only after the wait for the
    // exit, so the server shuts down under load.
    const auto signalled = Clock::now();
    ::kill(server.pid(), SIGTERM);
    const auto status = server.waitWithin(30s);
    std::printf("SIGTERM under the flood: %s after %.2f s (target 2 s); %ld flood requests\n",
                status ? "exited" : "still running", secondsSince(signalled), attempts.load());
    // Each thread looks at the flag between logins, so a join may wait for one login to finish.
    stop = true;
    for (auto &t : flood)
        t.join();
    // The targets are only printed: a missed one does not change the exit code.
    return 0;
}
