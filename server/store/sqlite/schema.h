#pragma once

namespace vserver {

class Database;

// The schema version this build writes; stored in PRAGMA user_version.
inline constexpr int kSchemaVersion = 6;

// Creates the tables of a new database, or migrates an older one to kSchemaVersion.
// Throws StoreError for a database written by a newer release.
void migrateSchema(Database &db);

} // namespace vserver
