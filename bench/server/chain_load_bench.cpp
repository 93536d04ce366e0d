// The store backends side by side under the same load, in one run: one instance on SQLite, one
// instance on PostgreSQL, and two instances on the same PostgreSQL database with the clients
// spread over both. Lookups and consumptions per second and their latency percentiles, then
// where a request's time goes: CPU per request in the instances and in PostgreSQL, the database
// round trip, the commit's wait for the disk, and the password check.
//
//   chain_load_bench [--connections N] [--seconds S] [--rounds R] [--db-connections N]
//
// PostgreSQL is a throwaway cluster (scripts/throwaway-postgres.sh) in the temporary
// directory, with its default, durable settings; the SQLite file lives in the working
// directory. Both are on a real disk unless told otherwise.

#include "load_driver.h"
#include "postgres_cluster.h"
#include "process_cpu.h"
#include "server/core/password_hash.h"
#include "server/store/postgres/pg_connection.h"
#include "server_fixture.h"
#include "server_process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using namespace vserver::bench;

namespace {

constexpr int kVouchers = 1000;
const std::string kLogin = "device_id=00000000BE01&password=bench-pw";

void seed(VoucherStore &store) {
    const auto merchant = store.ensureMerchant("Shop");
    store.bindTerminal({"00000000BE01", merchant, "qr_iphone", "till", "1",
                        hashPassword("bench-pw", PasswordHashCost::terminal())});
    for (int v = 0; v < kVouchers; ++v)
        store.addVoucher({std::to_string(900000000000 + v), merchant, "午餐券", "工作日", "次",
                          1'000'000'000, 1, std::nullopt});
}

std::vector<std::string> each(const std::string &prefix, const std::string &suffix) {
    std::vector<std::string> targets;
    for (int v = 0; v < kVouchers; ++v)
        targets.push_back(prefix + std::to_string(900000000000 + v) + suffix);
    return targets;
}

// Mean microseconds of `work` over `times` runs.
template <typename Work> double microseconds(int times, Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i)
        work(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times;
}

} // namespace

int main(int argc, char **argv) {
    int connections = 64;
    double seconds = 2;
    int rounds = 3;
    std::string dbConnections = "64";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--connections")
            connections = std::clamp(std::atoi(argv[i + 1]), 1, 512);
        else if (name == "--seconds")
            seconds = std::clamp(std::atof(argv[i + 1]), 0.2, 60.0);
        else if (name == "--rounds")
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 20);
        else if (name == "--db-connections")
            dbConnections = argv[i + 1];
    }

    TempDatabase file(std::filesystem::current_path());
    seed(*openVoucherStore(file.path(), {.create = true}));
    const auto cluster = PostgresCluster::startOwn();
    PostgresDatabase database(*cluster);
    seed(*openVoucherStore(database.uri()));

    const std::vector<std::string> pgOptions = {"--threads", "128", "--db-connections",
                                                dbConnections};
    ServerProcess sqlite(VOUCHER_SERVER_EXECUTABLE, file.path(), {"--threads", "128"});
    ServerProcess pgA(VOUCHER_SERVER_EXECUTABLE, database.uri(), pgOptions);
    ServerProcess pgB(VOUCHER_SERVER_EXECUTABLE, database.uri(), pgOptions);
    for (const ServerProcess *s : {&sqlite, &pgA, &pgB})
        if (!s->port()) {
            std::fprintf(stderr, "voucher-server did not start: %s\n", s->banner().c_str());
            return 2;
        }

    struct Setup {
        const char *name;
        std::vector<int> ports;
        std::vector<pid_t> servers;
        std::vector<Load> lookups, consumptions;
        // CPU microseconds per request of the instances and of PostgreSQL, summed over rounds.
        double serverCpu[2] = {0, 0}, databaseCpu[2] = {0, 0};
        double requests[2] = {0, 0};
    };
    std::vector<Setup> setups = {
        {"SQLite, 1 instance", {*sqlite.port()}, {sqlite.pid()}, {}, {}},
        {"PostgreSQL, 1 instance", {*pgA.port()}, {pgA.pid()}, {}, {}},
        {"PostgreSQL, 2 instances", {*pgA.port(), *pgB.port()}, {pgA.pid(), pgB.pid()}, {}, {}},
    };
    const pid_t postmaster = cluster->postmaster();
    // Runs one message on a setup and charges the CPU it took to the setup.
    const auto measure = [&](Setup &s, int message, const std::vector<std::string> &targets) {
        double servers = 0;
        for (const pid_t p : s.servers)
            servers -= cpuSeconds(p);
        double database = -treeCpuSeconds(postmaster);
        const Load load = drive(s.ports, targets, connections, seconds);
        for (const pid_t p : s.servers)
            servers += cpuSeconds(p);
        database += treeCpuSeconds(postmaster);
        s.serverCpu[message] += servers;
        s.databaseCpu[message] += database;
        s.requests[message] += load.requestsPerSecond * seconds;
        return load;
    };
    const auto lookups =
        each("/client/getVoucherInfo?" + kLogin + "&input_type=ecode&voucher_no=", "");
    const auto consumptions =
        each("/client/setVoucherConsume?" + kLogin + "&voucher_no=", "&consume_number=1");

