#include "server/commands/database_owner.h"
#include "server/commands/store_factory.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vserver;
using namespace vserver::test;

namespace {

constexpr uid_t kServiceUser = 65534; // nobody, as a stand-in for the service's own user

uid_t ownerOf(const std::filesystem::path &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// The service's directory: a fresh one that belongs to the stand-in user.
class ServiceDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        ASSERT_EQ(chown(db.dir().c_str(), kServiceUser, kServiceUser), 0);
    }
    TempDatabase db;
};

TEST_F(ServiceDirectory, RootServingItRunsAsItsOwner) {
    const auto owner = serviceOwnerOf(db.path());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->uid, kServiceUser);
    // Switching users cannot be undone: in a child process.
    const pid_t child = fork();
    if (child == 0) {
        std::ostringstream err;
        if (!becomeUser(*owner, err) || geteuid() != kServiceUser || getuid() != kServiceUser)
            _exit(1);
        openVoucherStore(db.path(), {.create = true})->ensureMerchant("Shop");
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ownerOf(db.path()), kServiceUser);
}

// Root's operator command keeps root's rights for what it writes elsewhere, but the database
// it made must stay writable for the service; and a link planted by the service's user must
// not make root give away a file of its own.
TEST_F(ServiceDirectory, RootsCommandHandsOnlyTheDatabaseFilesToItsOwner) {
    openVoucherStore(db.path(), {.create = true})->ensureMerchant("Shop");
    const std::filesystem::path rootsOwn = db.dir() / "qr.png";
    std::ofstream(rootsOwn) << "png";
    TempDatabase elsewhere;
    const std::filesystem::path target = elsewhere.dir() / "secret";
    std::ofstream(target) << "root's";
    std::filesystem::create_symlink(target, db.path() + "-wal");
    std::filesystem::create_hard_link(target, db.path() + "-shm");

    handOverDatabaseFiles(db.path(), *serviceOwnerOf(db.path()));
    EXPECT_EQ(ownerOf(db.path()), kServiceUser);
    EXPECT_EQ(ownerOf(rootsOwn), 0u);
    EXPECT_EQ(ownerOf(target), 0u);
}

TEST(DatabaseOwner, NoOwnerToBecomeWhereRootOwnsTheDirectoryOrNoFileIsNamed) {
    TempDatabase db; // a directory root owns when run as root, else the caller's own
    for (const std::string &database :
         {db.path(), std::string("postgresql://voucher@localhost/shop"),
          std::string("host=db dbname=shop"), (db.dir() / "missing" / "shop.db").string()})
        EXPECT_FALSE(serviceOwnerOf(database)) << database;
}

} // namespace
