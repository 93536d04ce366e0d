// The management platform's data in the SQLite store: operators, sessions, login failures,
// the audit trail, voucher batches, terminal summaries, consumption pages and releases.

#include "server/store/report_periods.h"
#include "server/store/sqlite/sqlite_connection_pool.h"
#include "server/store/sqlite/sqlite_voucher_store.h"

namespace vserver {

namespace {

// Reads the current row by the column order of OPERATOR_COLUMNS; the caller must have stepped onto
// a row.
OperatorRecord readOperator(Statement &st) {
    OperatorRecord op;
    op.id = st.integer(0);
    op.login = st.text(1);
    // A NULL would read as the integer 0, so it is tested first to keep "no merchant" apart from a
    // merchant id.
    if (!st.isNull(2))
        op.merchantId = st.integer(2);
    // Role text other than "administrator" falls back to shop, so an unexpected value does not
    // grant the wider role.
    op.role = st.text(3) == "administrator" ? OperatorRole::administrator : OperatorRole::shop;
    op.passwordHash = st.text(4);
    return op;
}

// The order here is fixed by the indexes in readOperator. The trailing space lets a WHERE or ORDER
// BY literal follow.
#define OPERATOR_COLUMNS "SELECT id, login, merchant_id, role, password_hash FROM operators "

// Turns an absent value into SQL NULL, which the queries here test with IS NULL to mean "no
// restriction", and the inserts store as "no merchant".
void bindOptional(Statement &st, int index, const std::optional<std::int64_t> &value) {
    if (value)
        st.bind(index, *value);
    else
        st.bindNull(index);
}

// The WHERE clause every consumption query shares; ?1 merchant (NULL: all), ?2 terminal
// ('' all), ?3 voucher ('' all), ?4 from, ?5 to. Each query comes in two statements, one for
// a merchant and one for all, because SQLite's planner reaches the merchant's index only
// through a plain "c.merchant_id = ?1".
#define OF_MERCHANT "c.merchant_id = ?1 "
// Still mentions ?1, so that bindFilter can bind both forms alike. With NULL bound it holds for
// each row; with a merchant bound it would match none, so the form must be chosen by whether
// merchantId is set.
#define OF_ALL "?1 IS NULL "
// The time range includes `from` and excludes `to`: for 100 to 200, a consumption at 100 counts
// and one at 200 does not. Ranges that meet end to end therefore count each consumption once.
#define CONSUMPTION_FILTER(merchant)                                                               \
    "WHERE " merchant "AND (?2 = '' OR c.device_id = ?2) "                                         \
    "AND (?3 = '' OR c.voucher_no = ?3) AND c.consumed_at >= ?4 AND c.consumed_at < ?5 "

// Fills ?1 to ?5, so a query that adds its own parameters to CONSUMPTION_FILTER starts them at ?6.
void bindFilter(Statement &st, const ConsumptionQuery &q) {
    bindOptional(st, 1, q.merchantId);
    st.bind(2, q.deviceId).bind(3, q.voucherNo);
    st.bind(4, static_cast<std::int64_t>(q.from)).bind(5, static_cast<std::int64_t>(q.to));
}

} // namespace

// Returns the new id, or nullopt when the login is taken, in which case the existing operator is
// left unchanged. The connection is leased before writeLock_ is taken, so opening a new one does
// not hold up other writers.
std::optional<std::int64_t> SqliteVoucherStore::addOperator(const OperatorRecord &op) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Statement &st = db->prepare("INSERT INTO operators (login, merchant_id, role, password_hash) "
                                "VALUES (?, ?, ?, ?) ON CONFLICT (login) DO NOTHING");
    st.bind(1, op.login);
    bindOptional(st, 2, op.merchantId);
    st.bind(3, op.role == OperatorRole::administrator ? "administrator" : "shop");
    st.bind(4, op.passwordHash);
    st.run();
    // Has to come before lastInsertId: an insert skipped by the conflict leaves the row id of some
    // earlier insert on this connection.
    if (db->changes() != 1)
        return std::nullopt;
    return db->lastInsertId();
}

