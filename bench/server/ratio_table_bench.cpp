// Every figure of the service's speed against the anchor it is judged by, in one run: hello
// against nginx `return 200`, lookups against hello, consumptions on SQLite against this
// disk's durable SQLite ceiling (at 64 and 256 connections) with their p99 against the
// commit's own p99, the server's peak memory, consumptions on PostgreSQL against pgbench
// simple-update on the same cluster with the CPU a request costs, two PostgreSQL instances
// against one, and the terminal's start-up against the floor (bench/startup). The anchors are
// measured here, interleaved with what they anchor, so a busy machine moves both alike.
//
//   ratio_table_bench [--seconds S] [--rounds R] [--sqlite none] [--postgres none] [--startup none]
//                     [--startup-repetitions N] [--server PATH] [--terminal-probe PATH]
//                     [--baseline PATH]
//
// --server and --terminal-probe measure another build (e.g. an older one) the same way.
// --baseline runs another build's SQLite figures beside this one's, round by round on a
// database of its own, so that a before and after share the machine's moments alike.
// nginx and pgbench rows are left out when those programs are not installed.

#include "durable_ceiling.h"
#include "load_driver.h"
#include "nginx_return.h"
#include "postgres_cluster.h"
#include "process_cpu.h"
#include "raw_connection.h"
#include "server/core/password_hash.h"
#include "server/store/sqlite/sqlite_voucher_store.h"
#include "server/store/voucher_store.h"
#include "server_fixture.h"
#include "server_process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using namespace vserver::bench;

