#include "server/commands/store_factory.h"

#include "server/store/postgres/postgres_voucher_store.h"
#include "server/store/sqlite/sqlite_voucher_store.h"

namespace vserver {

bool isPostgresLocation(std::string_view location) {
    if (location.starts_with("postgresql://") || location.starts_with("postgres://"))
        return true;
    // A libpq keyword string starts with a keyword and '=', such as "host=db dbname=shop"; a
    // file path of that shape would be an odd name, so give it as ./host=... instead.
    const auto equals = location.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return false;
    for (const char c : location.substr(0, equals))
        if (!(c == '_' || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

std::unique_ptr<VoucherStore> openVoucherStore(const std::string &location,
                                               const StoreOptions &options) {
    if (isPostgresLocation(location))
        return std::make_unique<PostgresVoucherStore>(
            location, options.connections > 0 ? options.connections
                                              : PostgresVoucherStore::kDefaultConnections);
    return std::make_unique<SqliteVoucherStore>(
        location, options.create ? SqliteVoucherStore::Open::createIfMissing
                                 : SqliteVoucherStore::Open::existingOnly);
}

} // namespace vserver
