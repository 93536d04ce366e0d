#pragma once

namespace vserver::pg {

class Connection;

// The schema version this build writes into the table schema_version.
inline constexpr int kSchemaVersion = 6;

// Creates the tables of an empty database, or migrates an older schema to kSchemaVersion, in
// one transaction; instances starting together take turns. Throws StoreError for a schema
// written by a newer release.
void migrateSchema(Connection &connection);

// The schema version found, 0 for a database without the service's tables.
int schemaVersion(Connection &connection);

} // namespace vserver::pg
