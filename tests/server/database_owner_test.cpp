#include "database_owner.h"
#include "server_fixture.h"
#include "store_factory.h"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vserver;
using namespace vserver::test;

namespace {

constexpr uid_t kServiceUser = 65534; // nobody, as a stand-in for the service's own user

// Runs `work` as root in a child process (switching users cannot be undone); returns its
// exit status.
template <typename Work> int inChild(Work work) {
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uid_t ownerOf(const std::filesystem::path &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// Root creating the service's database would leave it unwritable for the service.
TEST(DatabaseOwner, RootCreatesTheDatabaseAsTheOwnerOfItsDirectory) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDatabase db;
    ASSERT_EQ(chown(db.dir().c_str(), kServiceUser, kServiceUser), 0);
    EXPECT_EQ(inChild([&] {
                  std::ostringstream err;
                  if (!becomeOwnerOfDatabaseDirectory(db.path(), err) || geteuid() != kServiceUser)
                      return 1;
                  openVoucherStore(db.path(), {.create = true})->ensureMerchant("Shop");
                  return 0;
              }),
              0);
    EXPECT_EQ(ownerOf(db.path()), kServiceUser);
}

TEST(DatabaseOwner, StaysWhoItIsWhereNoSwitchIsDue) {
    TempDatabase db; // a directory root owns when run as root, else the caller's own
    const uid_t before = geteuid();
    for (const std::string &database :
         {db.path(), std::string("postgresql://voucher@localhost/shop"), std::string("dbname=shop"),
          (db.dir() / "missing" / "shop.db").string()})
        EXPECT_EQ(inChild([&] {
                      std::ostringstream err;
                      return becomeOwnerOfDatabaseDirectory(database, err) && geteuid() == before
                                 ? 0
                                 : 1;
                  }),
                  0)
            << database;
}

} // namespace