// Readers take no writeLock_, since in WAL mode a read does not wait for a writer and sees the
// last commit.
std::optional<OperatorRecord> SqliteVoucherStore::findOperator(std::string_view login) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(OPERATOR_COLUMNS "WHERE login = ?");
    st.bind(1, login);
    if (!st.step())
        return std::nullopt;
    // The record is built before the lease is destroyed, so the row is still current while it is
    // read.
    return readOperator(st);
}

std::optional<OperatorRecord> SqliteVoucherStore::findOperatorById(std::int64_t id) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(OPERATOR_COLUMNS "WHERE id = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return readOperator(st);
}

// Loads the whole table into memory, sorted by login, without a limit.
std::vector<OperatorRecord> SqliteVoucherStore::operators() {
    auto db = pool_->acquire();
    Statement &st = db->prepare(OPERATOR_COLUMNS "ORDER BY login");
    std::vector<OperatorRecord> rows;
    while (st.step())
        rows.push_back(readOperator(st));
    return rows;
}

// If deleting the sessions throws, the destructor of `tx` rolls the new hash back as well. An id
// without a row changes nothing and raises no error.
void SqliteVoucherStore::setOperatorPassword(std::int64_t id, const std::string &passwordHash) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    // A new password ends every session of the old one, in the same commit.
    Transaction tx(*db);
    db->prepare("UPDATE operators SET password_hash = ? WHERE id = ?")
        .bind(1, passwordHash)
        .bind(2, id)
        .run();
    db->prepare("DELETE FROM operator_sessions WHERE operator_id = ?").bind(1, id).run();
    tx.commit();
}

// Stores the digest that findSession later looks up. A session without a chosen merchant gets NULL
// in merchant_id, and setSessionMerchant can fill it in later.
void SqliteVoucherStore::addSession(const SessionRecord &s) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Statement &st =
        db->prepare("INSERT INTO operator_sessions (id_digest, operator_id, csrf_token, "
                    "created_at, last_seen_at, merchant_id) VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, s.idDigest).bind(2, s.operatorId).bind(3, s.csrfToken);
    st.bind(4, static_cast<std::int64_t>(s.createdAt));
    st.bind(5, static_cast<std::int64_t>(s.lastSeenAt));
    bindOptional(st, 6, s.merchantId);
    st.run();
}

// Does not judge the session's age: a row is returned until it is deleted, with both times in it
// for the caller to test.
std::optional<SessionRecord> SqliteVoucherStore::findSession(std::string_view idDigest) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT id_digest, operator_id, csrf_token, created_at, "
                                "last_seen_at, merchant_id FROM operator_sessions "
                                "WHERE id_digest = ?");
    st.bind(1, idDigest);
    if (!st.step())
        return std::nullopt;
    SessionRecord s{st.text(0),
                    st.integer(1),
                    st.text(2),
                    static_cast<std::time_t>(st.integer(3)),
                    static_cast<std::time_t>(st.integer(4)),
                    std::nullopt};
    if (!st.isNull(5))
        s.merchantId = st.integer(5);
    return s;
}

// An update, not an upsert: touching a session that was removed in the meantime matches no row and
// does not bring it back.
void SqliteVoucherStore::touchSession(std::string_view idDigest, std::time_t at) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("UPDATE operator_sessions SET last_seen_at = ? WHERE id_digest = ?")
        .bind(1, static_cast<std::int64_t>(at))
        .bind(2, idDigest)
        .run();
}

// Nullopt clears the choice by writing NULL, which findSession gives back as nullopt.
void SqliteVoucherStore::setSessionMerchant(std::string_view idDigest,
                                            std::optional<std::int64_t> merchantId) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Statement &st = db->prepare("UPDATE operator_sessions SET merchant_id = ? WHERE id_digest = ?");
    bindOptional(st, 1, merchantId);
    st.bind(2, idDigest).run();
}

