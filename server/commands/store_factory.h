#pragma once

#include "server/store/voucher_store.h"

#include <memory>
#include <string>
#include <string_view>

namespace vserver {

struct StoreOptions {
    // A missing SQLite file is created only when asked: a mistyped path must not serve an
    // empty shop.
    bool create = false;
    // Connections a PostgreSQL store keeps at most (--db-connections); 0 for its default.
    int connections = 0;
};

// True for what `--db` gives a PostgreSQL server: a postgresql:// or postgres:// URI, or a
// libpq "key=value ..." connection string.
bool isPostgresLocation(std::string_view location);

// Opens the store that `--db` names: a SQLite file path, or a PostgreSQL server. Throws
// StoreError when it cannot.
std::unique_ptr<VoucherStore> openVoucherStore(const std::string &location,
                                               const StoreOptions &options = {});

} // namespace vserver
