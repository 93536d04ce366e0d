#pragma once

#include "server/store/postgres/pg_connection.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace vserver::test {

// A throwaway PostgreSQL cluster on a free loopback port (scripts/throwaway-postgres.sh): the
// one a test run shares (started by CTest's fixture, or named by VT_TEST_POSTGRES_STATE), or
// else one of this process's own, started at first use and stopped at exit.
class PostgresCluster final {
public:
    // A cluster of this process alone, for a test that restarts it.
    static std::unique_ptr<PostgresCluster> startOwn() {
        char pattern[] = "/tmp/vt-postgres-state-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            throw std::runtime_error("no temporary file for the cluster's state");
        close(fd);
        const std::string state = pattern;
        if (std::system((script() + " start " + state).c_str()) != 0)
            throw std::runtime_error("the throwaway PostgreSQL cluster did not start");
        return std::unique_ptr<PostgresCluster>(new PostgresCluster(state, true));
    }

    static PostgresCluster &shared() {
        static const std::unique_ptr<PostgresCluster> cluster = [] {
            const char *given = std::getenv("VT_TEST_POSTGRES_STATE");
            for (const std::string &state :
                 {std::string(given ? given : ""), std::string(VT_SHARED_POSTGRES_STATE)}) {
                if (state.empty() || access(state.c_str(), R_OK) != 0)
                    continue;
                std::unique_ptr<PostgresCluster> cluster(new PostgresCluster(state, false));
                if (cluster->reachable()) // not left behind by an interrupted run
                    return cluster;
            }
            return startOwn();
        }();
        return *cluster;
    }

    ~PostgresCluster() {
        if (own_)
            std::system((script() + " stop " + state_ + " >/dev/null 2>&1").c_str());
    }
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // The URI of one of the cluster's databases.
    std::string uri(const std::string &database = "postgres") const { return base_ + database; }

    // The process id of the cluster's postmaster, the parent of all its processes.
    pid_t postmaster() const {
        std::ifstream pidFile(data_ + "/postmaster.pid");
        pid_t pid = -1;
        pidFile >> pid;
        return pid;
    }

    // pg_ctl restart -m fast: every connection is closed; true once the server is back.
    bool restart() const { return control("restart"); }
    // Stops the server but keeps the cluster, and starts it again on the same port.
    bool stop() const { return control("halt"); }
    bool start() const { return control("resume"); }

private:
    PostgresCluster(std::string state, bool own) : state_(std::move(state)), own_(own) {
        std::ifstream in(state_);
        std::string data, uri;
        std::getline(in, data);
        std::getline(in, uri);
        const auto slash = uri.rfind('/');
        if (uri.empty() || slash == std::string::npos)
            throw std::runtime_error("no cluster described in " + state_);
        base_ = uri.substr(0, slash + 1);
        data_ = data;
    }

    bool control(const char *action) const {
        return std::system((script() + " " + action + " " + state_).c_str()) == 0;
    }

    bool reachable() const {
        try {
            pg::Connection(uri()).exec("SELECT 1");
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    static std::string script() { return VT_THROWAWAY_POSTGRES; }

    std::string state_;
    bool own_;
    std::string base_;
    std::string data_;
};

// A fresh, empty database in a cluster, dropped afterwards.
class PostgresDatabase final {
public:
    explicit PostgresDatabase(const PostgresCluster &cluster = PostgresCluster::shared())
        : cluster_(cluster) {
        static std::atomic<int> counter{0};
        name_ = "vt_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        pg::Connection(cluster_.uri()).exec(("CREATE DATABASE " + name_).c_str());
    }
    ~PostgresDatabase() {
        try {
            pg::Connection(cluster_.uri())
                .exec(("DROP DATABASE " + name_ + " WITH (FORCE)").c_str());
        } catch (...) {
            // The cluster goes away with the test run anyway.
        }
    }
    PostgresDatabase(const PostgresDatabase &) = delete;
    PostgresDatabase &operator=(const PostgresDatabase &) = delete;

    std::string uri() const { return cluster_.uri(name_); }

private:
    const PostgresCluster &cluster_;
    std::string name_;
};

} // namespace vserver::test