void SqliteVoucherStore::removeSession(std::string_view idDigest) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("DELETE FROM operator_sessions WHERE id_digest = ?").bind(1, idDigest).run();
}

// Passing either limit is enough to be removed, and both tests are strict. With `createdBefore`
// 1000 and `seenBefore` 5000, a session created at 900 and seen at 6000 goes, while one created at
// 1000 and seen at 5000 stays.
void SqliteVoucherStore::removeExpiredSessions(std::time_t createdBefore, std::time_t seenBefore) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("DELETE FROM operator_sessions WHERE created_at < ? OR last_seen_at < ?")
        .bind(1, static_cast<std::int64_t>(createdBefore))
        .bind(2, static_cast<std::int64_t>(seenBefore))
        .run();
}

// Counts a failure and returns the new total from one transaction, so the count returned is the
// one this call wrote. A row last changed at or before `forgetBefore` starts over. With a count of
// 4 at time 100, a `forgetBefore` of 100 gives 1 and one of 99 gives 5. Both expressions in the
// SET see the row's old last_at.
LoginFailures SqliteVoucherStore::recordLoginFailure(std::string_view key, std::time_t now,
                                                     std::time_t forgetBefore) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Transaction tx(*db);
    db->prepare("INSERT INTO login_failures (key, count, last_at) VALUES (?1, 1, ?2) "
                "ON CONFLICT (key) DO UPDATE SET "
                "count = CASE WHEN last_at <= ?3 THEN 1 ELSE count + 1 END, last_at = ?2")
        .bind(1, key)
        .bind(2, static_cast<std::int64_t>(now))
        .bind(3, static_cast<std::int64_t>(forgetBefore))
        .run();
    Statement &st = db->prepare("SELECT count, last_at FROM login_failures WHERE key = ?");
    st.bind(1, key);
    // The result needs no test: the upsert above guarantees a row for the key in this transaction.
    st.step();
    // Read before the reset, after which the columns are no longer available.
    const LoginFailures failures{st.integer(0), static_cast<std::time_t>(st.integer(1))};
    db->resetStatements();
    tx.commit();
    return failures;
}

// Returns the stored count without applying any forgetting limit, along with its time, so the
// caller decides whether it still matters. A key without failures gives a default-constructed
// result.
LoginFailures SqliteVoucherStore::loginFailures(std::string_view key) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT count, last_at FROM login_failures WHERE key = ?");
    st.bind(1, key);
    if (!st.step())
        return {};
    return {st.integer(0), static_cast<std::time_t>(st.integer(1))};
}

void SqliteVoucherStore::clearLoginFailures(std::string_view key) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("DELETE FROM login_failures WHERE key = ?").bind(1, key).run();
}

// The table assigns the id, which auditEntries uses for order and paging. An entry that concerns
// no merchant is stored with NULL.
void SqliteVoucherStore::addAudit(const AuditEntry &e) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Statement &st = db->prepare("INSERT INTO audit_trail (at, actor, merchant_id, action, detail) "
                                "VALUES (?, ?, ?, ?, ?)");
    st.bind(1, static_cast<std::int64_t>(e.at)).bind(2, e.actor);
    bindOptional(st, 3, e.merchantId);
    st.bind(4, e.action).bind(5, e.detail).run();
}

// Without `beforeId`, ?1 is NULL and the condition holds for each row, which gives the newest
// page. The next page is asked for with the last id received. Entries with and without a merchant
// are both included.
std::vector<AuditEntry> SqliteVoucherStore::auditEntries(std::optional<std::int64_t> beforeId,
                                                         std::size_t limit) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT id, at, actor, merchant_id, action, detail FROM "
                                "audit_trail WHERE (?1 IS NULL OR id < ?1) ORDER BY id DESC "
                                "LIMIT ?2");
    bindOptional(st, 1, beforeId);
    st.bind(2, static_cast<std::int64_t>(limit));
    std::vector<AuditEntry> rows;
    while (st.step()) {
        // The merchant starts out absent and is filled in below when the column holds one, as
        // integer() would report a NULL as 0.
        AuditEntry e{st.integer(0), static_cast<std::time_t>(st.integer(1)),
                     st.text(2),    std::nullopt,
                     st.text(4),    st.text(5)};
        if (!st.isNull(3))
            e.merchantId = st.integer(3);
        rows.push_back(std::move(e));
    }
    return rows;
}

