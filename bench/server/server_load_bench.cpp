// Load on voucher-server from a second process over loopback: requests per second and latency
// percentiles of a lookup and a consumption, beside the bare hello probe as the HTTP ceiling
// of the same server. Each is measured without attack, while 1,000 idle and 128 slow
// connections are held open, and while 200 clients flood the server with wrong passwords.
// With --baseline, another build (e.g. an older release) is measured the same way, side by
// side. Bounded: each message runs for a fixed time and stops by itself.
//
// The physical limits, in the same run: this disk's durable SQLite ceiling (a plain loop in
// this process) as the anchor of consumptions, hello as the anchor of lookups, and a big shop
// (a million vouchers, a million consumptions of another terminal) for lookups, a one-day
// record fetch, and the memory of 128 year-long record fetches at once.
//
//   server_load_bench [--connections N] [--seconds S] [--rounds R] [--only MESSAGE]
//                     [--server PATH] [--baseline PATH-OF-ANOTHER-voucher-server]
//                     [--baseline-schema N] [--attacks none|all] [--limits none|all]
//                     [--server-threads N] [--baseline-platform none]
//
// --baseline-schema N marks the baseline's copy of the database with schema version N, for an
// older build that refuses a newer file whose additions it would not use;
// --baseline-platform none starts the baseline without the platform's listener, which a build
// older than the platform does not know.

#include "attacks.h"
#include "durable_ceiling.h"
#include "load_driver.h"
#include "server/core/local_time.h"
#include "server/core/password_hash.h"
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
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using namespace vserver::bench;

