#include "database_owner.h"

#include "store_factory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vserver {

bool becomeOwnerOfDatabaseDirectory(const std::string &database, std::ostream &err) {
    if (geteuid() != 0 || isPostgresLocation(database))
        return true;
    std::filesystem::path directory = std::filesystem::path(database).parent_path();
    if (directory.empty())
        directory = ".";
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || info.st_uid == 0)
        return true; // a missing directory is the store's to report

    const passwd *user = getpwuid(info.st_uid);
    const gid_t group = user ? user->pw_gid : info.st_gid;
    const bool groupsSet =
        user ? initgroups(user->pw_name, group) == 0 : setgroups(0, nullptr) == 0;
    if (!groupsSet || setgid(group) != 0 || setuid(info.st_uid) != 0) {
        err << "cannot run as " << (user ? user->pw_name : std::to_string(info.st_uid))
            << ", the owner of " << directory.string() << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

} // namespace vserver