std::optional<std::string> SqliteVoucherStore::merchantName(std::int64_t id) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT name FROM merchants WHERE id = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

// Lists the merchant's bound terminals, leaving out those whose password hash unbindTerminal
// cleared. The count compares the merchant stored on each consumption, so a terminal moved here
// today does not bring along what it redeemed for its former merchant. Reversed consumptions are
// not counted.
std::vector<TerminalSummary> SqliteVoucherStore::terminalSummaries(std::int64_t merchantId,
                                                                   std::time_t todayStart) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(
        "SELECT t.device_id, t.merchant_id, t.device_type, t.device_name, t.support_tel, "
        "t.password_hash, t.last_seen_at, (SELECT COUNT(*) FROM consumptions c "
        "WHERE c.device_id = t.device_id AND c.consumed_at >= ?2 AND c.merchant_id = ?1 "
        "AND c.reversed_at IS NULL) "
        "FROM terminals t WHERE t.merchant_id = ?1 AND t.password_hash <> '' "
        "ORDER BY t.device_id");
    st.bind(1, merchantId).bind(2, static_cast<std::int64_t>(todayStart));
    std::vector<TerminalSummary> rows;
    while (st.step()) {
        TerminalSummary s;
        s.terminal = {st.text(0), st.integer(1), st.text(2), st.text(3), st.text(4), st.text(5)};
        // A terminal that has not been seen keeps lastSeenAt unset instead of showing the time 0.
        if (!st.isNull(6))
            s.lastSeenAt = static_cast<std::time_t>(st.integer(6));
        s.consumptionsToday = st.integer(7);
        rows.push_back(std::move(s));
    }
    return rows;
}

// Clearing the hash is what marks a terminal as unbound: terminalSummaries then skips it and
// renewPasswordHash refuses it. The result is false for an unknown terminal and for one already
// unbound.
bool SqliteVoucherStore::unbindTerminal(std::string_view deviceId) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    // The row stays: the terminal's consumptions refer to it.
    db->prepare("UPDATE terminals SET password_hash = '' WHERE device_id = ? AND "
                "password_hash <> ''")
        .bind(1, deviceId)
        .run();
    return db->changes() == 1;
}

// Writes the whole list in one transaction. With full synchronous commits, that costs one flush to
// disk instead of one for each terminal.
void SqliteVoucherStore::noteTerminalsSeen(
    const std::vector<std::pair<std::string, std::time_t>> &seen) {
    // Returns before taking the write lock or starting a transaction that would change nothing.
    if (seen.empty())
        return;
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Transaction tx(*db);
    // The loop reuses one cached statement, which prepare() resets on each pass. COALESCE is
    // needed because SQLite's two-argument MAX gives NULL if either side is NULL; a time older
    // than the stored one leaves it in place. Unknown terminals match no row.
    for (const auto &[deviceId, at] : seen)
        db->prepare("UPDATE terminals SET last_seen_at = MAX(COALESCE(last_seen_at, 0), ?) "
                    "WHERE device_id = ?")
            .bind(1, static_cast<std::int64_t>(at))
            .bind(2, deviceId)
            .run();
    tx.commit();
}

std::int64_t SqliteVoucherStore::addBatch(const VoucherBatch &b) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("INSERT INTO voucher_batches (merchant_id, title, count, created_at, created_by) "
                "VALUES (?, ?, ?, ?, ?)")
        .bind(1, b.merchantId)
        .bind(2, b.title)
        .bind(3, b.count)
        .bind(4, static_cast<std::int64_t>(b.createdAt))
        .bind(5, b.createdBy)
        .run();
    // The last row id belongs to the connection, so inserts by other threads on their own
    // connections cannot change it while this lease is held.
    return db->lastInsertId();
}