    std::printf("store backends under load: %d connections, %d rounds of %.1f s, loopback; %d "
                "vouchers; PostgreSQL pool %s connections per instance\n",
                connections, rounds, seconds, kVouchers, dbConnections.c_str());
    {
        std::ifstream loadavg("/proc/loadavg");
        std::string one, five;
        loadavg >> one >> five;
        std::printf("machine: %ld cores, load average %s (1 min) %s (5 min) before the run\n",
                    sysconf(_SC_NPROCESSORS_ONLN), one.c_str(), five.c_str());
    }
    // Each instance checks the password once (Argon2id), then remembers it.
    for (const Setup &s : setups)
        drive(s.ports, {lookups[0]}, static_cast<int>(s.ports.size()), 0.2);
    // Rounds interleave the setups, so that a machine getting busier moves all of them alike.
    for (int r = 0; r < rounds; ++r)
        for (Setup &s : setups) {
            s.lookups.push_back(measure(s, 0, lookups));
            s.consumptions.push_back(measure(s, 1, consumptions));
        }

    std::printf("%-26s %-13s %10s %8s %8s %8s %9s %11s %11s\n", "setup (median)", "message",
                "req/s", "p50 ms", "p99 ms", "max ms", "failures", "server us", "database us");
    std::vector<std::pair<Load, Load>> medians;
    bool p99Met = true;
    for (const Setup &s : setups) {
        const Load l = median(s.lookups), c = median(s.consumptions);
        for (int m = 0; m < 2; ++m) {
            const Load &load = m == 0 ? l : c;
            // CPU per request: the instances' own, and PostgreSQL's (none for SQLite, whose
            // work is inside the instance).
            const double perRequest = 1e6 / std::max(1.0, s.requests[m]);
            std::printf("%-26s %-13s %10.0f %8.2f %8.2f %8.2f %9ld %11.1f %11.1f\n", s.name,
                        m == 0 ? "lookup" : "consumption", load.requestsPerSecond, load.p50,
                        load.p99, load.max, load.failures, s.serverCpu[m] * perRequest,
                        s.servers[0] == sqlite.pid() ? 0.0 : s.databaseCpu[m] * perRequest);
            p99Met = p99Met && load.p99 < 20 && load.failures == 0;
        }
        medians.emplace_back(l, c);
    }
    const double scaling = medians[2].first.requestsPerSecond / medians[1].first.requestsPerSecond;
    const double consumeRatio =
        medians[2].second.requestsPerSecond / medians[0].second.requestsPerSecond;
    std::printf("PostgreSQL lookups, 2 instances / 1: %.2fx (target >= 1.6)\n", scaling);
    std::printf("PostgreSQL consumptions, 2 instances / SQLite: %.2fx (target >= 1.0); "
                "1 instance / SQLite: %.2fx\n",
                consumeRatio,
                medians[1].second.requestsPerSecond / medians[0].second.requestsPerSecond);
    std::printf("p99 under 20 ms and no failures throughout: %s\n", p99Met ? "met" : "MISSED");

    // Where the time goes, measured alone on one connection of this process.
    pg::Connection c(database.uri());
    const double roundTrip = microseconds(2000, [&](int) { c.run("SELECT 1"); });
    const auto update = [&](int i) {
        c.run("UPDATE vouchers SET uses_left = uses_left - 1 WHERE voucher_no = $1",
              pg::Params().text(std::to_string(900000000000 + i % kVouchers)));
    };
    const double durableCommit = microseconds(500, update);
    c.exec("SET synchronous_commit TO off");
    const double unwaitedCommit = microseconds(500, update);
    const std::string hash = hashPassword("bench-pw", PasswordHashCost::terminal());
    const double slowCheck = microseconds(3, [&](int) { verifyPassword(hash, "bench-pw"); });
    std::printf("where the time goes (one connection, alone):\n"
                "  database round trip (SELECT 1)           %8.1f us\n"
                "  one-row update, durable commit           %8.1f us\n"
                "  the same without waiting for the disk    %8.1f us\n"
                "  first password check of an instance      %8.1f us (Argon2id; later requests "
                "of the terminal use a remembered keyed digest)\n"
                "  a lookup is 1 round trip; a consumption 2 (the terminal, then the update with "
                "its record and its commit)\n",
                roundTrip, durableCommit, unwaitedCommit, slowCheck);
    return scaling >= 1.6 && consumeRatio >= 1.0 && p99Met ? 0 : 1;
}
