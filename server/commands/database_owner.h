#pragma once

#include <optional>
#include <ostream>
#include <string>

#include <sys/types.h>

namespace vserver {

// The user a database file's directory belongs to.
struct DirectoryOwner {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// For root on a database file whose directory belongs to another user (the service's own
// /var/lib/voucher-server): that user. Nothing for other users, for a directory root owns, a
// missing one, or a PostgreSQL location.
std::optional<DirectoryOwner> serviceOwnerOf(const std::string &database);

// Serving: the process becomes that user, so no server runs as root on the service's
// database. False, with the reason on `err`, when the switch fails.
bool becomeUser(const DirectoryOwner &owner, std::ostream &err);

// After an operator command run by root: the database files that root created there (the
// database, its -wal, -shm and -journal) are handed to that user, so the service can still
// write them. What the command wrote elsewhere (QR codes, backups) stays root's.
void handOverDatabaseFiles(const std::string &database, const DirectoryOwner &owner);

} // namespace vserver