namespace {

// Shared by batchesOf and findBatch; the order must match the indexes in readBatch.
#define BATCH_COLUMNS                                                                              \
    "SELECT id, merchant_id, title, count, created_at, created_by FROM voucher_batches "

VoucherBatch readBatch(Statement &st) {
    return {st.integer(0),
            st.integer(1),
            st.text(2),
            st.integer(3),
            static_cast<std::time_t>(st.integer(4)),
            st.text(5)};
}

} // namespace

// A merchant without batches gets an empty list. The highest id, the batch added last, comes
// first.
std::vector<VoucherBatch> SqliteVoucherStore::batchesOf(std::int64_t merchantId) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(BATCH_COLUMNS "WHERE merchant_id = ? ORDER BY id DESC");
    st.bind(1, merchantId);
    std::vector<VoucherBatch> rows;
    while (st.step())
        rows.push_back(readBatch(st));
    return rows;
}

std::optional<VoucherBatch> SqliteVoucherStore::findBatch(std::int64_t id) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(BATCH_COLUMNS "WHERE id = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return readBatch(st);
}

namespace {

// The columns of CONSUMPTION_PAGE, in its order.
ConsumptionRow readConsumptionRow(Statement &st) {
    // The same thirteen columns are spelled out twice, in CONSUMPTION_PAGE and in findConsumption,
    // so a change to one must be made in the other and here.
    ConsumptionRow row{st.integer(0), static_cast<std::time_t>(st.integer(1)),
                       st.text(2),    st.text(3),
                       st.text(4),    st.text(5),
                       st.text(6),    st.integer(7),
                       st.integer(8)};
    // reversed_at alone decides whether there is a reversal; the operator and the reason are read
    // only when it is set.
    if (!st.isNull(9))
        row.reversal = Reversal{static_cast<std::time_t>(st.integer(9)), st.text(10), st.text(11)};
    row.merchantId = st.integer(12);
    return row;
}

} // namespace

// Returns one page of consumptions that match the filter. The device name is blanked when the
// terminal now belongs to a merchant other than the consumption's, so a name given by the new
// owner does not appear in the old owner's history.
std::vector<ConsumptionRow> SqliteVoucherStore::consumptionPage(const ConsumptionQuery &q) {
    auto db = pool_->acquire();
    // Newest first by time, then by id; the cursor is the last row shown.
#define CONSUMPTION_PAGE(merchant)                                                                 \
    "SELECT c.id, c.consumed_at, c.device_id, CASE WHEN t.merchant_id = c.merchant_id "            \
    "THEN t.device_name ELSE '' END, c.voucher_no, v.title, "                                      \
    "v.consume_type, c.count, c.uses_left_after, c.reversed_at, c.reversed_by, "                   \
    "c.reversal_reason, c.merchant_id FROM consumptions c "                                        \
    "JOIN vouchers v ON v.voucher_no = c.voucher_no "                                              \
    "JOIN terminals t ON t.device_id = c.device_id " CONSUMPTION_FILTER(                           \
        merchant) "AND (?6 IS NULL OR (c.consumed_at, c.id) < (?6, ?7)) "                          \
                  "ORDER BY c.consumed_at DESC, c.id DESC LIMIT ?8"
    // The two forms are separate literals with separate addresses, so each gets its own entry in
    // the connection's statement cache, planned for its own condition.
    Statement &st =
        db->prepare(q.merchantId ? CONSUMPTION_PAGE(OF_MERCHANT) : CONSUMPTION_PAGE(OF_ALL));
    bindFilter(st, q);
    if (q.before) {
        // Time and id are compared as a pair. After a cursor of (500, 12), the row (500, 11) comes
        // next if it exists, then rows from before 500; comparing the time alone would lose the
        // remaining rows of that second.
        st.bind(6, static_cast<std::int64_t>(q.before->at)).bind(7, q.before->id);
    } else {
        // A NULL in ?6 makes the first half of the OR true, so the page starts at the newest row
        // whatever ?7 holds.
        st.bindNull(6).bindNull(7);
    }
    st.bind(8, static_cast<std::int64_t>(q.limit));
    std::vector<ConsumptionRow> rows;
    while (st.step())
        rows.push_back(readConsumptionRow(st));
    return rows;
}

