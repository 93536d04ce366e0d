#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "piped_spawn.h"

namespace vserver::test {

// voucher-server started as a process of its own, listening on a free loopback port that it
// reports on its first line of output.
class ServerProcess final {
public:
    // With a `logFile` the server logs (its standard error) there; otherwise it is quiet.
    // Without `platformListener` no --admin-listen is passed (a build older than the platform).
    ServerProcess(const std::string &executable, const std::string &database,
                  std::vector<std::string> extra = {}, const std::string &logFile = {},
                  bool platformListener = true) {
        std::vector<std::string> args = {executable, "--db", database, "--listen", "127.0.0.1:0"};
        // The platform's listener on a free port too: instances never contend for its default.
        if (platformListener)
            args.insert(args.end(), {"--admin-listen", "127.0.0.1:0"});
        if (logFile.empty())
            args.push_back("--quiet");
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = spawnWithPipedOutput(std::move(args), &output_, logFile);
        if (pid_ > 0)
            port_ = readPort();
    }

    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // The port, or nothing when the server did not come up within ten seconds.
    std::optional<int> port() const { return port_; }
    pid_t pid() const { return pid_; }
    // All output up to the listening line.
    const std::string &banner() const { return banner_; }

    // Sends the signal and reaps the process; returns its wait status.
    int stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // Reaps the process once it has ended, waiting at most `bound`; its wait status, or nothing
    // when it is still running (the destructor then kills it).
    std::optional<int> waitWithin(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            ::usleep(10000);
        }
    }

private:
    std::optional<int> readPort() {
        const std::string marker = "listening on http://127.0.0.1:";
        char c;
        pollfd fd{output_, POLLIN, 0};
        while (poll(&fd, 1, 10000) > 0 && read(output_, &c, 1) == 1) {
            banner_ += c;
            const auto at = banner_.find(marker);
            if (c == '\n' && at != std::string::npos)
                return std::stoi(banner_.substr(at + marker.size()));
        }
        return std::nullopt;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> port_;
    std::string banner_;
};

} // namespace vserver::test
