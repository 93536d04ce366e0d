#include "server/store/sqlite/schema.h"

#include "server/store/sqlite/sqlite_db.h"

#include <string>

namespace vserver {

namespace {

const char *const kVersion1 = R"sql(
CREATE TABLE merchants (
    id    INTEGER PRIMARY KEY,
    name  TEXT NOT NULL UNIQUE
);
CREATE TABLE terminals (
    device_id      TEXT PRIMARY KEY,
    merchant_id    INTEGER NOT NULL REFERENCES merchants(id),
    device_type    TEXT NOT NULL,
    device_name    TEXT NOT NULL,
    support_tel    TEXT NOT NULL,
    password_hash  TEXT NOT NULL
);
CREATE TABLE vouchers (
    voucher_no              TEXT PRIMARY KEY,
    merchant_id             INTEGER NOT NULL REFERENCES merchants(id),
    title                   TEXT NOT NULL,
    remark                  TEXT NOT NULL,
    consume_type            TEXT NOT NULL,
    uses_left               INTEGER NOT NULL CHECK (uses_left >= 0),
    default_consume_number  INTEGER NOT NULL,
    expires_at              INTEGER
);
CREATE TABLE consumptions (
    id               INTEGER PRIMARY KEY,
    consumed_at      INTEGER NOT NULL,
    device_id        TEXT NOT NULL REFERENCES terminals(device_id),
    voucher_no       TEXT NOT NULL REFERENCES vouchers(voucher_no),
    count            INTEGER NOT NULL CHECK (count > 0),
    uses_left_after  INTEGER NOT NULL CHECK (uses_left_after >= 0)
);
CREATE INDEX consumptions_by_terminal ON consumptions(device_id, consumed_at);
CREATE TABLE client_releases (
    device_type   TEXT NOT NULL,
    version       TEXT NOT NULL,
    download_url  TEXT NOT NULL,
    published_at  INTEGER NOT NULL,
    PRIMARY KEY (device_type, version)
);
)sql";

// Vouchers can be voided (looked up still, never consumed again); every terminal's records are
// read by time and a merchant's vouchers by merchant; the server keeps settings that operator
// commands must share with it, such as its time zone.
const char *const kVersion2 = R"sql(
ALTER TABLE vouchers ADD COLUMN voided_at INTEGER;
CREATE INDEX consumptions_by_time ON consumptions(consumed_at);
CREATE INDEX vouchers_by_merchant ON vouchers(merchant_id);
CREATE TABLE settings (
    key    TEXT PRIMARY KEY,
    value  TEXT NOT NULL
);
)sql";

// The management platform: operators and their sessions, login failures, the audit trail,
// voucher batches, when terminals were last seen, and consumptions by merchant (kept with the
// consumption, so a terminal bound to another shop later leaves its history where it was).
const char *const kVersion3 = R"sql(
CREATE TABLE operators (
    id             INTEGER PRIMARY KEY,
    login          TEXT NOT NULL UNIQUE,
    merchant_id    INTEGER REFERENCES merchants(id),
    role           TEXT NOT NULL CHECK (role IN ('shop', 'administrator')),
    password_hash  TEXT NOT NULL
);
CREATE TABLE operator_sessions (
    id_digest     TEXT PRIMARY KEY,
    operator_id   INTEGER NOT NULL REFERENCES operators(id) ON DELETE CASCADE,
    csrf_token    TEXT NOT NULL,
    created_at    INTEGER NOT NULL,
    last_seen_at  INTEGER NOT NULL,
    merchant_id   INTEGER REFERENCES merchants(id)
);
CREATE TABLE login_failures (
    key      TEXT PRIMARY KEY,
    count    INTEGER NOT NULL,
    last_at  INTEGER NOT NULL
);
CREATE TABLE audit_trail (
    id           INTEGER PRIMARY KEY,
    at           INTEGER NOT NULL,
    actor        TEXT NOT NULL,
    merchant_id  INTEGER,
    action       TEXT NOT NULL,
    detail       TEXT NOT NULL
);
CREATE TABLE voucher_batches (
    id           INTEGER PRIMARY KEY,
    merchant_id  INTEGER NOT NULL REFERENCES merchants(id),
    title        TEXT NOT NULL,
    count        INTEGER NOT NULL,
    created_at   INTEGER NOT NULL,
    created_by   TEXT NOT NULL
);
ALTER TABLE vouchers ADD COLUMN batch_id INTEGER REFERENCES voucher_batches(id);
CREATE INDEX vouchers_by_batch ON vouchers(batch_id);
ALTER TABLE terminals ADD COLUMN last_seen_at INTEGER;
ALTER TABLE consumptions ADD COLUMN merchant_id INTEGER REFERENCES merchants(id);
UPDATE consumptions SET merchant_id =
    (SELECT v.merchant_id FROM vouchers v WHERE v.voucher_no = consumptions.voucher_no);
CREATE INDEX consumptions_by_merchant ON consumptions(merchant_id, consumed_at);
)sql";

// A consumption its terminal names with a request id keeps its answer, so that sending it
// again is answered the same and consumes nothing.
const char *const kVersion4 = R"sql(
ALTER TABLE consumptions ADD COLUMN request_id TEXT;
ALTER TABLE consumptions ADD COLUMN answer TEXT;
CREATE UNIQUE INDEX consumptions_by_request ON consumptions(device_id, request_id)
    WHERE request_id IS NOT NULL;
)sql";

// Consumptions an operator took back: who, when and why, and the uses given back to the
// voucher; a voucher's history is read by its number.
const char *const kVersion6 = R"sql(
ALTER TABLE consumptions ADD COLUMN reversed_at INTEGER;
ALTER TABLE consumptions ADD COLUMN reversed_by TEXT;
ALTER TABLE consumptions ADD COLUMN reversal_reason TEXT;
CREATE INDEX consumptions_by_voucher ON consumptions(voucher_no, consumed_at);
)sql";

int userVersion(Database &db) {
    Statement &st = db.prepare("PRAGMA user_version");
    st.step();
    return static_cast<int>(st.integer(0));
}

} // namespace

void migrateSchema(Database &db) {
    Transaction tx(db);
    const int version = userVersion(db);
    if (version > kSchemaVersion)
        throw StoreError(StoreFailure::schema,
                         "the database has schema version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(kSchemaVersion));
    if (version == kSchemaVersion)
        return;
    // Each step takes the schema one version further; version 0 is an empty file.
    if (version < 1)
        db.exec(kVersion1);
    if (version < 2)
        db.exec(kVersion2);
    if (version < 3)
        db.exec(kVersion3);
    if (version < 4)
        db.exec(kVersion4);
    // Version 5 changes nothing here.
    if (version < 6)
        db.exec(kVersion6);
    db.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    tx.commit();
}

} // namespace vserver