// Returns the number of consumptions, the uses they took and the number reversed. Reversed ones
// are in the first figure but not in the second: consumptions of 2, 3 and 5 uses with the last one
// reversed give 3, 5 and 1.
ConsumptionTotals SqliteVoucherStore::consumptionTotals(const ConsumptionQuery &q) {
    auto db = pool_->acquire();
#define CONSUMPTION_TOTALS(merchant)                                                               \
    "SELECT COUNT(*), COALESCE(SUM(CASE WHEN c.reversed_at IS NULL THEN c.count END), 0), "        \
    "COUNT(c.reversed_at) FROM consumptions c " CONSUMPTION_FILTER(merchant)
    Statement &st =
        db->prepare(q.merchantId ? CONSUMPTION_TOTALS(OF_MERCHANT) : CONSUMPTION_TOTALS(OF_ALL));
    bindFilter(st, q);
    // An aggregate without GROUP BY returns one row even when nothing matches, so the result needs
    // no test. COALESCE makes the sum 0 in that case.
    st.step();
    return {st.integer(0), st.integer(1), st.integer(2)};
}

// Sums the uses by local day and title, so different vouchers with the same title share a row.
// Days run newest first, and within a day the title redeemed last comes first. Reversed
// consumptions are left out.
std::vector<ReportRow> SqliteVoucherStore::merchantReport(const ConsumptionQuery &q) {
    auto db = pool_->acquire();
#define MERCHANT_REPORT(merchant)                                                                  \
    "SELECT date(c.consumed_at, 'unixepoch', 'localtime') AS day, v.title, SUM(c.count) "          \
    "FROM consumptions c JOIN vouchers v ON v.voucher_no = c.voucher_no " CONSUMPTION_FILTER(      \
        merchant) "AND c.reversed_at IS NULL GROUP BY day, v.title ORDER BY day DESC, "            \
                  "MAX(c.consumed_at) DESC, v.title"
    Statement &st =
        db->prepare(q.merchantId ? MERCHANT_REPORT(OF_MERCHANT) : MERCHANT_REPORT(OF_ALL));
    bindFilter(st, q);
    std::vector<ReportRow> rows;
    while (st.step())
        rows.push_back({st.text(0), st.text(1), st.integer(2)});
    return rows;
}

// Runs the same query once for each period and labels its rows with that period. A period without
// consumptions adds no row, since a grouped query over nothing returns nothing.
std::vector<GroupedReportRow> SqliteVoucherStore::groupedReport(const ReportQuery &q) {
    auto db = pool_->acquire();
    // One short range of the merchant's index per period: the periods are the server's local
    // days, weeks or months, cut by this process, as the rest of the service cuts them.
#define GROUPED_REPORT(merchant, key, join)                                                        \
    "SELECT " key ", SUM(c.count), COUNT(*) FROM consumptions c " join CONSUMPTION_FILTER(         \
        merchant) "AND c.reversed_at IS NULL GROUP BY 1"
// Picks the merchant or the all-merchants form for a given key. Both arguments must be literals,
// as they are joined into the SQL by the compiler.
#define GROUPED_REPORT_OF(key, join)                                                               \
    (q.filter.merchantId ? GROUPED_REPORT(OF_MERCHANT, key, join)                                  \
                         : GROUPED_REPORT(OF_ALL, key, join))
    // Chosen once, before the loop, so prepare() gets the same pointer for each period and the
    // statement is compiled at most once per connection. The voucher table is joined only for the
    // split by title; without a split, a constant key puts the whole period in one group.
    const char *sql =
        q.split == ReportSplit::terminal ? GROUPED_REPORT_OF("c.device_id", "")
        : q.split == ReportSplit::title
            ? GROUPED_REPORT_OF("v.title", "JOIN vouchers v ON v.voucher_no = c.voucher_no ")
            : GROUPED_REPORT_OF("''", "");
    std::vector<GroupedReportRow> rows;
    for (const ReportPeriod &period : reportPeriods(q.filter.from, q.filter.to, q.grouping)) {
        // A copy, so that only the time range changes from period to period while the merchant,
        // terminal and voucher conditions stay as asked.
        ConsumptionQuery part = q.filter;
        part.from = period.start;
        part.to = period.end;
        Statement &st = db->prepare(sql);
        // All five parameters are bound again on each pass because prepare() has cleared them.
        bindFilter(st, part);
        while (st.step())
            rows.push_back({period.label, st.text(0), st.integer(1), st.integer(2)});
    }
    // The SQL has no ORDER BY, and the rows were gathered period by period, so the final order is
    // made here over the whole list.
    sortReport(rows);
    return rows;
}

