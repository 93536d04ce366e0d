#pragma once

// Load from this process on voucher-server over loopback: requests per second and latency
// percentiles of one message, for a fixed time.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vserver::bench {

using Clock = std::chrono::steady_clock;

struct Load {
    double requestsPerSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0, max = 0; // milliseconds
    long failures = 0;
};

// The round of median rate, with the failures of all rounds.
inline Load median(std::vector<Load> rounds) {
    std::sort(rounds.begin(), rounds.end(), [](const Load &a, const Load &b) {
        return a.requestsPerSecond < b.requestsPerSecond;
    });
    Load m = rounds[rounds.size() / 2];
    m.failures = 0;
    for (const Load &r : rounds)
        m.failures += r.failures;
    return m;
}

// Each client cycles through `targets` from its own starting point; client i talks to
// ports[i % ports.size()], so that several instances share the load evenly. With `spread`
// the starting points are a share of the list apart instead of one, so that a list of
// targets that must each be sent once (such as request ids) is, while it lasts.
inline Load drive(const std::vector<int> &ports, const std::vector<std::string> &targets,
                  int connections, double seconds, bool spread = false) {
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
            httplib::Client c("127.0.0.1", ports[static_cast<std::size_t>(i) % ports.size()]);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);   // as libcurl does for the terminal
            c.set_read_timeout(10, 0); // the terminal's bound
            auto &mine = latencies[static_cast<std::size_t>(i)];
            mine.reserve(200000);
            while (!go)
                std::this_thread::yield();
            const std::size_t first =
                static_cast<std::size_t>(i) *
                (spread ? targets.size() / static_cast<std::size_t>(connections) : 1);
            for (std::size_t n = first; Clock::now() < end; ++n) {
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

inline Load drive(int port, const std::vector<std::string> &targets, int connections,
                  double seconds) {
    return drive(std::vector<int>{port}, targets, connections, seconds);
}

} // namespace vserver::bench
