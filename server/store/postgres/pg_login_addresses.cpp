// What the terminal password check keeps in the PostgreSQL store: the addresses each terminal
// gave its right password from, and its hash renewed at today's cost.

#include "server/store/postgres/postgres_voucher_store.h"

namespace vserver {

using pg::Connection;
using pg::Params;
using pg::Result;

bool PostgresVoucherStore::isLoginAddress(std::string_view deviceId, std::string_view address) {
    return pool_.read([&](Connection &c) {
        return c.run("SELECT 1 FROM terminal_login_addresses WHERE device_id = $1 AND "
                     "address = $2",
                     Params().text(deviceId).text(address))
                   .rows() > 0;
    });
}

void PostgresVoucherStore::noteLoginAddress(std::string_view deviceId, std::string_view address,
                                            std::time_t now) {
    auto c = pool_.acquire();
    // One commit; a connection given back inside a failed transaction is dropped.
    c->exec("BEGIN");
    c->run("INSERT INTO terminal_login_addresses (device_id, address, last_login_at) "
           "VALUES ($1, $2, $3) ON CONFLICT (device_id, address) DO UPDATE SET "
           "last_login_at = GREATEST(terminal_login_addresses.last_login_at, "
           "excluded.last_login_at)",
           Params().text(deviceId).text(address).integer(static_cast<std::int64_t>(now)));
    c->run("DELETE FROM terminal_login_addresses WHERE device_id = $1 AND address NOT IN "
           "(SELECT address FROM terminal_login_addresses WHERE device_id = $1 "
           "ORDER BY last_login_at DESC, address LIMIT $2)",
           Params().text(deviceId).integer(kLoginAddressesKept));
    c->exec("COMMIT");
}

bool PostgresVoucherStore::renewPasswordHash(std::string_view deviceId, std::string_view oldHash,
                                             std::string_view newHash) {
    auto c = pool_.acquire();
    return c->run("UPDATE terminals SET password_hash = $1 WHERE device_id = $2 AND "
                  "password_hash = $3 AND password_hash <> ''",
                  Params().text(newHash).text(deviceId).text(oldHash))
               .affected() == 1;
}

} // namespace vserver
