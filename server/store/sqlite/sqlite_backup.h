#pragma once

#include <string>

namespace vserver {

// Copies a live SQLite database into a new file with SQLite's online backup API: a consistent
// copy with every committed consumption, WAL included, while the server keeps writing. The
// copy is made beside `to` and renamed into place once complete and on disk; an existing
// `to` is refused. Throws StoreError.
void backupSqliteDatabase(const std::string &from, const std::string &to);

} // namespace vserver