// Looks at the merchant stored on the consumptions, not at the terminal's present one, so a
// terminal that has since moved is still found for its former merchant. Reversed consumptions
// count too, and LIMIT 1 ends the search at the first.
bool SqliteVoucherStore::terminalInHistory(std::int64_t merchantId, std::string_view deviceId) {
    auto db = pool_->acquire();
    Statement &st =
        db->prepare("SELECT 1 FROM consumptions WHERE device_id = ? AND merchant_id = ? LIMIT 1");
    st.bind(1, deviceId).bind(2, merchantId);
    const bool found = st.step();
    return found;
}

// Takes no merchant: the consumption is found whoever it belongs to, and merchantId in the row
// tells the caller whose it is.
std::optional<ConsumptionRow> SqliteVoucherStore::findConsumption(std::int64_t id) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(
        "SELECT c.id, c.consumed_at, c.device_id, CASE WHEN t.merchant_id = c.merchant_id "
        "THEN t.device_name ELSE '' END, c.voucher_no, v.title, "
        "v.consume_type, c.count, c.uses_left_after, c.reversed_at, c.reversed_by, "
        "c.reversal_reason, c.merchant_id FROM consumptions c "
        "JOIN vouchers v ON v.voucher_no = c.voucher_no "
        "JOIN terminals t ON t.device_id = c.device_id WHERE c.id = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    auto row = readConsumptionRow(st);
    return row;
}

namespace {

// The uses a voucher was issued with are its uses left and those redeemed (and not reversed)
// since.
BatchSummary readBatchSummary(Statement &st) {
    // The first six columns are those of a batch, in readBatch's order; the figures computed over
    // its vouchers follow from index 6.
    BatchSummary s;
    s.batch = {st.integer(0),
               st.integer(1),
               st.text(2),
               st.integer(3),
               static_cast<std::time_t>(st.integer(4)),
               st.text(5)};
    // MAX over a batch without vouchers is NULL, which is reported as 0 uses.
    s.uses = st.isNull(6) ? 0 : st.integer(6);
    // MAX skips NULLs, so this is the latest expiry among the vouchers that have one. It stays
    // unset when none has.
    if (!st.isNull(7))
        s.expiresAt = static_cast<std::time_t>(st.integer(7));
    // Counts the voucher rows that exist, while the batch's own count is the number recorded when
    // it was added; the two can differ.
    s.issued = st.integer(8);
    s.usesRedeemed = st.integer(9);
    s.usesLeft = st.integer(10);
    s.voided = st.integer(11);
    return s;
}

} // namespace