namespace {

// seed() creates this many vouchers and the request lists run over the same numbers, 900000000000
// to 900000000999, so both sides must keep to one count and one base.
constexpr int kVouchers = 1000;
// Device and password have to match the terminal that seed() binds, or the requests carry a login
// the store does not know.
const std::string kLogin = "device_id=00000000BE01&password=bench-pw";

// Writes through the store directly, before a server is started on the database, so that the
// requests find their merchant, terminal and vouchers in place.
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

// Both lists are built during static initialization, which follows the order of definition within
// a file: kLogin has to stay above them.
const auto kLookups =
    each("/client/getVoucherInfo?" + kLogin + "&input_type=ecode&voucher_no=", "");
const auto kConsumptions =
    each("/client/setVoucherConsume?" + kLogin + "&voucher_no=", "&consume_number=1");

// Consumptions named by request ids, as the terminal sends them: each id once (the list is
// far longer than a measurement sends), the ids of each `batch` its own.
std::vector<std::string> namedConsumptions(int batch) {
    // 64 x 4000 gives 256000 requests in a batch. The voucher numbers repeat after every 1000 of
    // them (k % kVouchers), the ids do not.
    constexpr int kPerClient = 4000;
    std::vector<std::string> targets;
    targets.reserve(64 * kPerClient);
    for (int k = 0; k < 64 * kPerClient; ++k) {
        char id[33];
        // 8 hex digits of batch and 24 of k make 32 characters, and the 33rd byte holds the
        // terminator. Batch 1 with k = 255 gives 00000001, then 22 zeros and ff, so two batches
        // cannot share an id.
        std::snprintf(id, sizeof id, "%08x%024x", static_cast<unsigned>(batch),
                      static_cast<unsigned>(k));
        targets.push_back("/client/setVoucherConsume?" + kLogin +
                          "&voucher_no=" + std::to_string(900000000000 + k % kVouchers) +
                          "&consume_number=1&request_id=" + id);
    }
    return targets;
}

// Finds the first line of /proc/<pid>/status that begins with the field and reads the number
// behind it; stol skips the blanks before it and stops at the unit. The field is passed with its
// colon, as in "VmHWM:". A process that is gone, or a field that is absent, gives -1.
long statusKiB(pid_t pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// The output of a command, all of it.
std::string run(const std::string &command) {
    // popen hands over standard output only, so callers that want the error messages in the text
    // append 2>&1 to the command. If popen fails the text stays empty, and numberAfter() then
    // yields 0.
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Reads the number right behind the first occurrence of the key: "tps = 1234.5" with the key "tps
// = " gives 1234.5. A missing key gives 0, which a caller cannot tell from a measured zero.
double numberAfter(const std::string &text, const std::string &key) {
    const auto at = text.find(key);
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + key.size());
}

// Median of a figure over the rounds.
double median(std::vector<double> v) {
    // Takes its own copy, so sorting leaves the rounds of the caller in order. An even count gives
    // the upper of the two middle values: 1, 2, 3, 4 yields 3.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One line of the closing table, already formatted as text. The target is only printed beside the
// ratio: nothing compares the two, and a missed target does not change the exit status.
struct Row {
    std::string figure, value, anchor, ratio, target;
};

// The format must hold exactly one conversion for a double. Text beyond 63 characters is cut off.
std::string fmt(const char *format, double a) {
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 2;
    int rounds = 3;
    bool sqlite = true, postgres = true, startup = true;
    std::string startupRepetitions = "9";
    std::string executable = VOUCHER_SERVER_EXECUTABLE, terminalProbe, baseline;
    // Options come as pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        // Values are clamped rather than refused: text that is no number reads as 0 and becomes
        // 0.2 seconds, and likewise one round or one repetition below.
        if (name == "--seconds")
            seconds = std::clamp(std::atof(argv[i + 1]), 0.2, 60.0);
        else if (name == "--rounds")
            rounds = std::clamp(std::atoi(argv[i + 1]), 1, 20);
        else if (name == "--sqlite")
            sqlite = std::string(argv[i + 1]) != "none";
        else if (name == "--postgres")
            postgres = std::string(argv[i + 1]) != "none";
        else if (name == "--startup")
            startup = std::string(argv[i + 1]) != "none";
        else if (name == "--server")
            executable = argv[i + 1];
        else if (name == "--baseline")
            baseline = argv[i + 1];
        else if (name == "--terminal-probe")
            terminalProbe = argv[i + 1];
        else if (name == "--startup-repetitions")
            startupRepetitions = std::to_string(std::max(1, std::atoi(argv[i + 1])));
    }
    raiseOpenFileLimit();
    {
        // Read before the bench starts any server, so the averages show what else the machine was
        // doing.
        std::ifstream loadavg("/proc/loadavg");
        std::string one, five;
        loadavg >> one >> five;
        std::printf("ratio table: %d rounds of %.1f s per figure, loopback; machine %ld cores, "
                    "load average %s (1 min) %s (5 min) before the run\n",
                    rounds, seconds, sysconf(_SC_NPROCESSORS_ONLN), one.c_str(), five.c_str());
    }
    std::vector<Row> rows;

    // SQLite, on a real disk in the working directory.
    if (sqlite) {
        // The database lies in the same directory that durableSqliteCeiling() is given below, so
        // that consumptions and their ceiling are measured on one disk.
        TempDatabase file(std::filesystem::current_path());
        {
            // The inner block closes this store before the server opens the same file.
            SqliteVoucherStore store(file.path());
            seed(store);
        }
        ServerProcess server(executable, file.path(), {"--threads", "128"});
        if (!server.port()) {
            std::fprintf(stderr, "voucher-server did not start: %s\n", server.banner().c_str());
            return 2;
        }
        TempDatabase baseFile(std::filesystem::current_path());
        std::unique_ptr<ServerProcess> base;
        // An empty base pointer later means that no baseline was asked for. The baseline gets the
        // same seed and the same thread count as this build, so that only the executable differs.
        if (!baseline.empty()) {
            {
                SqliteVoucherStore store(baseFile.path());
                seed(store);
            }
            base = std::make_unique<ServerProcess>(baseline, baseFile.path(),
                                                   std::vector<std::string>{"--threads", "128"});
            if (!base->port()) {
                std::fprintf(stderr, "the baseline did not start: %s\n", base->banner().c_str());
                return 2;
            }
            // The same warm-up that this build's server gets below, so that neither begins its
            // first round with the slow password check.
            drive(*base->port(), {kLookups[0]}, 1, 0.2);
        }
        const int port = *server.port();
        // sysconf may return -1 when it cannot tell the number of cores; at least one worker is
        // configured then.
        NginxReturn200 nginx(static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))));
        drive(port, {kLookups[0]}, 1, 0.2); // the first password check is the slow one
        // One Load is appended per round. The addresses of these vectors also serve as keys, in
        // the cpu map and in driveServer, so they must not be moved or replaced by copies.
        std::vector<Load> hello, front, lookups, consume64, consume256;
        std::vector<Load> baseHello, baseLookups, baseConsume64, baseConsume256;
        // The server's CPU per request of each message, summed over the rounds: what a busy
        // machine's waiting does not inflate.
        std::map<const std::vector<Load> *, std::pair<double, double>> cpu;
        // Drives one server and books the processor time it used meanwhile. The number of requests
        // is worked out from the rate: 10000/s over 2 s counts as 20000, and 0.8 CPU seconds spent
        // on them come to 40 us a request.
        const auto driveOne = [&](ServerProcess &s, std::vector<Load> &into,
                                  const std::vector<std::string> &t, int connections) {
            const double before = cpuSeconds(s.pid());
            const Load load = drive(*s.port(), t, connections, seconds);
            cpu[&into].first += cpuSeconds(s.pid()) - before;
            cpu[&into].second += load.requestsPerSecond * seconds;
            into.push_back(load);
        };
        // Each figure of the baseline right after this build's own.
        const auto driveServer = [&](std::vector<Load> &into, const std::vector<std::string> &t,
                                     int connections) {
            driveOne(server, into, t, connections);
            if (base)
                driveOne(*base,
                         &into == &hello       ? baseHello
                         : &into == &lookups   ? baseLookups
                         : &into == &consume64 ? baseConsume64
                                               : baseConsume256,
                         t, connections);
        };
        std::vector<double> ceiling, commitP99;
        // Each round measures every figure once, next to its anchors. A slow spell of the machine
        // then falls on one round of all of them, and the median over the rounds can drop it.
        for (int r = 0; r < rounds; ++r) {
            driveServer(hello, {"/client/hello"}, 64);
            // Without nginx this vector stays empty, which is what the table code below tests for.
            if (nginx.port())
                front.push_back(drive(*nginx.port(), {"/client/hello"}, 64, seconds));
            driveServer(lookups, kLookups, 64);
            driveServer(consume64, kConsumptions, 64);
            driveServer(consume256, kConsumptions, 256);
            double p99 = 0;
            // Runs when the round's own requests are over, so the ceiling does not share the disk
            // with them. It returns the rate and leaves the p99 of the commits in the last
            // argument.
            ceiling.push_back(durableSqliteCeiling(std::filesystem::current_path(), seconds, &p99));
            commitP99.push_back(p99);
        }
        // bench::median takes the Loads of the rounds, while the median defined in this file takes
        // plain figures.
        const Load h = bench::median(hello), l = bench::median(lookups),
                   c64 = bench::median(consume64), c256 = bench::median(consume256);
        const double ceil = median(ceiling);
        std::printf("\n%-34s %10s %8s %8s %8s %9s %10s\n", "SQLite (median of rounds)", "req/s",
                    "p50 ms", "p99 ms", "max ms", "failures", "server us");
        // Prints one measurement. Rate and latencies are medians over the rounds, but the last
        // column divides the CPU of all rounds by the requests of all rounds.
        const auto line = [&](const char *name, const std::vector<Load> &rounds) {
            const Load x = bench::median(rounds);
            const auto spent = cpu.find(&rounds);
            std::printf("%-34s %10.0f %8.2f %8.2f %8.2f %9ld %10.1f\n", name, x.requestsPerSecond,
                        x.p50, x.p99, x.max, x.failures,
                        spent == cpu.end()
                            ? 0.0
                            : spent->second.first * 1e6 / std::max(1.0, spent->second.second));
        };
        line("hello, 64 connections", hello);
        if (!front.empty())
            line("nginx return 200, 64 connections", front);
        line("lookups, 64 connections", lookups);
        line("consumptions, 64 connections", consume64);
        line("consumptions, 256 connections", consume256);
        if (base) {
            line("baseline hello, 64 connections", baseHello);
            line("baseline lookups, 64 connections", baseLookups);
            line("baseline consumptions, 64", baseConsume64);
            line("baseline consumptions, 256", baseConsume256);
        }
        std::printf("%-34s %10.0f consumptions/s, commit p99 %.2f ms\n", "durable SQLite ceiling",
                    ceil, median(commitP99));
        // VmHWM is the highest resident size since the process started, so one reading after the
        // last round covers them all. It has to be taken while the server still runs, since its
        // /proc entry goes with it.
        const long peak = statusKiB(server.pid(), "VmHWM:");
        std::printf("server peak resident memory: %ld KiB\n", peak);

