// Load on voucher-server from a second process over loopback: requests per second and latency
// percentiles of a lookup and a consumption, beside the bare hello probe as the HTTP ceiling
// of the same server. Bounded: each message runs for a fixed time and stops by itself.
//
//   server_load_bench [--connections N] [--seconds S] [--rounds R] [--only MESSAGE]
//                     [--server PATH-OF-ANOTHER-voucher-server]

#include "password_hash.h"
#include "server_fixture.h"
#include "server_process.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Load {
    double requestsPerSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0, max = 0; // milliseconds
    long failures = 0;
};

// Each client cycles through `targets` from its own starting point.
Load drive(int port, const std::vector<std::string> &targets, int connections, double seconds) {
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::atomic<long> failures{0};
    std::atomic<bool> go{false};
    const auto deadline = [&] {
        return Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    Clock::time_point end;
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i)
        clients.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true); // as libcurl does for the terminal
            auto &mine = latencies[static_cast<std::size_t>(i)];
            mine.reserve(200000);
            while (!go)
                std::this_thread::yield();
            for (std::size_t n = static_cast<std::size_t>(i); Clock::now() < end; ++n) {
                const auto start = Clock::now();
                const auto r = c.Get(targets[n % targets.size()]);
                const auto stop = Clock::now();
                // A refusal counts as a failure too: every request here should succeed.
                if (!r || r->status != 200 || r->body.find("\"result\":0") != std::string::npos)
                    ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            }
        });
    end = deadline();
    const auto began = Clock::now();
    go = true;
    for (auto &t : clients)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();

    std::vector<double> all;
    for (auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) {
        return all.empty()
                   ? 0.0
                   : all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))];
    };
    return {all.size() / elapsed,         at(0.50),       at(0.90), at(0.99),
            all.empty() ? 0 : all.back(), failures.load()};
}

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    int connections = 64;
    double seconds = 2;
    int rounds = 3;
    std::string only;                                   // one message alone, for profiling
    std::string executable = VOUCHER_SERVER_EXECUTABLE; // another build, to compare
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
    }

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
    ServerProcess server(executable, db.path(), {"--threads", "128"});
    if (!server.port()) {
        std::fprintf(stderr, "voucher-server did not start: %s\n", server.banner().c_str());
        return 2;
    }
    const int port = *server.port();
    const std::string login = "device_id=00000000BE01&password=bench-pw";
    const auto each = [&](const std::string &prefix, const std::string &suffix) {
        std::vector<std::string> targets;
        for (int v = 0; v < kVouchers; ++v)
            targets.push_back(prefix + std::to_string(900000000000 + v) + suffix);
        return targets;
    };

    struct Message {
        const char *name;
        std::vector<std::string> targets;
        std::vector<Load> rounds;
    };
    std::vector<Message> messages = {
        {"hello", {"/client/hello"}, {}},
        {"getVoucherInfo",
         each("/client/getVoucherInfo?" + login + "&input_type=ecode&voucher_no=", ""),
         {}},
        {"setVoucherConsume",
         each("/client/setVoucherConsume?" + login + "&voucher_no=", "&consume_number=1"),
         {}},
        // Every terminal redeeming the same voucher at once: the consumptions of one commit
        // share its one read and write of the voucher.
        {"  one voucher",
         {"/client/setVoucherConsume?" + login + "&voucher_no=900000000000&consume_number=1"},
         {}},
    };
    std::printf("voucher-server load: %d connections, %d rounds of %.1f s per message, loopback; "
                "%d vouchers\n",
                connections, rounds, seconds, kVouchers);
    // The rounds interleave the messages, so a machine that gets busier or quieter meanwhile
    // moves all of them alike.
    for (int r = 0; r < rounds; ++r)
        for (Message &m : messages)
            if (only.empty() || only == m.name)
                m.rounds.push_back(drive(port, m.targets, connections, seconds));

    std::printf("%-20s %10s %8s %8s %8s %8s %9s\n", "message (median)", "req/s", "p50 ms", "p90 ms",
                "p99 ms", "max ms", "failures");
    std::vector<Load> medians;
    for (Message &m : messages) {
        if (m.rounds.empty())
            continue;
        std::sort(m.rounds.begin(), m.rounds.end(), [](const Load &a, const Load &b) {
            return a.requestsPerSecond < b.requestsPerSecond;
        });
        const Load &l = m.rounds[m.rounds.size() / 2];
        long failures = 0;
        for (const Load &x : m.rounds)
            failures += x.failures;
        std::printf("%-20s %10.0f %8.2f %8.2f %8.2f %8.2f %9ld\n", m.name, l.requestsPerSecond,
                    l.p50, l.p90, l.p99, l.max, failures);
        medians.push_back(l);
        medians.back().failures = failures;
    }
    std::printf("server peak resident memory: %ld KiB\n", peakResidentKiB(server.pid()));
    if (medians.size() != messages.size())
        return 0;

    const Load &hello = medians[0], &lookup = medians[1], &consume = medians[2];
    bool met = lookup.requestsPerSecond >= hello.requestsPerSecond / 2 &&
               consume.requestsPerSecond >= hello.requestsPerSecond / 4;
    for (const Load &l : medians)
        met = met && l.p99 < 20 && l.failures == 0;
    std::printf("lookup %.2f x hello (target >= 0.5), consumption %.2f x hello (target >= 0.25), "
                "p99 under 20 ms: %s\n",
                lookup.requestsPerSecond / hello.requestsPerSecond,
                consume.requestsPerSecond / hello.requestsPerSecond, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
