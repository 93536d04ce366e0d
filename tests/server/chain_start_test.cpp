// The chain's instances start as the server's README says: the commands of its chain section,
// started together on one machine, all serve; an address that cannot be bound is named with
// the system's reason.

#include "free_port.h"
#include "piped_spawn.h"
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vserver;
using namespace vserver::test;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A started server: its standard output up to both listening lines, or all of it when it ended.
struct Started {
    pid_t pid = -1;
    int output = -1;
    std::string banner;

    bool waitForBanner() {
        pollfd p{output, POLLIN, 0};
        char c;
        while (banner.find("management platform on") == std::string::npos &&
               poll(&p, 1, 30000) > 0 && read(output, &c, 1) == 1)
            banner += c;
        return banner.find("management platform on") != std::string::npos;
    }
    ~Started() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            close(output);
    }
};

// The instance commands of the README's chain section, one argument list each.
std::vector<std::vector<std::string>> chainCommands() {
    const std::string readme = readFile(VT_SERVER_README);
    const std::size_t section = readme.find("## Running a chain");
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(readme.substr(section == std::string::npos ? 0 : section));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("voucher-server --db $DB --listen ");
        if (at == std::string::npos)
            continue;
        std::istringstream words(line.substr(at));
        std::vector<std::string> args;
        for (std::string word; words >> word && word != "&" && word != "#";)
            args.push_back(word);
        commands.push_back(args);
    }
    return commands;
}

TEST(ChainStart, InstancesStartedTogetherAsTheReadmeSaysAllServe) {
    const auto commands = chainCommands();
    ASSERT_GE(commands.size(), 2u) << "no instance commands found in " << VT_SERVER_README;
    TempDatabase db;
    {
        // One database for all, as on PostgreSQL; made first as the README's step 2 does.
        int output = -1;
        const pid_t pid = spawnWithPipedOutput(
            {VOUCHER_SERVER_EXECUTABLE, "migrate", "--db", db.path(), "--create"}, &output);
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        close(output);
        ASSERT_EQ(status, 0);
    }
    const std::regex address(R"(127\.0\.0\.1:(\d+))");
    for (int round = 0, collisions = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Every port the README names becomes a port free on this machine now; an address it
        // leaves to the default stays the default.
        std::map<std::string, int> ports;
        std::vector<Started> started(commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> args = {VOUCHER_SERVER_EXECUTABLE};
            for (std::string arg : std::vector(commands[i].begin() + 1, commands[i].end())) {
                if (arg == "$DB")
                    arg = db.path();
                std::smatch m;
                if (std::regex_match(arg, m, address)) {
                    auto [it, fresh] = ports.try_emplace(m[1], 0);
                    if (fresh)
                        it->second = freeLoopbackPort();
                    arg = "127.0.0.1:" + std::to_string(it->second);
                }
                args.push_back(arg);
            }
            args.push_back("--quiet");
            started[i].pid = spawnWithPipedOutput(args, &started[i].output);
        }
        bool collided = false;
        for (std::size_t i = 0; i < started.size() && !collided; ++i) {
            if (!started[i].waitForBanner()) {
                // A port found free can be taken by another test before the instance binds it
                // (the instance says so on its standard error, not in its banner); that says
                // nothing of the README, so the round is tried again with other ports, three
                // times at most. Commands that cannot work fail every try.
                collided = ++collisions <= 3;
                ASSERT_TRUE(collided) << "instance " << i << ": " << started[i].banner;
                continue;
            }
            const std::size_t at = started[i].banner.find("http://127.0.0.1:");
            httplib::Client c("127.0.0.1", std::stoi(started[i].banner.substr(at + 17)));
            c.set_read_timeout(10, 0);
            const auto hello = c.Get("/client/hello");
            ASSERT_TRUE(hello) << i;
            EXPECT_EQ(hello->body, "YES");
        }
        if (collided)
            --round;
    }
}

TEST(ChainStart, AnAddressInUseIsNamedWithTheSystemsReason) {
    TempDatabase db;
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &length);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    for (const std::vector<std::string> &where :
         {std::vector<std::string>{"--listen", busy, "--admin-listen", "127.0.0.1:0"},
          std::vector<std::string>{"--listen", "127.0.0.1:0", "--admin-listen", busy}}) {
        std::vector<std::string> args = {VOUCHER_SERVER_EXECUTABLE, "--db", db.path(), "--create"};
        args.insert(args.end(), where.begin(), where.end());
        const std::string errors = (db.dir() / "errors.txt").string();
        int output = -1;
        const pid_t pid = spawnWithPipedOutput(args, &output, errors);
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        close(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_NE(readFile(errors).find(busy + ": Address already in use"), std::string::npos)
            << readFile(errors);
    }
    ::close(taken);
}

} // namespace
