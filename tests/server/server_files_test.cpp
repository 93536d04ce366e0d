/*
 * Runs the built server program as a child process and checks what it leaves behind: exit status,
 * output, file modes, database contents and log. Commands that end by themselves go through
 * runServer; a server that keeps running is started by ServerProcess, or by hand where its error
 * output has to go to a file. Each test that needs a database has a temporary one, which it fills
 * and inspects through the store classes in its own process, so the two sides meet only in the
 * database file.
 */
#include "piped_spawn.h"
#include "server/store/sqlite/sqlite_db.h"
#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

struct Finished {
    // Stays -1 if the program could not be started, and is -1 as well if a signal ended it, so
    // neither passes for an exit with 0.
    int status = -1;
    std::string out;
};

// Runs voucher-server to its end with these arguments.
Finished runServer(std::vector<std::string> args) {
    args.insert(args.begin(), VOUCHER_SERVER_EXECUTABLE);
    int output = -1;
    const pid_t pid = spawnWithPipedOutput(std::move(args), &output);
    Finished finished;
    if (pid < 0)
        return finished;
    char buffer[4096];
    // Reads to the end of the output before waiting: a child that fills the pipe blocks until
    // someone reads, and waiting first could hang both.
    for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;)
        finished.out.append(buffer, static_cast<std::size_t>(n));
    close(output);
    int status = 0;
    waitpid(pid, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

unsigned permissions(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the set-id and sticky bits along with the usual nine, so a stray one makes
    // the comparison with 0600 fail.
    return st.st_mode & 07777;
}

TEST(ServerFiles, AMissingDatabaseIsCreatedOnlyWithCreateAndReadableByTheServiceAlone) {
    TempDatabase db;
    {
        // In a scope of its own, so that this process object is gone before the file is looked for
        // and the second server starts.
        ServerProcess refused(VOUCHER_SERVER_EXECUTABLE, db.path());
        EXPECT_FALSE(refused.port());
    }
    EXPECT_FALSE(std::filesystem::exists(db.path()));

    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--create"});
    ASSERT_TRUE(server.port()) << server.banner();
    // SQLite keeps the -wal and -shm files beside a database in WAL mode while it is open, so they
    // are checked with the server still running. They hold the same data and need the same mode.
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(permissions(db.path() + suffix), 0600u);
    }
}

TEST(ServerFiles, BackupCopiesALiveDatabaseWithEveryConsumption) {
    TempDatabase db;
    // Stays open during the backup. Committed rows may then still be in the write-ahead log, and a
    // plain copy of the main file could miss them.
    SqliteVoucherStore store(db.path());
    const auto merchant = store.ensureMerchant("Shop");
    // The password field can be any text here, since the test consumes through the store and
    // nobody logs in.
    const TerminalRecord till{"00000000D001", merchant, "qr_iphone", "till", "1", "unused"};
    store.bindTerminal(till);
    store.addVoucher({"V-MANY", merchant, "Many", "", "次", 1000, 1, std::nullopt});
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store.consume(till, "V-MANY", 1, 1773471000 + i));

    const std::string copy = (db.dir() / "copy.db").string();
    const Finished backup = runServer({"backup", "--db", db.path(), "--to", copy});
    ASSERT_EQ(backup.status, 0) << backup.out;
    EXPECT_EQ(permissions(copy), 0600u);
    EXPECT_FALSE(std::filesystem::exists(copy + ".partial"));
    {
        SqliteVoucherStore copied(copy, SqliteVoucherStore::Open::existingOnly);
        EXPECT_EQ(copied.consumptions("", 0, SIZE_MAX).size(), 50u);
        // 50 consumptions of one use each take 1000 down to 950.
        EXPECT_EQ(copied.findVoucher("V-MANY")->usesLeft, 950);
    }
    // A backup never overwrites.
    EXPECT_NE(runServer({"backup", "--db", db.path(), "--to", copy}).status, 0);
}

