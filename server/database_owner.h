#pragma once

#include <ostream>
#include <string>

namespace vserver {

// Run by root on a database file whose directory belongs to another user (the service's own
// /var/lib/voucher-server), the program becomes that user before it opens anything, so the
// files it creates (the database, its -wal and -shm) belong to the service and not to root.
// Does nothing for other users, a directory root owns, or a connection string. Returns false,
// with the reason on `err`, when the switch fails.
bool becomeOwnerOfDatabaseDirectory(const std::string &database, std::ostream &err);

} // namespace vserver
