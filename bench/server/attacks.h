#pragma once

// Hostile load held against the server while the benchmark measures the terminals' messages.

#include "raw_connection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace vserver::bench {

using namespace std::chrono_literals;

class Attack {
public:
    virtual ~Attack() = default;
    // Requests (or connections) the attack made, for the report.
    virtual long made() const = 0;
};

// `idle` connections that send nothing and `slow` ones that send a request head one byte a
// second, from ten loopback addresses of their own. A connection the server closes is opened
// again, so the count held stays up for as long as the attack runs.
class HeldConnections final : public Attack {
public:
    HeldConnections(int port, int idle, int slow) : port_(port), idle_(idle) {
        for (int i = 0; i < idle + slow; ++i)
            connections_.push_back(open(i));
        thread_ = std::thread([this] { run(); });
    }
    ~HeldConnections() override {
        stop_ = true;
        thread_.join();
    }
    long made() const override { return opened_; }

private:
    std::unique_ptr<test::RawConnection> open(int i) {
        ++opened_;
        const std::string source = "127.0.0." + std::to_string(10 + i % 10);
        return std::make_unique<test::RawConnection>(port_, source.c_str());
    }
    void run() {
        const std::string head = "GET /client/hello HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        std::size_t byte = 0;
        auto nextByte = std::chrono::steady_clock::now();
        while (!stop_) {
            for (std::size_t i = 0; i < connections_.size(); ++i)
                if (!connections_[i]->connected() ||
                    (connections_[i]->receive(0ms), connections_[i]->closed()))
                    connections_[i] = open(static_cast<int>(i));
            if (std::chrono::steady_clock::now() >= nextByte) {
                for (std::size_t i = static_cast<std::size_t>(idle_); i < connections_.size(); ++i)
                    connections_[i]->send(std::string(1, byte < head.size() ? head[byte] : 'x'));
                ++byte;
                nextByte += 1s;
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    int port_;
    int idle_;
    std::vector<std::unique_ptr<test::RawConnection>> connections_;
    std::atomic<long> opened_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// `threads` clients sending logins with random device ids and passwords, each on a connection
// of its own, from an address of their own, as fast as they are answered.
class WrongPasswordFlood final : public Attack {
public:
    WrongPasswordFlood(int port, int threads) {
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this, port, t] {
                std::mt19937 random(static_cast<unsigned>(t));
                while (!stop_) {
                    char id[13];
                    std::snprintf(id, sizeof id, "%012X", static_cast<unsigned>(random()));
                    test::RawConnection c(port, "127.0.0.3");
                    c.send("GET /client/getDeviceConf?device_id=" + std::string(id) +
                           "&device_type=qr_iphone&password=" + std::to_string(random()) +
                           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
                    // Each waits for its answer as a terminal would (10 s at most), in steps
                    // short enough to end soon after it is told to.
                    for (int step = 0; step < 20 && !stop_ && !c.closed(); ++step)
                        c.receive(500ms);
                    ++made_;
                }
            });
    }
    ~WrongPasswordFlood() override {
        stop_ = true;
        for (auto &t : threads_)
            t.join();
    }
    long made() const override { return made_; }

private:
    std::atomic<long> made_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace vserver::bench
