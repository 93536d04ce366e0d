/*
 * Brings a store's schema up to date, and moves a SQLite shop into an empty PostgreSQL database.
 * The copy first opens both stores for their schemas, then works inside one transaction on each
 * side: lock, check that the target is empty, copy table by table, set the identities, compare
 * totals, commit. kTables drives both the locking and the copying. Within its transaction the
 * source is only read, so that one ends in a rollback even when the copy succeeds.
 */
#include "server/commands/store_transfer.h"

#include "server/commands/store_factory.h"
#include "server/store/postgres/pg_connection.h"
#include "server/store/postgres/pg_schema.h"
#include "server/store/postgres/postgres_voucher_store.h"
#include "server/store/sqlite/schema.h"
#include "server/store/sqlite/sqlite_db.h"
#include "server/store/sqlite/sqlite_voucher_store.h"

#include <stdexcept>

namespace vserver {

namespace {

// One table as both sides name its columns, in the order the rows are copied (the order
// that keeps each listing's order: identities and insertion order).
struct Table {
    const char *name;
    // Must equal the number of columns in both statements, since copyTable reads this many fields
    // from each row.
    int columns;
    const char *select; // SQLite
    const char *copy;   // PostgreSQL
};

// Fields are matched by position, so select and copy must list the same columns in the same order.
// Rows that others name come earlier: merchants first, voucher_batches before vouchers, operators
// before their sessions. A table left out of this list is neither locked nor copied.
const Table kTables[] = {
    {"merchants", 2, "SELECT id, name FROM merchants ORDER BY id",
     "COPY merchants (id, name) FROM STDIN"},
    {"voucher_batches", 6,
     "SELECT id, merchant_id, title, count, created_at, created_by FROM voucher_batches "
     "ORDER BY id",
     "COPY voucher_batches (id, merchant_id, title, count, created_at, created_by) FROM STDIN"},
    {"terminals", 7,
     "SELECT device_id, merchant_id, device_type, device_name, support_tel, password_hash, "
     "last_seen_at FROM terminals ORDER BY rowid",
     "COPY terminals (device_id, merchant_id, device_type, device_name, support_tel, "
     "password_hash, last_seen_at) FROM STDIN"},
    {"vouchers", 10,
     "SELECT voucher_no, merchant_id, title, remark, consume_type, uses_left, "
     "default_consume_number, expires_at, voided_at, batch_id FROM vouchers ORDER BY rowid",
     "COPY vouchers (voucher_no, merchant_id, title, remark, consume_type, uses_left, "
     "default_consume_number, expires_at, voided_at, batch_id) FROM STDIN"},
    // With the request ids and their answers: a terminal that sends a consumption again after
    // the move is answered as before and consumes nothing.
    {"consumptions", 12,
     "SELECT id, consumed_at, device_id, voucher_no, count, uses_left_after, merchant_id, "
     "reversed_at, reversed_by, reversal_reason, request_id, answer FROM consumptions ORDER BY id",
     "COPY consumptions (id, consumed_at, device_id, voucher_no, count, uses_left_after, "
     "merchant_id, reversed_at, reversed_by, reversal_reason, request_id, answer) FROM STDIN"},
    {"terminal_login_addresses", 3,
     "SELECT device_id, address, last_login_at FROM terminal_login_addresses ORDER BY rowid",
     "COPY terminal_login_addresses (device_id, address, last_login_at) FROM STDIN"},
    {"client_releases", 4,
     "SELECT device_type, version, download_url, published_at FROM client_releases "
     "ORDER BY rowid",
     "COPY client_releases (device_type, version, download_url, published_at) FROM STDIN"},
    {"settings", 2, "SELECT key, value FROM settings ORDER BY key",
     "COPY settings (key, value) FROM STDIN"},
    // Read-only and disabled accounts stay so.
    {"operators", 7,
     "SELECT id, login, merchant_id, role, password_hash, read_only, disabled FROM operators "
     "ORDER BY id",
     "COPY operators (id, login, merchant_id, role, password_hash, read_only, disabled) "
     "FROM STDIN"},
    {"operator_login_addresses", 3,
     "SELECT operator_id, address, last_at FROM operator_login_addresses ORDER BY rowid",
     "COPY operator_login_addresses (operator_id, address, last_at) FROM STDIN"},
    {"operator_sessions", 6,
     "SELECT id_digest, operator_id, csrf_token, created_at, last_seen_at, merchant_id "
     "FROM operator_sessions ORDER BY rowid",
     "COPY operator_sessions (id_digest, operator_id, csrf_token, created_at, last_seen_at, "
     "merchant_id) FROM STDIN"},
    {"form_submissions", 6,
     "SELECT session_digest, nonce, at, location, notice, secret FROM form_submissions "
     "ORDER BY rowid",
     "COPY form_submissions (session_digest, nonce, at, location, notice, secret) FROM STDIN"},
    {"login_failures", 3, "SELECT key, count, last_at FROM login_failures ORDER BY rowid",
     "COPY login_failures (key, count, last_at) FROM STDIN"},
    {"audit_trail", 6,
     "SELECT id, at, actor, merchant_id, action, detail FROM audit_trail ORDER BY id",
     "COPY audit_trail (id, at, actor, merchant_id, action, detail) FROM STDIN"},
};

// Tables whose identities new rows continue after the copied ones.
const char *const kIdentities[] = {"merchants", "voucher_batches", "consumptions", "operators",
                                   "audit_trail"};

// A field in COPY's text format.
void appendField(std::string &row, const Statement &st, int column) {
    // NULL is a bare \N, while a text that happens to be \N has its backslash doubled below, so
    // the two stay apart.
    if (st.isNull(column)) {
        row += "\\N";
        return;
    }
    // Numbers are read as text too. Unescaped, a tab inside a value would start a new field and a
    // line break a new row; a remark of two lines therefore travels as one row, its break written
    // as a backslash and an n.
    for (const char c : st.text(column)) {
        switch (c) {
        case '\\':
            row += "\\\\";
            break;
        case '\n':
            row += "\\n";
            break;
        case '\r':
            row += "\\r";
            break;
        case '\t':
            row += "\\t";
            break;
        default:
            row += c;
        }
    }
}

// Streams one table into the target and returns the number of rows read. Between beginCopy and
// endCopy the target connection carries only copy data, so no other query may run on it there.
std::int64_t copyTable(Database &source, pg::Connection &target, const Table &table) {
    Statement &st = source.prepare(table.select);
    target.beginCopy(table.copy);
    std::string rows;
    std::int64_t count = 0;
    while (st.step()) {
        for (int c = 0; c < table.columns; ++c) {
            if (c > 0)
                rows += '\t';
            appendField(rows, st, c);
        }
        rows += '\n';
        ++count;
        // Sending once the buffer passes 1 MiB keeps it to about that size plus one row, however
        // large the table.
        if (rows.size() > (1 << 20)) {
            target.putCopyData(rows);
            rows.clear();
        }
    }
    target.putCopyData(rows);
    target.endCopy();
    return count;
}

// A sum over no rows is NULL, read as 0 here and in postgresNumber, so an empty table compares
// equal on both sides. The value is taken before the reset because a column belongs to the current
// row.
std::int64_t sqliteNumber(Database &db, const char *sql) {
    Statement &st = db.prepare(sql);
    st.step();
    const std::int64_t n = st.isNull(0) ? 0 : st.integer(0);
    db.resetStatements();
    return n;
}

std::int64_t postgresNumber(pg::Connection &db, const char *sql) {
    const pg::Result r = db.exec(sql);
    return r.isNull(0, 0) ? 0 : r.integer(0, 0);
}

// What must be equal on both sides once copied: rows of each table and the sums a lost or
// doubled consumption would change.
const char *const kChecks[] = {
    "SELECT count(*) FROM merchants",       "SELECT count(*) FROM terminals",
    "SELECT count(*) FROM vouchers",        "SELECT count(*) FROM consumptions",
    "SELECT count(*) FROM client_releases", "SELECT sum(uses_left) FROM vouchers",
    "SELECT sum(count) FROM consumptions",  "SELECT sum(uses_left_after) FROM consumptions",
};

} // namespace

CopiedRows copySqliteToPostgres(const std::string &file, const std::string &location) {
    // Opening the file as a store brings its schema to this release's first.
    { const SqliteVoucherStore migrated(file, SqliteVoucherStore::Open::existingOnly); }
    { const PostgresVoucherStore migrated(location, 1); }
    Database source(file, false);
    pg::Connection target(location);

    // Holding the file's write lock, a server still running on it cannot commit a consumption
    // that the copy would miss: it waits, and fails, until the copy is done.
    source.exec("BEGIN IMMEDIATE");
    // The copied rows stand or fall together: a copy that breaks off before COMMIT leaves none of
    // them in the target.
    target.exec("BEGIN");
    // A large shop takes longer to copy than a request may.
    target.exec("SET LOCAL lock_timeout = 0; SET LOCAL statement_timeout = 0");
    try {
        // Becomes LOCK TABLE merchants, voucher_batches and so on to audit_trail; the address
        // comparison finds the last entry, which takes no comma. EXCLUSIVE mode lets others read
        // but not write, so the emptiness found below still holds while the rows go in.
        std::string lock = "LOCK TABLE ";
        for (const Table &table : kTables)
            lock += std::string(table.name) + (&table == std::end(kTables) - 1 ? "" : ", ");
        target.exec((lock + " IN EXCLUSIVE MODE").c_str());
        // One row in any of these six tables is enough to refuse: a lone operator account makes
        // the sum 1. The locks must come first, or a server could add rows between this count and
        // the copy.
        if (postgresNumber(target, "SELECT (SELECT count(*) FROM merchants) + "
                                   "(SELECT count(*) FROM terminals) + "
                                   "(SELECT count(*) FROM vouchers) + "
                                   "(SELECT count(*) FROM consumptions) + "
                                   "(SELECT count(*) FROM operators) + "
                                   "(SELECT count(*) FROM audit_trail)") != 0)
            throw std::runtime_error("the target database already holds a store: copy-store "
                                     "fills only an empty one");
        // Settings (such as the time zone) are the shop's: a server that already started on
        // the target may have written its own.
        target.exec("DELETE FROM settings");
        // Five of the tables have their counts reported; the others are copied without one.
        CopiedRows copied;
        for (const Table &table : kTables) {
            const std::int64_t rows = copyTable(source, target, table);
            const std::string_view name = table.name;
            if (name == "merchants")
                copied.merchants = rows;
            else if (name == "terminals")
                copied.terminals = rows;
            else if (name == "vouchers")
                copied.vouchers = rows;
            else if (name == "consumptions")
                copied.consumptions = rows;
            else if (name == "client_releases")
                copied.releases = rows;
        }
        // COPY brings the ids along but does not advance the sequences, so later inserts would run
        // into ids already taken. With a highest id of 41 the sequence is set to 42, and false
        // makes 42 itself the next one handed out; an empty table starts at 1.
        for (const char *table : kIdentities)
            target.exec(("SELECT setval(pg_get_serial_sequence('" + std::string(table) +
                         "', 'id'), coalesce(max(id), 0) + 1, false) FROM " + table)
                            .c_str());
        // The same SQL runs on both sides before the commit, so a mismatch still rolls the rows
        // back. The sums catch what equal row counts hide, such as a uses_left of 5 that arrived
        // as 4.
        for (const char *check : kChecks)
            if (sqliteNumber(source, check) != postgresNumber(target, check))
                throw StoreError(StoreFailure::other,
                                 std::string("the copy does not match its source: ") + check);
        // The target commits before the source's lock is let go, so no consumption can be written
        // to the file while the copy is still undecided.
        target.exec("COMMIT");
        source.resetStatements();
        source.exec("ROLLBACK");
        return copied;
    } catch (...) {
        // An error from this rollback is swallowed so that the source is still released and the
        // final throw passes on the first error.
        try {
            target.exec("ROLLBACK");
        } catch (...) {
            // A lost connection has rolled back already.
        }
        source.resetStatements();
        source.exec("ROLLBACK");
        throw;
    }
}

// Returns 0 once the store has opened and 2 for a usage error; a store that cannot be opened
// throws to the caller.
int migrateCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    const auto db = line.option("db");
    for (const auto &[name, value] : line.options)
        if (name != "db") {
            err << "unknown option --" << name << " for migrate\n";
            return 2;
        }
    const bool create = line.flag("create");
    // With --create exactly one flag may be present, otherwise none: --create --quiet compares 2
    // with 1 and prints the usage.
    if (!db || line.flags.size() != (create ? 1u : 0u)) {
        err << "usage: voucher-server migrate --db FILE|postgresql://... [--create]\n";
        return 2;
    }
    // Opening a store migrates it, or refuses a newer schema; --create makes a missing SQLite
    // file first, so an empty database needs no server run.
    openVoucherStore(*db, {.create = create});
    out << "schema at version " << (isPostgresLocation(*db) ? pg::kSchemaVersion : kSchemaVersion)
        << "\n";
    return 0;
}

int copyStoreCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    const auto from = line.option("from");
    const auto to = line.option("to");
    for (const auto &[name, value] : line.options)
        if (name != "from" && name != "to") {
            err << "unknown option --" << name << " for copy-store\n";
            return 2;
        }
    if (!from || !to || !line.flags.empty()) {
        err << "usage: voucher-server copy-store --from FILE --to postgresql://...\n";
        return 2;
    }
    // Decided from the text of the two locations, before either is opened. The reverse direction
    // and copies between two stores of one kind are refused.
    if (isPostgresLocation(*from) || !isPostgresLocation(*to)) {
        err << "copy-store copies a SQLite file (--from) into PostgreSQL (--to)\n";
        return 2;
    }
    // StoreError goes to the caller unchanged, and its handler stands first so that the one below
    // cannot take it. That one turns other runtime errors, such as the refusal of a target already
    // in use, into a message and status 1.
    try {
        const CopiedRows c = copySqliteToPostgres(*from, *to);
        out << "copied " << c.merchants << " merchants, " << c.terminals << " terminals, "
            << c.vouchers << " vouchers, " << c.consumptions << " consumptions, " << c.releases
            << " client releases\n";
        return 0;
    } catch (const StoreError &) {
        throw;
    } catch (const std::runtime_error &e) {
        err << e.what() << "\n";
        return 1;
    }
}

} // namespace vserver
