/*
 * Starts a real nginx in front of the given instance ports and gives tests the port it listens on.
 * The constructor makes a private directory, writes a configuration there, spawns nginx and polls
 * until a request comes back through it from an instance; when that fails it stops the process and
 * tries again. So the instances must already be answering when the object is built. The destructor
 * stops nginx before it deletes the directory, which also holds the error log.
 */
#pragma once

#include "free_port.h"
#include "piped_spawn.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vserver::test {

// nginx from Debian, run with the repository's sample configuration in front of the given
// loopback ports, itself on a free loopback port. Only the addresses in the sample change.
class NginxFront final {
public:
    explicit NginxFront(const std::vector<int> &instancePorts) {
        char pattern[] = "/tmp/vt-nginx-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        // Worker processes may run as another user (under root): they write their buffers here.
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
        for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
            const int port = freeLoopbackPort();
            // The file streams close when this returns, so both files are complete on disk before
            // nginx reads them.
            writeConfig(instancePorts, port);
            int output = -1;
            // "daemon off;" keeps nginx in the foreground as our direct child, so pid_ is the
            // master process; otherwise it would fork away and pid_ would name a process that has
            // exited.
            pid_ = spawnWithPipedOutput({"/usr/sbin/nginx", "-p", dir_.string() + "/", "-e",
                                         (dir_ / "error.log").string(), "-c",
                                         (dir_ / "nginx.conf").string(), "-g", "daemon off;"},
                                        &output);
            if (output >= 0)
                close(output);
            if (pid_ > 0 && answersHello(port))
                port_ = port;
            else
                stopNginx();
        }
    }
    ~NginxFront() {
        stopNginx();
        std::filesystem::remove_all(dir_);
    }
    NginxFront(const NginxFront &) = delete;
    NginxFront &operator=(const NginxFront &) = delete;

    // Nothing when nginx did not come up; errorLog() says why.
    std::optional<int> port() const { return port_; }
    std::string errorLog() const {
        std::ifstream in(dir_ / "error.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // The sample, with its instance and listening addresses replaced, inside the least of a
    // main configuration.
    void writeConfig(const std::vector<int> &instancePorts, int port) {
        std::ifstream sample(VT_NGINX_SAMPLE);
        std::ofstream site(dir_ / "voucher-server.conf");
        std::string line;
        bool instancesWritten = false;
        while (std::getline(sample, line)) {
            // A line that is empty or holds only spaces gives npos; substr from line.size() then
            // yields an empty string instead of throwing.
            const std::string trimmed = line.substr(line.find_first_not_of(' ') == std::string::npos
                                                        ? line.size()
                                                        : line.find_first_not_of(' '));
            if (trimmed.rfind("server 127.0.0.1:", 0) == 0) {
                // With instances 9001 and 9002, the sample's first server line becomes two lines,
                // and its later server lines are dropped.
                if (!instancesWritten)
                    for (const int p : instancePorts)
                        site << "    server 127.0.0.1:" << p << " max_fails=3 fail_timeout=5s;\n";
                instancesWritten = true;
            } else if (trimmed.rfind("listen ", 0) == 0) {
                site << "    listen 127.0.0.1:" << port << ";\n";
            } else {
                site << line << "\n";
            }
        }
        const std::string d = dir_.string();
        std::ofstream main(dir_ / "nginx.conf");
        main << "worker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d
             << "/error.log;\nevents {}\nhttp {\n    access_log off;\n"
             << "    client_body_temp_path " << d << "/body;\n    proxy_temp_path " << d
             << "/proxy;\n    fastcgi_temp_path " << d << "/fastcgi;\n    uwsgi_temp_path " << d
             << "/uwsgi;\n    scgi_temp_path " << d << "/scgi;\n    include " << d
             << "/voucher-server.conf;\n}\n";
    }

    bool answersHello(int port) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            int status = 0;
            // WNOHANG gives 0 while nginx still runs, so the loop goes on; getting pid_ back means
            // it has exited, and waiting out the 20 seconds would be pointless.
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                return false; // nginx refused its configuration or its port
            httplib::Client c("127.0.0.1", port);
            c.set_connection_timeout(1, 0);
            if (const auto r = c.Get("/client/hello"); r && r->body == "YES")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void stopNginx() {
        // pid_ is -1 when nothing runs, and kill(-1, ...) would signal every process this user may
        // signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::optional<int> port_;
};

} // namespace vserver::test
