// What the terminal password check keeps in the SQLite store: the addresses each terminal gave
// its right password from, and its hash renewed at today's cost.

#include "server/store/sqlite/sqlite_connection_pool.h"
#include "server/store/sqlite/sqlite_voucher_store.h"

namespace vserver {

// Stops at the first matching row. Its values are not read, since the row's presence is the
// answer. The statement may be left on that row, because the lease resets the connection's
// statements when it goes back to the pool.
bool SqliteVoucherStore::isLoginAddress(std::string_view deviceId, std::string_view address) {
    auto db = pool_->acquire();
    Statement &st =
        db->prepare("SELECT 1 FROM terminal_login_addresses WHERE device_id = ? AND address = ?");
    st.bind(1, deviceId).bind(2, address);
    return st.step();
}

// Upserts the address, then trims the terminal's list in the same commit, so a reader never sees
// it over the limit. MAX keeps the later time when logins are noted out of order. With a limit of
// 2 and rows at 100, 200 and 300, the row at 100 is deleted.
void SqliteVoucherStore::noteLoginAddress(std::string_view deviceId, std::string_view address,
                                          std::time_t now) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Transaction tx(*db);
    db->prepare("INSERT INTO terminal_login_addresses (device_id, address, last_login_at) "
                "VALUES (?, ?, ?) ON CONFLICT (device_id, address) DO UPDATE SET "
                "last_login_at = MAX(last_login_at, excluded.last_login_at)")
        .bind(1, deviceId)
        .bind(2, address)
        .bind(3, static_cast<std::int64_t>(now))
        .run();
    db->prepare("DELETE FROM terminal_login_addresses WHERE device_id = ?1 AND address NOT IN "
                "(SELECT address FROM terminal_login_addresses WHERE device_id = ?1 "
                "ORDER BY last_login_at DESC, address LIMIT ?2)")
        .bind(1, deviceId)
        .bind(2, static_cast<std::int64_t>(kLoginAddressesKept))
        .run();
    tx.commit();
}

// A compare-and-set: the new hash is written only while the row still holds `oldHash`. A password
// changed or a terminal unbound since the caller read it matches no row, and the result is false.
bool SqliteVoucherStore::renewPasswordHash(std::string_view deviceId, std::string_view oldHash,
                                           std::string_view newHash) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("UPDATE terminals SET password_hash = ? WHERE device_id = ? AND password_hash = ? "
                "AND password_hash <> ''")
        .bind(1, newHash)
        .bind(2, deviceId)
        .bind(3, oldHash)
        .run();
    return db->changes() == 1;
}

} // namespace vserver