// A lock another process holds past the store's wait is answered 500, and the access line of
// that 500 says why.
TEST(ServerFiles, AStoreFailureIsAnsweredWithItsReasonInTheLog) {
    TempDatabase db;
    {
        // Closed at the end of this scope, before the server opens the database.
        SqliteVoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("Shop");
        store.bindTerminal({"00000000D001", merchant, "qr_iphone", "till", "1",
                            hashPassword("pw", PasswordHashCost::minimal())});
        store.addVoucher({"V-1", merchant, "One", "", "次", 10, 1, std::nullopt});
    }
    const std::string log = (db.dir() / "server.log").string();
    // Port 0 has the system pick free ports, so runs side by side do not collide; the port chosen
    // is read from the banner below.
    std::vector<std::string> args = {
        VOUCHER_SERVER_EXECUTABLE, "--db",       db.path(), "--listen", "127.0.0.1:0",
        "--admin-listen",          "127.0.0.1:0"};
    // Holds pointers into the strings of `args`, which must therefore stay unchanged until the
    // spawn. The closing null pointer marks the end of the list.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added: standard output goes to the
    // pipe, the read end is closed, and standard error goes to a fresh log file.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or the reads below would never see the end of the
    // pipe if the server died early.
    close(out[1]);
    std::string banner;
    int port = -1;
    // Reads byte by byte and looks only at line ends, so the port number is complete when it is
    // parsed: it is what follows the last colon. If the output ends first, the port stays -1 and
    // the assertion shows the banner.
    for (char c; port < 0 && read(out[0], &c, 1) == 1;)
        if ((banner += c).back() == '\n' &&
            banner.find("listening on http://127.0.0.1:") != std::string::npos)
            port = std::stoi(banner.substr(banner.rfind(':') + 1));
    close(out[0]);
    ASSERT_GT(port, 0) << banner;

    Database operatorSide(db.path(), false);
    // Takes SQLite's write lock without changing anything, so the server's consumption has to wait
    // for it and fails in the end.
    operatorSide.exec("BEGIN IMMEDIATE");
    httplib::Client client("127.0.0.1", port);
    // Must outlast the server's own wait for the lock, or the client would give up before the 500
    // arrives.
    client.set_read_timeout(30, 0);
    const auto answer =
        client.Get("/client/setVoucherConsume?device_id=00000000D001&password=pw&voucher_no=V-1"
                   "&consume_number=1");
    // Releases the lock before the assertions.
    operatorSide.exec("ROLLBACK");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_TRUE(answer->body.empty());

    // The log is written by a thread of its own: wait for the line, boundedly.
    std::string written;
    // At most 200 rounds of 50 ms, about 10 seconds. The file is opened and read anew each time to
    // pick up what was added.
    for (int i = 0; i < 200 && written.find("database locked") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream file(log);
        written.assign(std::istreambuf_iterator<char>(file), {});
    }
    ::kill(pid, SIGTERM);
    // Waits until the server is really gone, so the final look at the store runs without it.
    waitpid(pid, nullptr, 0);
    const auto line = written.find("/client/setVoucherConsume");
    ASSERT_NE(line, std::string::npos) << written;
    // Cuts from the path to the end of its line, so the checks below cannot be met by text from
    // another log line.
    const std::string accessLine = written.substr(line, written.find('\n', line) - line);
    EXPECT_NE(accessLine.find(" 500 "), std::string::npos) << accessLine;
    EXPECT_NE(accessLine.find("database locked"), std::string::npos) << accessLine;
    // The request carried the password in its query, and the access line must not repeat it.
    EXPECT_EQ(accessLine.find("password=pw"), std::string::npos) << accessLine;
    // The failed request took nothing: all 10 uses are still there.
    EXPECT_EQ(SqliteVoucherStore(db.path()).findVoucher("V-1")->usesLeft, 10);
}

TEST(ServerFiles, EachCommandExplainsItselfWithHelp) {
    // Each command is paired with an option that its own help has to mention, so a general help
    // text shown for every command would not do.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"bind-terminal", "--device-id ID"},  {"issue-vouchers", "--allow-past"},
        {"void-voucher", "--voucher NUMBER"}, {"list-terminals", "--csv"},
        {"list-vouchers", "--merchant NAME"}, {"list-consumptions", "--days N"},
        {"publish-client", "--url URL"},      {"backup", "--to NEW-FILE"},
    };
    for (const auto &[command, option] : commands)
        for (const char *help : {"--help", "-h"}) {
            SCOPED_TRACE(command + " " + help);
            const Finished shown = runServer({command, help});
            EXPECT_EQ(shown.status, 0);
            // The help must open with the program's name and the command, and both spellings of
            // the flag must end with status 0.
            EXPECT_EQ(shown.out.rfind("voucher-server " + command, 0), 0u) << shown.out;
            EXPECT_NE(shown.out.find(option), std::string::npos) << shown.out;
        }
}

} // namespace
