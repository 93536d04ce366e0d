// Load on voucher-server from a second process over loopback: requests per second and latency
// percentiles of a lookup and a consumption, beside the bare hello probe as the HTTP ceiling
// of the same server. Bounded: each message runs for a fixed time and stops by itself.
//
//   server_load_bench [--connections N] [--seconds S]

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

Load drive(int port, const std::string &target, int connections, double seconds) {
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
            while (Clock::now() < end) {
                const auto start = Clock::now();
                const auto r = c.Get(target);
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
    double seconds = 3;
    std::string only; // one message alone, for profiling
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--connections")
            connections = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--seconds")
            seconds = std::clamp(std::atof(argv[i + 1]), 0.2, 60.0);
        else if (name == "--only")
            only = argv[i + 1];
    }

    // The database lives in the working directory, so that a consumption pays for its
    // synchronous commit on a real disk rather than on a memory file system.
    TempDatabase db(std::filesystem::current_path());
    {
        VoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("Shop");
        store.bindTerminal({"00000000BE01", merchant, "qr_iphone", "till", "1",
                            hashPassword("bench-pw", PasswordHashCost::interactive())});
        store.addVoucher(
            {"900000000001", merchant, "午餐券", "工作日", "次", 1'000'000'000, 1, std::nullopt});
    }
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--threads", "128"});
    if (!server.port()) {
        std::fprintf(stderr, "voucher-server did not start: %s\n", server.banner().c_str());
        return 2;
    }
    const int port = *server.port();
    const std::string login = "device_id=00000000BE01&password=bench-pw";

    std::printf("voucher-server load, %d connections, %.1f s per message, loopback\n", connections,
                seconds);
    std::printf("%-20s %10s %8s %8s %8s %8s %9s\n", "message", "req/s", "p50 ms", "p90 ms",
                "p99 ms", "max ms", "failures");
    const auto row = [](const char *name, const Load &l) {
        std::printf("%-20s %10.0f %8.2f %8.2f %8.2f %8.2f %9ld\n", name, l.requestsPerSecond, l.p50,
                    l.p90, l.p99, l.max, l.failures);
    };
    const std::pair<const char *, std::string> messages[] = {
        {"hello", "/client/hello"},
        {"getVoucherInfo",
         "/client/getVoucherInfo?" + login + "&input_type=ecode&voucher_no=900000000001"},
        {"setVoucherConsume",
         "/client/setVoucherConsume?" + login + "&voucher_no=900000000001&consume_number=1"},
    };
    std::vector<Load> loads;
    for (const auto &[name, target] : messages) {
        if (!only.empty() && only != name)
            continue;
        loads.push_back(drive(port, target, connections, seconds));
        row(name, loads.back());
    }
    std::printf("server peak resident memory: %ld KiB\n", peakResidentKiB(server.pid()));
    if (loads.size() != 3)
        return 0;

    const Load &hello = loads[0], &lookup = loads[1], &consume = loads[2];
    const bool met = lookup.requestsPerSecond >= hello.requestsPerSecond / 2 &&
                     consume.requestsPerSecond >= hello.requestsPerSecond / 4 && lookup.p99 < 20 &&
                     consume.p99 < 20 && hello.p99 < 20 &&
                     lookup.failures + consume.failures + hello.failures == 0;
    std::printf("lookup %.2f x hello (target >= 0.5), consumption %.2f x hello (target >= 0.25), "
                "p99 under 20 ms: %s\n",
                lookup.requestsPerSecond / hello.requestsPerSecond,
                consume.requestsPerSecond / hello.requestsPerSecond, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