// Take a batch of two vouchers, one with 3 uses left and 2 redeemed, the other voided with 5 left.
// It gives 5 uses per voucher, 2 issued, 2 redeemed, 3 left and 1 voided. Uses left skip voided
// and expired vouchers, and a voucher that expires exactly at `now` counts as expired.
std::vector<BatchSummary> SqliteVoucherStore::batchSummaries(std::int64_t merchantId,
                                                             std::time_t now) {
    auto db = pool_->acquire();
    // Consumptions are summed in subqueries because joining them would repeat a voucher for each
    // of its consumptions and inflate the counts and the uses left. The LEFT JOIN keeps a batch
    // without vouchers in the list, and COUNT(v.voucher_no) then gives 0 where COUNT(*) would give
    // 1.
    Statement &st = db->prepare(
        "SELECT b.id, b.merchant_id, b.title, b.count, b.created_at, b.created_by, "
        "MAX(v.uses_left + COALESCE((SELECT SUM(c.count) FROM consumptions c "
        "WHERE c.voucher_no = v.voucher_no AND c.reversed_at IS NULL), 0)), MAX(v.expires_at), "
        "COUNT(v.voucher_no), COALESCE(SUM((SELECT SUM(c.count) FROM consumptions c "
        "WHERE c.voucher_no = v.voucher_no AND c.reversed_at IS NULL)), 0), "
        "COALESCE(SUM(CASE WHEN v.voided_at IS NULL AND (v.expires_at IS NULL OR v.expires_at > "
        "?2) "
        "THEN v.uses_left END), 0), COUNT(v.voided_at) "
        "FROM voucher_batches b LEFT JOIN vouchers v ON v.batch_id = b.id "
        "WHERE b.merchant_id = ?1 GROUP BY b.id ORDER BY b.id DESC");
    st.bind(1, merchantId).bind(2, static_cast<std::int64_t>(now));
    std::vector<BatchSummary> rows;
    while (st.step())
        rows.push_back(readBatchSummary(st));
    return rows;
}

// Computes the same figures as batchSummaries for a single batch. The two column lists are
// separate text read by one function, so they must be changed together.
std::optional<BatchSummary> SqliteVoucherStore::batchSummary(std::int64_t batchId,
                                                             std::time_t now) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(
        "SELECT b.id, b.merchant_id, b.title, b.count, b.created_at, b.created_by, "
        "MAX(v.uses_left + COALESCE((SELECT SUM(c.count) FROM consumptions c "
        "WHERE c.voucher_no = v.voucher_no AND c.reversed_at IS NULL), 0)), MAX(v.expires_at), "
        "COUNT(v.voucher_no), COALESCE(SUM((SELECT SUM(c.count) FROM consumptions c "
        "WHERE c.voucher_no = v.voucher_no AND c.reversed_at IS NULL)), 0), "
        "COALESCE(SUM(CASE WHEN v.voided_at IS NULL AND (v.expires_at IS NULL OR v.expires_at > "
        "?2) "
        "THEN v.uses_left END), 0), COUNT(v.voided_at) "
        "FROM voucher_batches b LEFT JOIN vouchers v ON v.batch_id = b.id "
        "WHERE b.id = ?1 GROUP BY b.id");
    st.bind(1, batchId).bind(2, static_cast<std::int64_t>(now));
    // GROUP BY makes an unknown id return no row; without it the aggregate would return a row of
    // NULLs and zeros that looked like a batch.
    if (!st.step())
        return std::nullopt;
    auto summary = readBatchSummary(st);
    return summary;
}

// Within a device type the order follows the publishing time, not the version text, so an old
// version published again moves to the front.
std::vector<ReleaseRecord> SqliteVoucherStore::allReleases() {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT device_type, version, download_url, published_at FROM "
                                "client_releases ORDER BY device_type, published_at DESC");
    std::vector<ReleaseRecord> rows;
    while (st.step())
        rows.push_back(
            {st.text(0), st.text(1), st.text(2), static_cast<std::time_t>(st.integer(3))});
    return rows;
}

// Device type and version together identify a release, so at most one row goes. False means there
// was none to withdraw.
bool SqliteVoucherStore::withdrawRelease(std::string_view deviceType, std::string_view version) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("DELETE FROM client_releases WHERE device_type = ? AND version = ?")
        .bind(1, deviceType)
        .bind(2, version)
        .run();
    return db->changes() == 1;
}

} // namespace vserver