        // The ratio divides two medians; it is not the median of the ratios of single rounds.
        // Lookups of 16000/s against hello at 20000/s give 0.80x.
        rows.push_back({"lookups / hello", fmt("%.0f/s", l.requestsPerSecond),
                        fmt("hello %.0f/s", h.requestsPerSecond),
                        fmt("%.2fx", l.requestsPerSecond / h.requestsPerSecond), ">= 0.7x"});
        if (!front.empty()) {
            const Load n = bench::median(front);
            rows.push_back({"hello / nginx return 200", fmt("%.0f/s", h.requestsPerSecond),
                            fmt("nginx %.0f/s", n.requestsPerSecond),
                            fmt("%.2fx", h.requestsPerSecond / n.requestsPerSecond), ">= 0.95x"});
        } else {
            // Without nginx the row stays in the table with a dash for its ratio.
            rows.push_back({"hello / nginx return 200", fmt("%.0f/s", h.requestsPerSecond),
                            "nginx not installed", "-", ">= 0.95x"});
        }
        rows.push_back({"consumptions / durable ceiling, 64", fmt("%.0f/s", c64.requestsPerSecond),
                        fmt("ceiling %.0f/s", ceil), fmt("%.2fx", c64.requestsPerSecond / ceil),
                        ">= 0.8x"});
        rows.push_back({"consumptions / durable ceiling, 256",
                        fmt("%.0f/s", c256.requestsPerSecond), fmt("ceiling %.0f/s", ceil),
                        fmt("%.2fx", c256.requestsPerSecond / ceil), ">= 0.8x"});
        // A latency is judged by a fixed limit. The commit's own p99 stands beside it to show how
        // much of the time the disk accounts for.
        rows.push_back({"consumption p99, 64", fmt("%.2f ms", c64.p99),
                        fmt("commit p99 %.2f ms", median(commitP99)), "-", "< 25 ms"});
        rows.push_back({"consumption p99, 256", fmt("%.2f ms", c256.p99),
                        fmt("commit p99 %.2f ms", median(commitP99)), "-", ""});
        // The field is in KiB, so dividing by 1024 turns 51200 into 50.0.
        rows.push_back(
            {"server peak RSS under load", fmt("%.1f MB", peak / 1024.0), "", "", "< 100 MB"});
        if (base) {
            // The baseline is set against the same ceiling as this build, since the ceiling
            // belongs to the disk. Its hello is its own, and its rows carry no target.
            const Load bh = bench::median(baseHello), bl = bench::median(baseLookups),
                       b64 = bench::median(baseConsume64), b256 = bench::median(baseConsume256);
            rows.push_back({"baseline: lookups / hello", fmt("%.0f/s", bl.requestsPerSecond),
                            fmt("hello %.0f/s", bh.requestsPerSecond),
                            fmt("%.2fx", bl.requestsPerSecond / bh.requestsPerSecond), ""});
            rows.push_back({"baseline: consumptions / ceiling, 64",
                            fmt("%.0f/s", b64.requestsPerSecond), fmt("ceiling %.0f/s", ceil),
                            fmt("%.2fx", b64.requestsPerSecond / ceil), ""});
            rows.push_back({"baseline: consumptions / ceiling, 256",
                            fmt("%.0f/s", b256.requestsPerSecond), fmt("ceiling %.0f/s", ceil),
                            fmt("%.2fx", b256.requestsPerSecond / ceil), ""});
            rows.push_back({"baseline: consumption p99, 64", fmt("%.2f ms", b64.p99), "", "", ""});
        }
    }

    if (postgres) {
        const auto cluster = PostgresCluster::startOwn();
        // The servers' database and the one for pgbench lie on the same cluster, so both loads
        // meet the same settings and disk, and the CPU of both is found under one postmaster.
        PostgresDatabase database(*cluster);
        seed(*openVoucherStore(database.uri()));
        PostgresDatabase bench(*cluster);
        const bool havePgbench = access("/usr/bin/pgbench", X_OK) == 0;
        // Creates the pgbench tables at scale 10, a million accounts, outside the measured time.
        // The quotes keep the shell from interpreting characters of the connection URI.
        if (havePgbench)
            run("/usr/bin/pgbench -i -q -s 10 '" + bench.uri() + "' 2>&1");
        const std::vector<std::string> options = {"--threads", "128", "--db-connections", "64"};
        // Two instances serve one database. Both stay up for the whole run, and a Setup decides
        // which of them receive requests.
        ServerProcess a(executable, database.uri(), options);
        ServerProcess b(executable, database.uri(), options);
        if (!a.port() || !b.port()) {
            std::fprintf(stderr, "voucher-server on PostgreSQL did not start\n");
            return 2;
        }
        const pid_t postmaster = cluster->postmaster();
        // Each process meets its first, slow password check here, outside the measurements.
        for (const int port : {*a.port(), *b.port()})
            drive(port, {kLookups[0]}, 1, 0.2);
        // The arrays are indexed by message: 0 for lookups, 1 for consumptions, 2 for named
        // consumptions. CPU seconds and requests are summed over the rounds, whereas loads keeps
        // each round apart for the median.
        struct Setup {
            std::vector<int> ports;
            std::vector<pid_t> pids;
            // Lookups, consumptions, named consumptions.
            std::vector<Load> loads[3];
            double serverCpu[3] = {0, 0, 0}, databaseCpu[3] = {0, 0, 0}, requests[3] = {0, 0, 0};
        };
        Setup one{{*a.port()}, {a.pid()}, {}}, two{{*a.port(), *b.port()}, {a.pid(), b.pid()}, {}};
        // Measures one message on one setup. The readings before the load are subtracted and those
        // after it added: two servers at 3.0 and 2.0 s start the sum at -5.0, and 3.5 and 2.4 s
        // afterwards leave 0.9 s used.
        const auto measure = [&](Setup &s, int message) {
            double servers = 0;
            for (const pid_t p : s.pids)
                servers -= cpuSeconds(p);
            double db = -treeCpuSeconds(postmaster);
            // Static, so the count runs on over all rounds and both setups, which share one
            // database. Restarting it for each setup would send the same request ids again.
            static int batches = 0;
            const Load load = message == 2
                                  ? drive(s.ports, namedConsumptions(++batches), 64, seconds, true)
                                  : drive(s.ports, message ? kConsumptions : kLookups, 64, seconds);
            for (const pid_t p : s.pids)
                servers += cpuSeconds(p);
            // Takes in the postmaster and its present children, the backends, whichever instance
            // they work for.
            db += treeCpuSeconds(postmaster);
            s.serverCpu[message] += servers;
            s.databaseCpu[message] += db;
            s.requests[message] += load.requestsPerSecond * seconds;
            s.loads[message].push_back(load);
        };
        std::vector<double> pgbenchTps, pgbenchDbCpu;
        for (int r = 0; r < rounds; ++r) {
            if (havePgbench) {
                // The backends of pgbench end with it. Once reaped, their time appears in the
                // postmaster's own child times, which cpuSeconds() adds, so it still counts in the
                // second reading.
                const double before = treeCpuSeconds(postmaster);
                const std::string out =
                    run("/usr/bin/pgbench -n -N -c 64 -j 8 -T " +
                        std::to_string(std::max(1, static_cast<int>(seconds + 0.5))) + " '" +
                        bench.uri() + "' 2>&1");
                const double tps = numberAfter(out, "tps = ");
                pgbenchTps.push_back(tps);
                const double cpu = treeCpuSeconds(postmaster) - before;
                // The count pgbench reports is used here, not tps times seconds, because its run
                // may be longer than the bench's own figure. If no count is found the CPU figure
                // is recorded as 0.
                const double transactions =
                    numberAfter(out, "number of transactions actually processed: ");
                pgbenchDbCpu.push_back(transactions > 0 ? cpu * 1e6 / transactions : 0);
            }
            // Both setups run in every round, right after pgbench, so the ratios between them
            // compare neighbouring moments.
            for (Setup *s : {&one, &two})
                for (int m = 0; m < 3; ++m)
                    measure(*s, m);
        }
        std::printf("\n%-34s %10s %8s %8s %9s %11s %11s\n", "PostgreSQL (median of rounds)",
                    "req/s", "p50 ms", "p99 ms", "failures", "server us", "database us");
        // First index: 0 for one instance, 1 for two. Second index: the message, as in Setup. The
        // rows below pick their figures by these numbers.
        Load medians[2][3];
        const char *const messages[] = {"lookups", "consumptions", "named consumptions"};
        for (int s = 0; s < 2; ++s) {
            Setup &setup = s ? two : one;
            for (int m = 0; m < 3; ++m) {
                // The local variable bench does not get in the way here: a name before :: is
                // looked up among namespaces and types only.
                const Load x = bench::median(setup.loads[m]);
                medians[s][m] = x;
                // Turns summed CPU seconds into microseconds a request: 4 s over 20000 requests
                // give 200.
                const double per = 1e6 / std::max(1.0, setup.requests[m]);
                std::printf(
                    "%-34s %10.0f %8.2f %8.2f %9ld %11.1f %11.1f\n",
                    (std::string(s ? "2 instances, " : "1 instance, ") + messages[m]).c_str(),
                    x.requestsPerSecond, x.p50, x.p99, x.failures, setup.serverCpu[m] * per,
                    setup.databaseCpu[m] * per);
            }
        }
        // For consumptions on one instance, message 1. The rows for lookups and named consumptions
        // divide by their own request counts.
        const double per1 = 1e6 / std::max(1.0, one.requests[1]);
        if (havePgbench) {
            std::printf("%-34s %10.0f tps, database %.1f us a transaction\n",
                        "pgbench simple-update, 64 clients", median(pgbenchTps),
                        median(pgbenchDbCpu));
            rows.push_back({"PostgreSQL consumptions / pgbench -N",
                            fmt("%.0f/s", medians[0][1].requestsPerSecond),
                            fmt("pgbench %.0f tps", median(pgbenchTps)),
                            fmt("%.2fx", medians[0][1].requestsPerSecond / median(pgbenchTps)),
                            ">= 0.9x"});
        } else {
            rows.push_back({"PostgreSQL consumptions / pgbench -N",
                            fmt("%.0f/s", medians[0][1].requestsPerSecond), "pgbench not installed",
                            "-", ">= 0.9x"});
        }
        rows.push_back({"PostgreSQL database CPU a consumption",
                        fmt("%.0f us", one.databaseCpu[1] * per1), "", "", "<= 250 us"});
        rows.push_back(
            {"PostgreSQL instance CPU a consumption / lookup",
             fmt("%.0f us", one.serverCpu[1] * per1),
             fmt("lookup %.0f us", one.serverCpu[0] * 1e6 / std::max(1.0, one.requests[0])), "",
             ""});
        const double perNamed = 1e6 / std::max(1.0, one.requests[2]);
        // Both pgbench columns depend on havePgbench, as the list of rates is empty without it and
        // its median would be 0.
        rows.push_back(
            {"PostgreSQL named consumptions / pgbench -N",
             fmt("%.0f/s", medians[0][2].requestsPerSecond),
             havePgbench ? fmt("pgbench %.0f tps", median(pgbenchTps)) : "-",
             havePgbench ? fmt("%.2fx", medians[0][2].requestsPerSecond / median(pgbenchTps)) : "-",
             ""});
        rows.push_back({"PostgreSQL named consumption, database / instance CPU",
                        fmt("%.0f us", one.databaseCpu[2] * perNamed),
                        fmt("instance %.0f us", one.serverCpu[2] * perNamed), "", ""});
        // Near 1x the second instance adds nothing; 2x would be perfect scaling. Both medians come
        // from the same rounds.
        rows.push_back(
            {"PostgreSQL 2 instances / 1, lookups", fmt("%.0f/s", medians[1][0].requestsPerSecond),
             fmt("1: %.0f/s", medians[0][0].requestsPerSecond),
             fmt("%.2fx", medians[1][0].requestsPerSecond / medians[0][0].requestsPerSecond), ""});
        rows.push_back(
            {"PostgreSQL 2 instances / 1, consumptions",
             fmt("%.0f/s", medians[1][1].requestsPerSecond),
             fmt("1: %.0f/s", medians[0][1].requestsPerSecond),
             fmt("%.2fx", medians[1][1].requestsPerSecond / medians[0][1].requestsPerSecond), ""});
    }

    if (startup) {
        std::printf("\n");
        // The start-up bench's output is captured, but its error messages go straight to the
        // terminal. Flushing first keeps them behind the tables already printed.
        std::fflush(stdout);
        const std::string out =
            run(std::string(STARTUP_BENCH_EXECUTABLE) + " --repetitions " + startupRepetitions +
                (terminalProbe.empty() ? "" : " --terminal-probe '" + terminalProbe + "'"));
        std::printf("%s", out.c_str());
        // Takes the ratio from the first place where the label stands in the captured text, blanks
        // included: "time   1.32" becomes 1.32x. If the label is missing, for instance because the
        // program did not run, the row shows a dash.
        const auto field = [&](const char *label) {
            const auto at = out.find(label);
            return at == std::string::npos
                       ? std::string("-")
                       : fmt("%.2fx", std::atof(out.c_str() + at + std::strlen(label)));
        };
        rows.push_back({"terminal start-up / floor, time", "", "", field("time   "), "<= 1.5x"});
        rows.push_back(
            {"terminal start-up / floor, peak memory", "", "", field("peak   "), "<= 1.5x"});
    }

    // The column widths have to agree with those of the rows below.
    std::printf("\n%-48s %-14s %-22s %-8s %s\n", "figure", "value", "anchor", "ratio", "target");
    for (const Row &r : rows)
        std::printf("%-48s %-14s %-22s %-8s %s\n", r.figure.c_str(), r.value.c_str(),
                    r.anchor.c_str(), r.ratio.c_str(), r.target.c_str());
    return 0;
}