namespace {

long residentKiB(pid_t pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Processor seconds a process has used so far, its own threads' and the whole machine's.
double cpuSeconds(const std::string &statPath, bool machine) {
    std::ifstream stat(statPath);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(machine ? text.substr(text.find("cpu") + 3)
                                      : text.substr(text.rfind(')') + 2));
    std::vector<double> values;
    for (std::string f; fields >> f && values.size() < 15;)
        values.push_back(std::atof(f.c_str()));
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (machine) // user, nice, system: what ran, whoever it was
        return (values[0] + values[1] + values[2]) / tick;
    return values.size() > 12 ? (values[11] + values[12]) / tick : 0; // utime, stime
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

int serverThreads = 128;

Results measure(const std::string &executable, bool platformListener, const std::string &database,
                const std::vector<Message> &messages, const std::vector<Scenario> &scenarios,
                int connections, double seconds, int rounds, const std::string &only) {
    ServerProcess server(executable, database, {"--threads", std::to_string(serverThreads)}, {},
                         platformListener);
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
        const std::string serverStat = "/proc/" + std::to_string(server.pid()) + "/stat";
        const double serverBefore = cpuSeconds(serverStat, false);
        const double machineBefore = cpuSeconds("/proc/stat", true);
        const auto began = Clock::now();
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
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        std::printf("%-14s server used %.1f cores, the machine %.1f", "",
                    (cpuSeconds(serverStat, false) - serverBefore) / wall,
                    (cpuSeconds("/proc/stat", true) - machineBefore) / wall);
        if (attack)
            std::printf("; %ld attacking requests or connections", attack->made());
        std::printf("\n");
    }
    std::printf("server peak resident memory: %ld KiB\n", residentKiB(server.pid(), "VmHWM:"));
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

// A big shop: a million vouchers, a million consumptions of another terminal today, and a
// year of ours (10,000, a few of them today), written straight into a fresh database.
void fillBigShop(const std::string &path) {
    {
        SqliteVoucherStore store(path);
        const auto merchant = store.ensureMerchant("Shop");
        for (const char *id : {"00000000BE01", "00000000BE02"})
            store.bindTerminal({id, merchant, "qr_iphone", "till", "1",
                                hashPassword("bench-pw", PasswordHashCost::terminal())});
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto exec = [&](const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    exec("BEGIN");
    sqlite3_stmt *voucher = nullptr, *consumption = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO vouchers (voucher_no, merchant_id, title, remark, "
                       "consume_type, uses_left, default_consume_number) "
                       "VALUES (?, 1, '午餐券', '工作日', '次', 1000000000, 1)",
                       -1, &voucher, nullptr);
    for (long v = 0; v < 1'000'000; ++v) {
        sqlite3_bind_text(voucher, 1, std::to_string(800000000000 + v).c_str(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_step(voucher);
        sqlite3_reset(voucher);
    }
    sqlite3_prepare_v2(db,
                       "INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                       "uses_left_after) VALUES (?, ?, ?, 1, 1)",
                       -1, &consumption, nullptr);
    const std::time_t now = std::time(nullptr);
    const auto add = [&](std::time_t at, const char *device, long v) {
        sqlite3_bind_int64(consumption, 1, at);
        sqlite3_bind_text(consumption, 2, device, -1, SQLITE_STATIC);
        sqlite3_bind_text(consumption, 3, std::to_string(800000000000 + v).c_str(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_step(consumption);
        sqlite3_reset(consumption);
    };
    const std::time_t today = periodStart(now, 1);
    for (long i = 0; i < 1'000'000; ++i)
        add(today + i % std::max<std::time_t>(1, now - today), "00000000BE02", i);
    for (long i = 0; i < 10'000; ++i)
        add(i < 3 ? now - i : now - 86400 - i * (365L * 86400 / 10'000), "00000000BE01", i);
    sqlite3_finalize(voucher);
    sqlite3_finalize(consumption);
    exec("COMMIT");
    exec("ANALYZE");
    sqlite3_close(db);
}

struct BigShopFigures {
    Load lookups;
    double dayFetchMedianMs = 0, dayFetchP99Ms = 0;
    int burstAnswered = 0, burstBusy = 0, burstOther = 0;
    long peakKiB = 0, afterBurstKiB = 0, afterBurstAnonKiB = 0;
};

BigShopFigures measureBigShop(const std::string &executable, int connections, double seconds) {
    TempDatabase db(std::filesystem::current_path());
    std::printf("\nfilling a shop with a million vouchers and a million consumptions...\n");
    fillBigShop(db.path());
    ServerProcess server(executable, db.path(), {"--threads", "128"});
    if (!server.port()) {
        std::fprintf(stderr, "%s did not start: %s\n", executable.c_str(), server.banner().c_str());
        std::exit(2);
    }
    const int port = *server.port();
    const std::string login = "device_id=00000000BE01&password=bench-pw";
    BigShopFigures f;
    std::vector<std::string> lookups;
    for (long v = 0; v < 1000; ++v)
        lookups.push_back("/client/getVoucherInfo?" + login + "&input_type=ecode&voucher_no=" +
                          std::to_string(800000000000 + (v * 7919) % 1'000'000));
    f.lookups = drive(port, lookups, connections, seconds);

    // One terminal's one-day records among a million consumptions of another.
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    std::vector<double> fetches;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        const auto r = c.Get("/client/getConsumeRecord?" + login + "&days=1");
        fetches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!r || r->status != 200)
            std::fprintf(stderr, "one-day record fetch failed\n");
    }
    std::sort(fetches.begin(), fetches.end());
    f.dayFetchMedianMs = fetches[fetches.size() / 2];
    f.dayFetchP99Ms = fetches[fetches.size() * 99 / 100];

    // 128 year-long record fetches of that terminal at once (10,000 rows each).
    std::atomic<int> answered{0}, busy{0}, other{0};
    std::vector<std::thread> burst;
    for (int i = 0; i < 128; ++i)
        burst.emplace_back([&] {
            httplib::Client b("127.0.0.1", port);
            b.set_read_timeout(30, 0);
            const auto r = b.Get("/client/getConsumeRecord?" + login + "&days=366");
            (!r ? other : r->status == 200 ? answered : r->status == 503 ? busy : other)++;
        });
    for (auto &t : burst)
        t.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    f.burstAnswered = answered;
    f.burstBusy = busy;
    f.burstOther = other;
    f.peakKiB = residentKiB(server.pid(), "VmHWM:");
    f.afterBurstKiB = residentKiB(server.pid(), "VmRSS:");
    f.afterBurstAnonKiB = residentKiB(server.pid(), "RssAnon:");
    return f;
}

void reportPhysicalLimits(const std::map<std::string, Load> &calm, const std::string &executable,
                          int connections, double seconds) {
    const double ceiling = bench::durableSqliteCeiling(std::filesystem::current_path(), seconds);
    const BigShopFigures big = measureBigShop(executable, connections, seconds);
    const Load &hello = calm.at("hello");
    const Load &lookup = calm.at("getVoucherInfo");
    const Load &consume = calm.at("setVoucherConsume");
    std::printf("\nphysical limits (same run):\n");
    std::printf("  durable SQLite ceiling (3 statements, WAL, FULL, 64 a commit): %.0f "
                "consumptions/s\n",
                ceiling);
    std::printf("  lookups among 1,000,000 vouchers: %.0f req/s, p99 %.2f ms\n",
                big.lookups.requestsPerSecond, big.lookups.p99);
    std::printf("  one-day record fetch among 1,000,000 consumptions of another terminal: median "
                "%.3f ms, p99 %.3f ms\n",
                big.dayFetchMedianMs, big.dayFetchP99Ms);
    std::printf("  128 year-long record fetches of one terminal at once: %d answered, %d told "
                "503, %d other; server peak %ld KiB, %ld KiB a second after (%ld KiB of it not "
                "file pages)\n",
                big.burstAnswered, big.burstBusy, big.burstOther, big.peakKiB, big.afterBurstKiB,
                big.afterBurstAnonKiB);
    struct Target {
        const char *what;
        double value;
        double bound;
        bool atLeast;
    };
    const Target targets[] = {
        {"lookups / hello", lookup.requestsPerSecond / hello.requestsPerSecond, 0.6, true},
        {"consumptions / durable SQLite", consume.requestsPerSecond / ceiling, 0.6, true},
        {"consumptions / hello", consume.requestsPerSecond / hello.requestsPerSecond, 0.25, true},
        {"lookup p99 ms", lookup.p99, 20, false},
        {"consumption p99 ms", consume.p99, 20, false},
        {"lookups 1M / 1k vouchers", big.lookups.requestsPerSecond / lookup.requestsPerSecond, 0.85,
         true},
        {"one-day record fetch ms", big.dayFetchMedianMs, 1, false},
    };
    for (const Target &t : targets) {
        const bool ok = t.atLeast ? t.value >= t.bound : t.value < t.bound;
        std::printf("  %-32s %8.3f  (target %s %.2f)  %s\n", t.what, t.value,
                    t.atLeast ? ">=" : "<", t.bound, ok ? "met" : "MISSED");
    }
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
    bool baselineWithoutPlatform = false; // a baseline older than the platform's listener
    bool attacks = true;
    bool physicalLimits = true;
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
        else if (name == "--server-threads")
            serverThreads = std::clamp(std::atoi(argv[i + 1]), 1, 1024);
        else if (name == "--baseline-schema")
            baselineSchema = std::atoi(argv[i + 1]);
        else if (name == "--baseline-platform")
            baselineWithoutPlatform = std::string(argv[i + 1]) == "none";
        else if (name == "--attacks")
            attacks = std::string(argv[i + 1]) != "none";
        else if (name == "--limits")
            physicalLimits = std::string(argv[i + 1]) != "none";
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
                            hashPassword("bench-pw", PasswordHashCost::terminal())});
        for (int v = 0; v < kVouchers; ++v)
            store.addVoucher({std::to_string(900000000000 + v), merchant, "午餐券", "工作日", "次",
                              1'000'000'000, 1, std::nullopt, std::nullopt, std::nullopt});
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
    const Results now = measure(executable, true, db.path(), messages, scenarios, connections,
                                seconds, rounds, only);
    if (!only.empty())
        return 0;
    if (physicalLimits)
        reportPhysicalLimits(now.at("no attack"), executable, connections, seconds);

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
        const Results before =
            measure(baseline, !baselineWithoutPlatform, copy, messages, {{"no attack", nullptr}},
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
