// Load on voucher-server from a second process over loopback: requests per second and latency
// percentiles of a lookup and a consumption, beside the bare hello probe as the HTTP ceiling
// of the same server. Each is measured without attack, while 1,000 idle and 128 slow
// connections are held open, and while 200 clients flood the server with wrong passwords.
// With --baseline, another build (e.g. an older release) is measured the same way, side by
// side. Bounded: each message runs for a fixed time and stops by itself.
//
//   server_load_bench [--connections N] [--seconds S] [--rounds R] [--only MESSAGE]
//                     [--server PATH] [--baseline PATH-OF-ANOTHER-voucher-server]
//                     [--baseline-schema N] [--attacks none|all]
//
// --baseline-schema N marks the baseline's copy of the database with schema version N, for an
// older build that refuses a newer file whose additions it would not use.

#include "attacks.h"
#include "load_driver.h"
#include "password_hash.h"
#include "server_fixture.h"
#include "server_process.h"

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using namespace vserver::bench;

namespace {

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct Scenario {
    const char *name;
    std::function<std::unique_ptr<bench::Attack>(int port)> start;
};

struct Message {
    const char *name;
    std::vector<std::string> targets;
    bool underAttack; // measured in the attack scenarios too
};

// Every scenario's median load per message for one server build.
using Results = std::map<std::string, std::map<std::string, Load>>;

Load median(std::vector<Load> rounds) {
    std::sort(rounds.begin(), rounds.end(), [](const Load &a, const Load &b) {
        return a.requestsPerSecond < b.requestsPerSecond;
    });
    Load l = rounds[rounds.size() / 2];
    l.failures = 0;
    for (const Load &x : rounds)
        l.failures += x.failures;
    return l;
}

Results measure(const std::string &executable, const std::string &database,
                const std::vector<Message> &messages, const std::vector<Scenario> &scenarios,
                int connections, double seconds, int rounds, const std::string &only) {
    ServerProcess server(executable, database, {"--threads", "128"});
    if (!server.port()) {
        std::fprintf(stderr, "%s did not start: %s\n", executable.c_str(), server.banner().c_str());
        std::exit(2);
    }
    const int port = *server.port();
    Results results;
    std::printf("\n%s\n", executable.c_str());
    std::printf("%-14s %-20s %10s %8s %8s %8s %8s %9s\n", "scenario", "message (median)", "req/s",
                "p50 ms", "p90 ms", "p99 ms", "max ms", "failures");
    for (const Scenario &scenario : scenarios) {
        const auto attack = scenario.start ? scenario.start(port) : nullptr;
        if (attack)
            std::this_thread::sleep_for(std::chrono::seconds(2)); // at its height
        std::map<std::string, std::vector<Load>> loads;
        // The rounds interleave the messages, so a machine that gets busier or quieter
        // meanwhile moves all of them alike.
        for (int r = 0; r < rounds; ++r)
            for (const Message &m : messages)
                if ((only.empty() || only == m.name) && (!attack || m.underAttack))
                    loads[m.name].push_back(drive(port, m.targets, connections, seconds));
        for (const Message &m : messages) {
            if (!loads.count(m.name))
                continue;
            const Load l = median(loads[m.name]);
            results[scenario.name][m.name] = l;
            std::printf("%-14s %-20s %10.0f %8.2f %8.2f %8.2f %8.2f %9ld\n", scenario.name, m.name,
                        l.requestsPerSecond, l.p50, l.p90, l.p99, l.max, l.failures);
        }
        if (attack)
            std::printf("%-14s (%ld attacking requests or connections)\n", "", attack->made());
    }
    std::printf("server peak resident memory: %ld KiB\n", peakResidentKiB(server.pid()));
    if (scenarios.size() > 1) {
        // How long SIGTERM takes while every attack is on and the terminals keep sending.
        bench::HeldConnections held(port, 1000, 128);
        bench::WrongPasswordFlood flood(port, 200);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::thread load([&] { drive(port, messages[2].targets, connections, 3); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = Clock::now();
        const int status = server.stop(SIGTERM);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        load.join();
        std::printf("SIGTERM under every attack: exited %s after %.0f ms\n",
                    WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "cleanly" : "UNCLEANLY", ms);
    }
    return results;
}

} // namespace

int main(int argc, char **argv) {
    int connections = 64;
    double seconds = 2;
    int rounds = 3;
    std::string only; // one message alone, for profiling
    std::string executable = VOUCHER_SERVER_EXECUTABLE;
    std::string baseline; // another build, measured side by side
    int baselineSchema = 0;
    bool attacks = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--connections")
            connections = std::clamp(std::atoi(argv[i + 1]), 1, 512);
        else if (name == "--seconds")
            seconds = std::clamp(std::atof(argv[i + 1]), 0.2, 60.0);
        else if (name == "--rounds")
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 20);
        else if (name == "--only")
            only = argv[i + 1];
        else if (name == "--server")
            executable = argv[i + 1];
        else if (name == "--baseline")
            baseline = argv[i + 1];
        else if (name == "--baseline-schema")
            baselineSchema = std::atoi(argv[i + 1]);
        else if (name == "--attacks")
            attacks = std::string(argv[i + 1]) != "none";
    }
    test::raiseOpenFileLimit();

