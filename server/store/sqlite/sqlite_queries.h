/*
 * Builds the store's SQL at compile time by joining string literals, with the shared column lists
 * and clauses held in macros that are undefined again before the end. The statements are bound and
 * read by position, so the order of placeholders and columns is a contract with the code that runs
 * them. Each is an inline constant with one address in the whole program, which the pointer-keyed
 * statement cache relies on. Many writes carry their own guard, a conflict clause or a WHERE
 * condition, so that the count of changed rows tells whether they took effect. A new statement
 * also has to be added to the array at the end.
 */
#pragma once

// Every statement of the SQLite store, named, so that a test can check each one's query plan.
// A connection prepares each once and keeps it (statements are keyed by these pointers).

namespace vserver::sql {

// Stops before FROM so that kTerminalAndVoucher can append the voucher's columns. The trailing
// space keeps the joined literals apart.
#define VS_TERMINAL_COLUMNS                                                                        \
    "SELECT t.device_id, t.merchant_id, t.device_type, t.device_name, t.support_tel, "             \
    "t.password_hash "
#define VS_VOUCHER_COLUMNS                                                                         \
    "SELECT voucher_no, merchant_id, title, remark, consume_type, uses_left, "                     \
    "default_consume_number, expires_at, voided_at, batch_id FROM vouchers "
// The last column is 1 for a reversed consumption and 0 otherwise.
#define VS_CONSUMPTION_COLUMNS                                                                     \
    "SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, c.count, "          \
    "c.uses_left_after, c.id, c.reversed_at IS NOT NULL FROM consumptions c "                      \
    "JOIN vouchers v ON v.voucher_no = c.voucher_no "
// The key is the last row already returned, compared as a pair. After (100, 7), the rows (100, 6)
// and (99, 50) still pass, but (100, 7) and (100, 8) do not. Numbering starts at ?2 because ?1 is
// the terminal in kConsumptionsOfTerminal.
#define VS_BELOW_KEY "WHERE c.consumed_at >= ?2 AND (c.consumed_at, c.id) < (?3, ?4) "
// The id orders rows of the same second. The sort must use the same pair as VS_BELOW_KEY, or pages
// would skip or repeat rows.
#define VS_NEWEST_FIRST "ORDER BY c.consumed_at DESC, c.id DESC LIMIT ?5"

inline constexpr const char *kTerminalById =
    VS_TERMINAL_COLUMNS "FROM terminals t WHERE t.device_id = ?";
// The terminal and the voucher in one read.
inline constexpr const char *kTerminalAndVoucher =
    VS_TERMINAL_COLUMNS ", v.voucher_no, v.merchant_id, v.title, v.remark, v.consume_type, "
                        "v.uses_left, v.default_consume_number, v.expires_at, v.voided_at, "
                        "v.batch_id "
                        "FROM terminals t LEFT JOIN vouchers v ON v.voucher_no = ?2 "
                        "WHERE t.device_id = ?1";
inline constexpr const char *kTerminals =
    VS_TERMINAL_COLUMNS "FROM terminals t ORDER BY t.merchant_id, t.device_id";
inline constexpr const char *kVoucherByNumber = VS_VOUCHER_COLUMNS "WHERE voucher_no = ?";
inline constexpr const char *kVouchersOfMerchant =
    VS_VOUCHER_COLUMNS "WHERE merchant_id = ? ORDER BY rowid";
inline constexpr const char *kVouchersOfBatch =
    VS_VOUCHER_COLUMNS "WHERE batch_id = ? ORDER BY rowid";

inline constexpr const char *kInsertConsumption =
    "INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, uses_left_after, "
    "merchant_id) VALUES (?, ?, ?, ?, ?, ?)";
// A consumption its terminal names: a repeat of the id inserts nothing.
inline constexpr const char *kInsertNamedConsumption =
    "INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, uses_left_after, "
    "merchant_id, request_id, answer) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (device_id, request_id) WHERE request_id IS NOT NULL DO NOTHING";
// Finds what kInsertNamedConsumption stored under the same terminal and request id, so a repeated
// request can be given its first answer.
inline constexpr const char *kKeptAnswer =
    "SELECT answer FROM consumptions WHERE device_id = ? AND request_id = ?";
// Writes an absolute number, not a difference: the caller must have read the old one in the same
// write transaction, or a change made in between is lost.
inline constexpr const char *kUpdateUsesLeft =
    "UPDATE vouchers SET uses_left = ? WHERE voucher_no = ?";

// One statement per case, each on its index: an "every terminal, or this one" condition in
// one statement would make SQLite scan every consumption.
inline constexpr const char *kConsumptionsOfTerminal =
    VS_CONSUMPTION_COLUMNS VS_BELOW_KEY "AND c.device_id = ?1 " VS_NEWEST_FIRST;
// Leaves ?1 unused, but the other parameters keep the positions they have in
// kConsumptionsOfTerminal.
inline constexpr const char *kConsumptionsOfAll =
    VS_CONSUMPTION_COLUMNS VS_BELOW_KEY VS_NEWEST_FIRST;
// SQLite's 'localtime' uses the same C library time zone as the rest of the server.
inline constexpr const char *kReportOfTerminal =
    "SELECT date(c.consumed_at, 'unixepoch', 'localtime') AS day, v.title, SUM(c.count) "
    "FROM consumptions c JOIN vouchers v ON v.voucher_no = c.voucher_no "
    "WHERE c.device_id = ?1 AND c.consumed_at >= ?2 AND c.reversed_at IS NULL "
    "GROUP BY day, v.title ORDER BY day DESC, MAX(c.consumed_at) DESC, v.title";

inline constexpr const char *kReleasesOfType =
    "SELECT version, download_url FROM client_releases WHERE device_type = ?";
// Publishing a version again replaces its address and time instead of failing or adding a second
// row.
inline constexpr const char *kPublishRelease =
    "INSERT INTO client_releases (device_type, version, download_url, published_at) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (device_type, version) "
    "DO UPDATE SET download_url = ?3, published_at = ?4";

// A name already there inserts nothing and yields no new row id, so the id of an existing merchant
// has to come from kMerchantByName.
inline constexpr const char *kInsertMerchant =
    "INSERT INTO merchants (name) VALUES (?) ON CONFLICT (name) DO NOTHING";
inline constexpr const char *kMerchantByName = "SELECT id FROM merchants WHERE name = ?";
inline constexpr const char *kMerchants = "SELECT id, name FROM merchants ORDER BY name";

// In the CASE, merchant_id is still the value from before the update. A terminal bound again to
// merchant 1 keeps its last_seen_at; one moved from merchant 1 to 2 gets NULL, as the CASE has no
// ELSE.
inline constexpr const char *kBindTerminal =
    "INSERT INTO terminals (device_id, merchant_id, device_type, device_name, support_tel, "
    "password_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (device_id) DO UPDATE SET merchant_id = ?2, device_type = ?3, "
    "device_name = ?4, support_tel = ?5, password_hash = ?6, "
    "last_seen_at = CASE WHEN merchant_id = ?2 THEN last_seen_at END";
// A number already in use leaves the existing voucher as it was and changes no row.
inline constexpr const char *kAddVoucher =
    "INSERT INTO vouchers (voucher_no, merchant_id, title, remark, consume_type, uses_left, "
    "default_consume_number, expires_at, batch_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (voucher_no) DO NOTHING";
// The guard keeps the time of the first voiding: voiding again changes no row.
inline constexpr const char *kVoidVoucher =
    "UPDATE vouchers SET voided_at = ?2 WHERE voucher_no = ?1 AND voided_at IS NULL";

inline constexpr const char *kRestoreVoucher =
    "UPDATE vouchers SET voided_at = NULL WHERE voucher_no = ? AND voided_at IS NOT NULL";
// The guard lets one reversal through per consumption. A second one changes no row, which is the
// sign not to run kGiveUsesBack.
inline constexpr const char *kReverseConsumption =
    "UPDATE consumptions SET reversed_at = ?2, reversed_by = ?3, reversal_reason = ?4 "
    "WHERE id = ?1 AND reversed_at IS NULL";
// Has no guard of its own and would add the uses again on each run, so it belongs in one
// transaction with a kReverseConsumption that changed a row. A voucher with 3 uses left and a
// consumption of 2 goes back to 5. An unknown id matches no voucher.
inline constexpr const char *kGiveUsesBack =
    "UPDATE vouchers SET uses_left = uses_left + "
    "(SELECT count FROM consumptions WHERE id = ?1) "
    "WHERE voucher_no = (SELECT voucher_no FROM consumptions WHERE id = ?1)";

inline constexpr const char *kSetting = "SELECT value FROM settings WHERE key = ?";
inline constexpr const char *kSetSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = ?2";

#undef VS_NEWEST_FIRST
#undef VS_BELOW_KEY
#undef VS_CONSUMPTION_COLUMNS
#undef VS_VOUCHER_COLUMNS
#undef VS_TERMINAL_COLUMNS

// Every statement above, for the plan test.
inline constexpr const char *kAll[] = {
    kTerminalById,
    kTerminalAndVoucher,
    kTerminals,
    kVoucherByNumber,
    kVouchersOfMerchant,
    kInsertConsumption,
    kUpdateUsesLeft,
    kConsumptionsOfTerminal,
    kConsumptionsOfAll,
    kReportOfTerminal,
    kReleasesOfType,
    kPublishRelease,
    kInsertMerchant,
    kMerchantByName,
    kMerchants,
    kBindTerminal,
    kAddVoucher,
    kVoidVoucher,
    kSetting,
    kSetSetting,
    kVouchersOfBatch,
    kInsertNamedConsumption,
    kKeptAnswer,
    kRestoreVoucher,
    kReverseConsumption,
    kGiveUsesBack,
};

} // namespace vserver::sql
