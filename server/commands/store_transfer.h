#pragma once

#include "server/commands/command_line.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace vserver {

// `migrate --db DB`: brings the database's schema to this release's version (servers do it
// at start too; this lets an operator do it once before starting several instances).
int migrateCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

// `copy-store --from FILE --to postgresql://...`: moves a shop from SQLite to PostgreSQL.
int copyStoreCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

struct CopiedRows {
    std::int64_t merchants = 0, terminals = 0, vouchers = 0, consumptions = 0, releases = 0;
};

// Copies every row of the SQLite file into the empty PostgreSQL database, in one transaction
// on each side: writers of the file wait until the copy is done, and the target either holds
// all of it, checked against the source's counts and sums, or nothing. Throws StoreError, and
// std::runtime_error when the target is not empty.
CopiedRows copySqliteToPostgres(const std::string &file, const std::string &location);

} // namespace vserver