    // The database lives in the working directory, so that a consumption pays for its
    // synchronous commit on a real disk rather than on a memory file system.
    constexpr int kVouchers = 1000;
    TempDatabase db(std::filesystem::current_path());
    {
        SqliteVoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("Shop");
        store.bindTerminal({"00000000BE01", merchant, "qr_iphone", "till", "1",
                            hashPassword("bench-pw", PasswordHashCost::interactive())});
        for (int v = 0; v < kVouchers; ++v)
            store.addVoucher({std::to_string(900000000000 + v), merchant, "午餐券", "工作日", "次",
                              1'000'000'000, 1, std::nullopt});
    }
    const std::string login = "device_id=00000000BE01&password=bench-pw";
    const auto each = [&](const std::string &prefix, const std::string &suffix) {
        std::vector<std::string> targets;
        for (int v = 0; v < kVouchers; ++v)
            targets.push_back(prefix + std::to_string(900000000000 + v) + suffix);
        return targets;
    };
    const std::vector<Message> messages = {
        {"hello", {"/client/hello"}, true},
        {"getVoucherInfo",
         each("/client/getVoucherInfo?" + login + "&input_type=ecode&voucher_no=", ""), true},
        {"setVoucherConsume",
         each("/client/setVoucherConsume?" + login + "&voucher_no=", "&consume_number=1"), true},
        // Every terminal redeeming the same voucher at once: the consumptions of one commit
        // share its one read and write of the voucher.
        {"  one voucher",
         {"/client/setVoucherConsume?" + login + "&voucher_no=900000000000&consume_number=1"},
         false},
    };
    std::vector<Scenario> scenarios = {{"no attack", nullptr}};
    if (attacks) {
        scenarios.push_back({"held conns", [](int port) {
                                 return std::make_unique<bench::HeldConnections>(port, 1000, 128);
                             }});
        scenarios.push_back({"pw flood", [](int port) {
                                 return std::make_unique<bench::WrongPasswordFlood>(port, 200);
                             }});
    }
    std::printf("voucher-server load: %d connections, %d rounds of %.1f s per message, loopback; "
                "%d vouchers\n",
                connections, rounds, seconds, kVouchers);
    const Results now =
        measure(executable, db.path(), messages, scenarios, connections, seconds, rounds, only);
    if (!only.empty())
        return 0;

    bool met = true;
    const auto &calm = now.at("no attack");
    if (!baseline.empty()) {
        // The baseline without attack: under attack an older layer may not answer at all.
        const std::string copy = db.path() + ".baseline";
        std::filesystem::copy_file(db.path(), copy);
        if (baselineSchema > 0) {
            sqlite3 *handle = nullptr;
            sqlite3_open(copy.c_str(), &handle);
            sqlite3_exec(handle, ("PRAGMA user_version=" + std::to_string(baselineSchema)).c_str(),
                         nullptr, nullptr, nullptr);
            sqlite3_close(handle);
        }
        const Results before = measure(baseline, copy, messages, {{"no attack", nullptr}},
                                       connections, seconds, rounds, only);
        std::printf("\nwithout attack, this build against the baseline:\n");
        for (const Message &m : messages) {
            const double ratio = calm.at(m.name).requestsPerSecond /
                                 before.at("no attack").at(m.name).requestsPerSecond;
            std::printf("  %-20s %6.2f x\n", m.name, ratio);
        }
    }
    for (const auto &[scenario, loads] : now) {
        if (scenario == "no attack")
            continue;
        std::printf("\n%s, against no attack (target: lookups and consumptions >= 0.80, p99 "
                    "under 50 ms):\n",
                    scenario.c_str());
        for (const auto &[name, l] : loads) {
            const double ratio = l.requestsPerSecond / calm.at(name).requestsPerSecond;
            const bool counts = name != "hello";
            const bool ok = !counts || (ratio >= 0.8 && l.p99 < 50 && l.failures == 0);
            met = met && ok;
            std::printf("  %-20s %6.2f x, p99 %6.2f ms%s\n", name.c_str(), ratio, l.p99,
                        counts ? (ok ? "  met" : "  MISSED") : "");
        }
    }
    std::printf("\ntargets under attack: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
