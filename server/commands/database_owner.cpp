/*
 * Lets root work on a service's database without leaving files that the service's user cannot
 * write. serviceOwnerOf() finds that user; its result feeds becomeUser(), which gives up root for
 * the whole process, or handOverDatabaseFiles(), which changes the owner of files already made.
 */
#include "server/commands/database_owner.h"

#include "server/commands/store_factory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vserver {

std::optional<DirectoryOwner> serviceOwnerOf(const std::string &database) {
    if (geteuid() != 0 || isPostgresLocation(database))
        return std::nullopt;
    std::filesystem::path directory = std::filesystem::path(database).parent_path();
    // A bare file name such as shop.db has an empty parent path, which stands for the working
    // directory.
    if (directory.empty())
        directory = ".";
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || info.st_uid == 0)
        return std::nullopt; // a missing directory is the store's to report
    const passwd *user = getpwuid(info.st_uid);
    if (!user)
        return DirectoryOwner{info.st_uid, info.st_gid, std::to_string(info.st_uid)};
    // The group is the user's primary one, not the directory's.
    return DirectoryOwner{info.st_uid, user->pw_gid, user->pw_name};
}

bool becomeUser(const DirectoryOwner &owner, std::ostream &err) {
    const bool known = getpwuid(owner.uid) != nullptr;
    // A uid without a passwd entry has no group list to load, so root's supplementary groups are
    // just cleared.
    const bool groupsSet =
        known ? initgroups(owner.name.c_str(), owner.gid) == 0 : setgroups(0, nullptr) == 0;
    // setuid comes last: once root is given up, the groups can no longer be changed.
    if (!groupsSet || setgid(owner.gid) != 0 || setuid(owner.uid) != 0) {
        err << "cannot run as " << owner.name
            << ", the owner of the database's directory: " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

void handOverDatabaseFiles(const std::string &database, const DirectoryOwner &owner) {
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string path = database + suffix;
        struct stat info {};
        // Only regular files root made; a link, soft or hard, is never followed.
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
            info.st_uid == 0)
            (void)lchown(path.c_str(), owner.uid, owner.gid);
    }
}

} // namespace vserver
