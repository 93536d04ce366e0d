#include "piped_spawn.h"
#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

struct Finished {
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
    return st.st_mode & 07777;
}

TEST(ServerFiles, AMissingDatabaseIsCreatedOnlyWithCreateAndReadableByTheServiceAlone) {
    TempDatabase db;
    {
        ServerProcess refused(VOUCHER_SERVER_EXECUTABLE, db.path());
        EXPECT_FALSE(refused.port());
    }
    EXPECT_FALSE(std::filesystem::exists(db.path()));

    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--create"});
    ASSERT_TRUE(server.port()) << server.banner();
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(permissions(db.path() + suffix), 0600u);
    }
}

TEST(ServerFiles, BackupCopiesALiveDatabaseWithEveryConsumption) {
    TempDatabase db;
    SqliteVoucherStore store(db.path());
    const auto merchant = store.ensureMerchant("Shop");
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
        EXPECT_EQ(copied.findVoucher("V-MANY")->usesLeft, 950);
    }
    // A backup never overwrites.
    EXPECT_NE(runServer({"backup", "--db", db.path(), "--to", copy}).status, 0);
}

TEST(ServerFiles, EachCommandExplainsItselfWithHelp) {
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
            EXPECT_EQ(shown.out.rfind("voucher-server " + command, 0), 0u) << shown.out;
            EXPECT_NE(shown.out.find(option), std::string::npos) << shown.out;
        }
}

} // namespace
