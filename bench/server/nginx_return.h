/*
 * Writes a minimal nginx configuration into a fresh directory under /tmp, starts nginx on it and
 * keeps the process for the life of the object. The constructor picks a port, spawns nginx and
 * polls until the expected body comes back; only then is the port published, so an empty port()
 * means there is no server to drive. The destructor ends the process first and deletes its
 * directory after that.
 */
#pragma once

// nginx answering every request with `return 200` on a free loopback port: the anchor of the
// bare HTTP layer, what a server that does nothing else answers on this machine.

#include "free_port.h"
#include "piped_spawn.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace vserver::bench {

class NginxReturn200 final {
public:
    // Nothing when nginx is not installed or does not come up.
    explicit NginxReturn200(int workers) {
        if (access("/usr/sbin/nginx", X_OK) != 0)
            return;
        char pattern[] = "/tmp/vt-nginx-return-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        // mkdtemp opens the directory to its owner alone, while an nginx started as root runs its
        // workers as another user, who has to get in too.
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
        // A port that was free when picked can be taken before nginx binds it, so a failed start
        // is tried again with a new port, five attempts in all.
        for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
            const int port = test::freeLoopbackPort();
            const std::string d = dir_.string();
            std::ofstream(dir_ / "nginx.conf")
                << "worker_processes " << workers << ";\npid " << d << "/nginx.pid;\nerror_log "
                << d << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n"
                << "    access_log off;\n    client_body_temp_path " << d << "/body;\n"
                << "    proxy_temp_path " << d << "/proxy;\n    fastcgi_temp_path " << d
                << "/fastcgi;\n    uwsgi_temp_path " << d << "/uwsgi;\n    scgi_temp_path " << d
                << "/scgi;\n    keepalive_requests 100000000;\n    server {\n"
                << "        listen 127.0.0.1:" << port << ";\n"
                << "        location / { default_type text/plain; return 200 \"YES\"; }\n"
                << "    }\n}\n";
            int output = -1;
            // With the daemon off nginx stays our direct child, so pid_ is the master process that
            // waitpid and SIGTERM reach.
            pid_ = test::spawnWithPipedOutput({"/usr/sbin/nginx", "-p", d + "/", "-e",
                                               d + "/error.log", "-c", d + "/nginx.conf", "-g",
                                               "daemon off;"},
                                              &output);
            if (output >= 0)
                close(output);
            if (pid_ > 0 && answers(port))
                port_ = port;
            else
                stop();
        }
    }
    ~NginxReturn200() {
        stop();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    NginxReturn200(const NginxReturn200 &) = delete;
    NginxReturn200 &operator=(const NginxReturn200 &) = delete;

    std::optional<int> port() const { return port_; }

private:
    bool answers(int port) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return false;
            httplib::Client c("127.0.0.1", port);
            c.set_connection_timeout(1, 0);
            // The body is compared as well, so that another program answering on this port is not
            // taken for nginx.
            if (const auto r = c.Get("/client/hello"); r && r->body == "YES")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        // Waits for the exit, so that nginx has left the directory before it is rewritten or
        // removed.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::optional<int> port_;
};

} // namespace vserver::bench
