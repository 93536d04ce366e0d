// The management platform's data in the PostgreSQL store: operators, sessions, login
// failures, the audit trail, voucher batches, terminal summaries, consumption pages and
// releases. The same tables and meanings as the SQLite store's.

#include "server/store/postgres/postgres_voucher_store.h"
#include "server/store/report_periods.h"

namespace vserver {

using pg::Connection;
using pg::Params;
using pg::Result;

namespace {

// The column order is the contract with readOperator, which reads by position. The trailing space
// lets callers append a WHERE or ORDER BY literal directly.
#define OPERATOR_COLUMNS "SELECT id, login, merchant_id, role, password_hash FROM operators "
// Read by position in readBatch; BATCH_SUMMARY repeats these six columns first and in the same
// order, so a change here must be made in all three places.
#define BATCH_COLUMNS                                                                              \
    "SELECT id, merchant_id, title, count, created_at, created_by FROM voucher_batches "

std::int64_t seconds(std::time_t t) {
    return static_cast<std::int64_t>(t);
}

// Keeps a NULL column apart from a stored 0, for columns such as merchant_id that may hold no
// value.
std::optional<std::int64_t> optionalInteger(const Result &r, int row, int column) {
    if (r.isNull(row, column))
        return std::nullopt;
    return r.integer(row, column);
}

OperatorRecord readOperator(const Result &r, int row) {
    OperatorRecord op;
    op.id = r.integer(row, 0);
    op.login = r.text(row, 1);
    op.merchantId = optionalInteger(r, row, 2);
    // Any role text other than "administrator" reads as shop, so an unexpected value never grants
    // the administrator role.
    op.role = r.text(row, 3) == "administrator" ? OperatorRole::administrator : OperatorRole::shop;
    op.passwordHash = r.text(row, 4);
    return op;
}

std::vector<OperatorRecord> readOperators(const Result &r) {
    std::vector<OperatorRecord> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back(readOperator(r, i));
    return rows;
}

// Reads columns 0 to 5 only, so a wider row such as the one from BATCH_SUMMARY can be passed as
// well.
VoucherBatch readBatch(const Result &r, int row) {
    return {r.integer(row, 0),
            r.integer(row, 1),
            r.text(row, 2),
            r.integer(row, 3),
            static_cast<std::time_t>(r.integer(row, 4)),
            r.text(row, 5)};
}

// The WHERE clause every consumption query shares; $1 merchant (NULL: all), $2 terminal
// ('' all), $3 voucher ('' all), $4 from, $5 to.
#define CONSUMPTION_FILTER                                                                         \
    " WHERE ($1::bigint IS NULL OR c.merchant_id = $1::bigint) AND ($2 = '' OR c.device_id = $2)"  \
    " AND ($3 = '' OR c.voucher_no = $3) AND c.consumed_at >= $4::bigint"                          \
    " AND c.consumed_at < $5::bigint"

// Adds exactly $1 to $5 in the order CONSUMPTION_FILTER numbers them, so a caller's own parameters
// start at $6. The time range is half open: with from 100 and to 200, a consumption at 100 is
// included and one at 200 is not, so adjoining ranges never count one twice.
Params filterParams(const ConsumptionQuery &q) {
    Params p;
    p.optionalInteger(q.merchantId).text(q.deviceId).text(q.voucherNo);
    p.integer(seconds(q.from)).integer(seconds(q.to));
    return p;
}

} // namespace

// A login already in use makes the INSERT do nothing and return no row, which becomes nullopt; the
// existing operator is left unchanged. Letting the database decide avoids a gap between a lookup
// and the insert when two instances add the same login. The id in op is ignored, and the new one
// is returned.
std::optional<std::int64_t> PostgresVoucherStore::addOperator(const OperatorRecord &op) {
    auto c = pool_.acquire();
    const Result r = c->run(
        "INSERT INTO operators (login, merchant_id, role, password_hash) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (login) DO NOTHING RETURNING id",
        Params()
            .text(op.login)
            .optionalInteger(op.merchantId)
            .text(op.role == OperatorRole::administrator ? "administrator" : "shop")
            .text(op.passwordHash));
    if (r.rows() == 0)
        return std::nullopt;
    return r.integer(0, 0);
}

// The login is compared exactly as given; any folding of case or trimming has to happen before the
// call. A disabled operator is returned like any other, since the query does not read that column.
std::optional<OperatorRecord> PostgresVoucherStore::findOperator(std::string_view login) {
    return pool_.read([&](Connection &c) -> std::optional<OperatorRecord> {
        const Result r = c.run(OPERATOR_COLUMNS "WHERE login = $1", Params().text(login));
        if (r.rows() == 0)
            return std::nullopt;
        return readOperator(r, 0);
    });
}

std::optional<OperatorRecord> PostgresVoucherStore::findOperatorById(std::int64_t id) {
    return pool_.read([&](Connection &c) -> std::optional<OperatorRecord> {
        const Result r = c.run(OPERATOR_COLUMNS "WHERE id = $1", Params().integer(id));
        if (r.rows() == 0)
            return std::nullopt;
        return readOperator(r, 0);
    });
}

std::vector<OperatorRecord> PostgresVoucherStore::operators() {
    return pool_.read(
        [&](Connection &c) { return readOperators(c.run(OPERATOR_COLUMNS "ORDER BY login")); });
}

// The UPDATE passes the changed id to the DELETE through RETURNING, so an unknown id removes no
// session. Operators who change their own password lose the session they did it from as well, and
// need a new one added afterwards to stay signed in.
void PostgresVoucherStore::setOperatorPassword(std::int64_t id, const std::string &passwordHash) {
    auto c = pool_.acquire();
    // A new password ends every session of the old one, in the same statement.
    c->run("WITH changed AS (UPDATE operators SET password_hash = $2 WHERE id = $1 RETURNING id) "
           "DELETE FROM operator_sessions WHERE operator_id IN (SELECT id FROM changed)",
           Params().integer(id).text(passwordHash));
}

// A plain INSERT without a conflict clause: a digest that breaks a unique key is an error here and
// does not replace the existing session.
void PostgresVoucherStore::addSession(const SessionRecord &s) {
    auto c = pool_.acquire();
    c->run("INSERT INTO operator_sessions (id_digest, operator_id, csrf_token, created_at, "
           "last_seen_at, merchant_id) VALUES ($1, $2, $3, $4, $5, $6)",
           Params()
               .text(s.idDigest)
               .integer(s.operatorId)
               .text(s.csrfToken)
               .integer(seconds(s.createdAt))
               .integer(seconds(s.lastSeenAt))
               .optionalInteger(s.merchantId));
}

// No age is checked here: a session past its time is still returned until removeExpiredSessions
// deletes it, so the caller has to compare createdAt and lastSeenAt itself. merchantId is empty
// when the session has no merchant set.
std::optional<SessionRecord> PostgresVoucherStore::findSession(std::string_view idDigest) {
    return pool_.read([&](Connection &c) -> std::optional<SessionRecord> {
        const Result r = c.run("SELECT id_digest, operator_id, csrf_token, created_at, "
                               "last_seen_at, merchant_id FROM operator_sessions "
                               "WHERE id_digest = $1",
                               Params().text(idDigest));
        if (r.rows() == 0)
            return std::nullopt;
        return SessionRecord{r.text(0, 0),
                             r.integer(0, 1),
                             r.text(0, 2),
                             static_cast<std::time_t>(r.integer(0, 3)),
                             static_cast<std::time_t>(r.integer(0, 4)),
                             optionalInteger(r, 0, 5)};
    });
}

// Moves only last_seen_at, so activity delays the idle limit but not the limit on created_at. A
// digest without a row, such as a session removed meanwhile, updates nothing and is not brought
// back.
void PostgresVoucherStore::touchSession(std::string_view idDigest, std::time_t at) {
    auto c = pool_.acquire();
    c->run("UPDATE operator_sessions SET last_seen_at = $2 WHERE id_digest = $1",
           Params().text(idDigest).integer(seconds(at)));
}

// Passing nullopt writes NULL and so clears the session's merchant; it does not mean "leave as it
// is". The operator's own merchant_id is a separate column and stays unchanged.
void PostgresVoucherStore::setSessionMerchant(std::string_view idDigest,
                                              std::optional<std::int64_t> merchantId) {
    auto c = pool_.acquire();
    c->run("UPDATE operator_sessions SET merchant_id = $2 WHERE id_digest = $1",
           Params().text(idDigest).optionalInteger(merchantId));
}

void PostgresVoucherStore::removeSession(std::string_view idDigest) {
    auto c = pool_.acquire();
    c->run("DELETE FROM operator_sessions WHERE id_digest = $1", Params().text(idDigest));
}

// Either limit alone ends a session, and both comparisons are strict. With createdBefore 1000 and
// seenBefore 5000, a session created at 1000 and last seen at 5000 stays, while one created at 999
// goes however recently it was used.
void PostgresVoucherStore::removeExpiredSessions(std::time_t createdBefore,
                                                 std::time_t seenBefore) {
    auto c = pool_.acquire();
    c->run("DELETE FROM operator_sessions WHERE created_at < $1 OR last_seen_at < $2",
           Params().integer(seconds(createdBefore)).integer(seconds(seenBefore)));
}

// Counts a failure and returns the count including it. A key whose last failure is at or before
// forgetBefore starts again at 1. With a stored count of 4 and last_at 1000, forgetBefore 1000
// gives 1, while forgetBefore 999 gives 5. Each failure moves last_at to now, so the age is
// measured from the latest failure, not from the first.
LoginFailures PostgresVoucherStore::recordLoginFailure(std::string_view key, std::time_t now,
                                                       std::time_t forgetBefore) {
    auto c = pool_.acquire();
    // One statement: instances counting the same key at once each add their own failure.
    const Result r =
        c->run("INSERT INTO login_failures AS f (key, count, last_at) VALUES ($1, 1, $2) "
               "ON CONFLICT (key) DO UPDATE SET "
               "count = CASE WHEN f.last_at <= $3 THEN 1 ELSE f.count + 1 END, last_at = $2 "
               "RETURNING count, last_at",
               Params().text(key).integer(seconds(now)).integer(seconds(forgetBefore)));
    return {r.integer(0, 0), static_cast<std::time_t>(r.integer(0, 1))};
}

// Returns the stored count whatever its age, because only recordLoginFailure applies the
// forgetting rule. A caller has to weigh the returned time before acting on the count. A key
// without failures gives a value-initialized result.
LoginFailures PostgresVoucherStore::loginFailures(std::string_view key) {
    return pool_.read([&](Connection &c) -> LoginFailures {
        const Result r =
            c.run("SELECT count, last_at FROM login_failures WHERE key = $1", Params().text(key));
        if (r.rows() == 0)
            return {};
        return {r.integer(0, 0), static_cast<std::time_t>(r.integer(0, 1))};
    });
}

// Removes the whole row, so the next failure of this key is inserted afresh with a count of 1.
// Clearing a key that has no failures does nothing.
void PostgresVoucherStore::clearLoginFailures(std::string_view key) {
    auto c = pool_.acquire();
    c->run("DELETE FROM login_failures WHERE key = $1", Params().text(key));
}

// The id of the entry passed in is not used; the database assigns one, and the id order is what
// auditEntries pages by.
void PostgresVoucherStore::addAudit(const AuditEntry &e) {
    auto c = pool_.acquire();
    c->run("INSERT INTO audit_trail (at, actor, merchant_id, action, detail) "
           "VALUES ($1, $2, $3, $4, $5)",
           Params()
               .integer(seconds(e.at))
               .text(e.actor)
               .optionalInteger(e.merchantId)
               .text(e.action)
               .text(e.detail));
}

// Pages by id and not by offset, so entries added between two calls do not shift the next page.
// With ids 9 to 5 and a limit of 2, the first call gives 9 and 8, and beforeId 8 then gives 7 and
// 6. Unlike merchantAuditEntries this covers entries that belong to no merchant, so merchant_id is
// read as optional.
std::vector<AuditEntry> PostgresVoucherStore::auditEntries(std::optional<std::int64_t> beforeId,
                                                           std::size_t limit) {
    return pool_.read([&](Connection &c) {
        const Result r =
            c.run("SELECT id, at, actor, merchant_id, action, detail FROM audit_trail "
                  "WHERE ($1::bigint IS NULL OR id < $1::bigint) ORDER BY id DESC "
                  "LIMIT $2",
                  Params().optionalInteger(beforeId).integer(static_cast<std::int64_t>(limit)));
        std::vector<AuditEntry> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.integer(i, 0), static_cast<std::time_t>(r.integer(i, 1)),
                            r.text(i, 2), optionalInteger(r, i, 3), r.text(i, 4), r.text(i, 5)});
        return rows;
    });
}

std::optional<std::string> PostgresVoucherStore::merchantName(std::int64_t id) {
    return pool_.read([&](Connection &c) -> std::optional<std::string> {
        const Result r = c.run("SELECT name FROM merchants WHERE id = $1", Params().integer(id));
        if (r.rows() == 0)
            return std::nullopt;
        return r.text(0, 0);
    });
}

// The inner count takes consumptions from todayStart on that were not reversed, and it counts
// rows, not uses: one consumption of 3 uses adds 1. Matching c.merchant_id as well keeps out what
// the terminal redeemed for another merchant. Being a subquery and not a join, it gives 0 for a
// terminal with no consumptions today instead of dropping that terminal. Unbound terminals are
// left out by the condition on the hash.
std::vector<TerminalSummary> PostgresVoucherStore::terminalSummaries(std::int64_t merchantId,
                                                                     std::time_t todayStart) {
    return pool_.read([&](Connection &c) {
        const Result r =
            c.run("SELECT t.device_id, t.merchant_id, t.device_type, t.device_name, t.support_tel, "
                  "t.password_hash, t.last_seen_at, (SELECT count(*) FROM consumptions c "
                  "WHERE c.device_id = t.device_id AND c.consumed_at >= $2 "
                  "AND c.merchant_id = $1 AND c.reversed_at IS NULL) "
                  "FROM terminals t WHERE t.merchant_id = $1 AND t.password_hash <> '' "
                  "ORDER BY t.device_id",
                  Params().integer(merchantId).integer(seconds(todayStart)));
        std::vector<TerminalSummary> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i) {
            TerminalSummary s;
            s.terminal = {r.text(i, 0), r.integer(i, 1), r.text(i, 2),
                          r.text(i, 3), r.text(i, 4),    r.text(i, 5)};
            // A terminal with no recorded contact has NULL here, and lastSeenAt keeps its default,
            // so the two cases stay distinguishable.
            if (!r.isNull(i, 6))
                s.lastSeenAt = static_cast<std::time_t>(r.integer(i, 6));
            s.consumptionsToday = r.integer(i, 7);
            rows.push_back(std::move(s));
        }
        return rows;
    });
}

// The condition on the hash lets only a bound terminal match, so a second call, or one for an
// unknown device, changes no row and returns false. Of two calls at once, one gets true.
bool PostgresVoucherStore::unbindTerminal(std::string_view deviceId) {
    auto c = pool_.acquire();
    // The row stays: the terminal's consumptions refer to it.
    return c->run("UPDATE terminals SET password_hash = '' WHERE device_id = $1 AND "
                  "password_hash <> ''",
                  Params().text(deviceId))
               .affected() == 1;
}

void PostgresVoucherStore::noteTerminalsSeen(
    const std::vector<std::pair<std::string, std::time_t>> &seen) {
    // Returning before acquire spares a connection and an empty transaction when there is nothing
    // to note.
    if (seen.empty())
        return;
    auto c = pool_.acquire();
    // One commit for them all; a connection given back inside a failed transaction is dropped.
    c->exec("BEGIN");
    // GREATEST keeps last_seen_at from moving back when times arrive late or another instance has
    // noted a newer one: a stored 500 stays 500 when 400 comes in. A device without a row is
    // skipped silently. If a statement throws, COMMIT is not reached and none of the times are
    // kept.
    for (const auto &[deviceId, at] : seen)
        c->run("UPDATE terminals SET last_seen_at = GREATEST(COALESCE(last_seen_at, 0), $2) "
               "WHERE device_id = $1",
               Params().text(deviceId).integer(seconds(at)));
    c->exec("COMMIT");
}

std::int64_t PostgresVoucherStore::addBatch(const VoucherBatch &b) {
    auto c = pool_.acquire();
    return c
        ->run("INSERT INTO voucher_batches (merchant_id, title, count, created_at, "
              "created_by) VALUES ($1, $2, $3, $4, $5) RETURNING id",
              Params()
                  .integer(b.merchantId)
                  .text(b.title)
                  .integer(b.count)
                  .integer(seconds(b.createdAt))
                  .text(b.createdBy))
        .integer(0, 0);
}

// The highest id comes first, so the batch added last leads the list. A merchant that is unknown
// and one without batches both give an empty vector.
std::vector<VoucherBatch> PostgresVoucherStore::batchesOf(std::int64_t merchantId) {
    return pool_.read([&](Connection &c) {
        const Result r = c.run(BATCH_COLUMNS "WHERE merchant_id = $1 ORDER BY id DESC",
                               Params().integer(merchantId));
        std::vector<VoucherBatch> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readBatch(r, i));
        return rows;
    });
}

std::optional<VoucherBatch> PostgresVoucherStore::findBatch(std::int64_t id) {
    return pool_.read([&](Connection &c) -> std::optional<VoucherBatch> {
        const Result r = c.run(BATCH_COLUMNS "WHERE id = $1", Params().integer(id));
        if (r.rows() == 0)
            return std::nullopt;
        return readBatch(r, 0);
    });
}

// An empty result does not tell an unknown batch from one without vouchers; findBatch does. Voided
// and expired vouchers are included, as the query filters by batch alone.
std::vector<VoucherRecord> PostgresVoucherStore::vouchersOfBatch(std::int64_t batchId) {
    return pool_.read([&](Connection &c) {
        const Result r = c.run("SELECT " PG_VOUCHER_COLUMNS
                               " FROM vouchers v WHERE v.batch_id = $1 ORDER BY v.issued",
                               Params().integer(batchId));
        std::vector<VoucherRecord> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readVoucher(r, i));
        return rows;
    });
}

namespace {

// The terminal's name is given only while the terminal still belongs to the merchant of the
// consumption; after a move to another merchant the old rows show no name, so the new owner's
// naming does not appear in them. Both joins are inner joins, so a consumption whose terminal or
// voucher row was gone would vanish from the pages. readConsumptionRow reads these 13 columns by
// position.
#define CONSUMPTION_PAGE_COLUMNS                                                                   \
    "SELECT c.id, c.consumed_at, c.device_id, CASE WHEN t.merchant_id = c.merchant_id "            \
    "THEN t.device_name ELSE '' END, c.voucher_no, v.title, "                                      \
    "v.consume_type, c.count, c.uses_left_after, c.reversed_at, c.reversed_by, "                   \
    "c.reversal_reason, c.merchant_id FROM consumptions c "                                        \
    "JOIN vouchers v ON v.voucher_no = c.voucher_no "                                              \
    "JOIN terminals t ON t.device_id = c.device_id"

// The first page and the pages below a cursor are statements of their own: a cursor that may
// be absent in one statement keeps the planner from walking the index from the cursor.
constexpr const char *kFirstConsumptionPage =
    CONSUMPTION_PAGE_COLUMNS CONSUMPTION_FILTER " ORDER BY c.consumed_at DESC, c.id DESC LIMIT $6";
// Compares time and id as a pair, in the same order as the sort, so rows sharing one second are
// neither repeated nor skipped. Below a cursor of (500, 12) come (500, 11) and (499, 40), but not
// (500, 13).
constexpr const char *kConsumptionPageBelow = CONSUMPTION_PAGE_COLUMNS CONSUMPTION_FILTER
    " AND (c.consumed_at, c.id) < ($6::bigint, $7::bigint)"
    " ORDER BY c.consumed_at DESC, c.id DESC LIMIT $8";

// Columns 0 to 8 fill the row in the order its members are declared, so reordering either side
// shifts values without an error wherever the types agree.
ConsumptionRow readConsumptionRow(const Result &r, int i) {
    ConsumptionRow row{r.integer(i, 0), static_cast<std::time_t>(r.integer(i, 1)),
                       r.text(i, 2),    r.text(i, 3),
                       r.text(i, 4),    r.text(i, 5),
                       r.text(i, 6),    r.integer(i, 7),
                       r.integer(i, 8)};
    // The time of reversal alone decides whether there is a reversal; who made it and why are read
    // only then.
    if (!r.isNull(i, 9))
        row.reversal =
            Reversal{static_cast<std::time_t>(r.integer(i, 9)), r.text(i, 10), r.text(i, 11)};
    row.merchantId = r.integer(i, 12);
    return row;
}

} // namespace

// Searches across all merchants and includes reversed consumptions. The merchantId in the returned
// row tells the caller whose consumption it is.
std::optional<ConsumptionRow> PostgresVoucherStore::findConsumption(std::int64_t id) {
    return pool_.read([&](Connection &c) -> std::optional<ConsumptionRow> {
        const Result r = c.run(CONSUMPTION_PAGE_COLUMNS " WHERE c.id = $1", Params().integer(id));
        if (r.rows() == 0)
            return std::nullopt;
        return readConsumptionRow(r, 0);
    });
}

namespace {

// The uses a voucher was issued with are its uses left and those redeemed (and not reversed)
// since. $1 the merchant or the batch, $2 now.
#define BATCH_SUMMARY(where)                                                                       \
    "SELECT b.id, b.merchant_id, b.title, b.count, b.created_at, b.created_by, "                   \
    "max(v.uses_left + COALESCE(u.used, 0)), max(v.expires_at), count(v.voucher_no), "             \
    "COALESCE(sum(u.used), 0), COALESCE(sum(v.uses_left) FILTER (WHERE v.voided_at IS NULL "       \
    "AND (v.expires_at IS NULL OR v.expires_at > $2::bigint)), 0), count(v.voided_at) "            \
    "FROM voucher_batches b LEFT JOIN vouchers v ON v.batch_id = b.id "                            \
    "LEFT JOIN LATERAL (SELECT sum(c.count) AS used FROM consumptions c "                          \
    "WHERE c.voucher_no = v.voucher_no AND c.reversed_at IS NULL) u ON true "                      \
    "WHERE " where " GROUP BY b.id ORDER BY b.id DESC"

// Turns one BATCH_SUMMARY row into figures for the batch. A voucher with 7 uses left, one standing
// consumption of 3 and a reversed one of 2 counts as issued with 7 + 3 = 10 uses, and the largest
// such value becomes s.uses. The lateral subquery sums per voucher before the join, so several
// consumptions do not multiply the voucher's row and inflate the other counts.
BatchSummary readBatchSummary(const Result &r, int i) {
    BatchSummary s;
    s.batch = readBatch(r, i);
    // A batch without vouchers still has a row through the LEFT JOIN, but max over no values is
    // NULL, so uses becomes 0 and expiresAt stays unset.
    s.uses = r.isNull(i, 6) ? 0 : r.integer(i, 6);
    // max skips NULLs, so this is the latest expiry among the vouchers that have one; it stays
    // unset only when none has.
    if (!r.isNull(i, 7))
        s.expiresAt = static_cast<std::time_t>(r.integer(i, 7));
    s.issued = r.integer(i, 8);
    s.usesRedeemed = r.integer(i, 9);
    // Voided vouchers and those expired by now add nothing here, and an expiry equal to now
    // already counts as expired. Their past redemptions remain in usesRedeemed, so the two figures
    // need not add up to everything issued.
    s.usesLeft = r.integer(i, 10);
    s.voided = r.integer(i, 11);
    return s;
}

} // namespace

// Gives the same figures as batchSummary for each batch of the merchant, newest id first. One now
// serves the whole query, so all batches are judged against the same moment.
std::vector<BatchSummary> PostgresVoucherStore::batchSummaries(std::int64_t merchantId,
                                                               std::time_t now) {
    return pool_.read([&](Connection &c) {
        const Result r = c.run(BATCH_SUMMARY("b.merchant_id = $1::bigint"),
                               Params().integer(merchantId).integer(seconds(now)));
        std::vector<BatchSummary> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readBatchSummary(r, i));
        return rows;
    });
}

// nullopt means there is no such batch. One that exists without vouchers gives a summary with zero
// counts instead.
std::optional<BatchSummary> PostgresVoucherStore::batchSummary(std::int64_t batchId,
                                                               std::time_t now) {
    return pool_.read([&](Connection &c) -> std::optional<BatchSummary> {
        const Result r = c.run(BATCH_SUMMARY("b.id = $1::bigint"),
                               Params().integer(batchId).integer(seconds(now)));
        if (r.rows() == 0)
            return std::nullopt;
        return readBatchSummary(r, 0);
    });
}

// Looks at past consumptions and not at the terminal's present owner, so a terminal since unbound
// or moved to another merchant still gives true. Reversed consumptions count too. LIMIT 1 lets the
// search stop at the first match.
bool PostgresVoucherStore::terminalInHistory(std::int64_t merchantId, std::string_view deviceId) {
    return pool_.read([&](Connection &c) {
        return c.run("SELECT 1 FROM consumptions WHERE device_id = $1 AND merchant_id = $2 "
                     "LIMIT 1",
                     Params().text(deviceId).integer(merchantId))
                   .rows() == 1;
    });
}

// Works in three steps: the local periods are computed here, the database sums by period number
// and key, and the numbers are turned back into labels. Periods without consumptions produce no
// row.
std::vector<GroupedReportRow> PostgresVoucherStore::groupedReport(const ReportQuery &q) {
    // The periods are this process's local days, weeks or months; the database sums the
    // consumptions between their first moments.
    const std::vector<ReportPeriod> periods = reportPeriods(q.filter.from, q.filter.to, q.grouping);
    if (periods.empty())
        return {};
    // Builds a PostgreSQL array literal such as {100,200,300}; a size above 1 means that a start
    // already follows the brace, so a comma is due.
    std::string starts = "{";
    for (const ReportPeriod &p : periods)
        starts += (starts.size() > 1 ? "," : "") + std::to_string(p.start);
    starts += "}";
// width_bucket numbers the periods from 1 by their starts, which must be in ascending order: with
// {100,200,300}, a time of 100 gives 1, 250 gives 2 and 99 gives 0. GROUP BY 1, 2 refers to the
// bucket and the key by position, so those two must stay first in the select list.
#define GROUPED_REPORT(key, join)                                                                  \
    "SELECT width_bucket(c.consumed_at, $6::bigint[]), " key ", sum(c.count), count(*) "           \
    "FROM consumptions c " join CONSUMPTION_FILTER " AND c.reversed_at IS NULL GROUP BY 1, 2"
    // Splitting by title puts vouchers of different batches with the same title into one row.
    // Without a split the key is a constant, which leaves one row for each period.
    const char *sql =
        q.split == ReportSplit::terminal ? GROUPED_REPORT("c.device_id", "")
        : q.split == ReportSplit::title
            ? GROUPED_REPORT("v.title", "JOIN vouchers v ON v.voucher_no = c.voucher_no")
            : GROUPED_REPORT("''::text", "");
    // The starts must be added directly after the five filter values, because the statement reads
    // them as $6.
    Params p = filterParams(q.filter);
    p.text(starts);
    const Result r = pool_.read([&](Connection &c) { return c.runPlannedEachTime(sql, p); });
    std::vector<GroupedReportRow> rows;
    for (int i = 0; i < r.rows(); ++i) {
        const auto bucket = r.integer(i, 0);
        // Bucket 0 means a time before the first start and has no label. The check also guards the
        // subtraction below, which maps bucket 1 to index 0.
        if (bucket < 1 || bucket > static_cast<std::int64_t>(periods.size()))
            continue;
        rows.push_back({periods[static_cast<std::size_t>(bucket - 1)].label, r.text(i, 1),
                        r.integer(i, 2), r.integer(i, 3)});
    }
    // The statement has no ORDER BY, so the database may return the groups in any order; the order
    // callers see is made here.
    sortReport(rows);
    return rows;
}

std::vector<ConsumptionRow> PostgresVoucherStore::consumptionPage(const ConsumptionQuery &q) {
    return pool_.read([&](Connection &c) {
        // Built inside the lambda, so a repeated read starts from fresh parameters and does not
        // append the cursor and limit twice.
        Params p = filterParams(q);
        // The parameters must fit the statement chosen below. With a cursor, its time and id are
        // $6 and $7 and the limit is $8; without one, the limit is $6.
        if (q.before)
            p.integer(seconds(q.before->at)).integer(q.before->id);
        p.integer(static_cast<std::int64_t>(q.limit));
        // Newest first by time, then by id; the cursor is the last row shown.
        const Result r =
            c.runPlannedEachTime(q.before ? kConsumptionPageBelow : kFirstConsumptionPage, p);
        std::vector<ConsumptionRow> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readConsumptionRow(r, i));
        return rows;
    });
}

// Covers the whole filtered range, ignoring the query's cursor and limit, so the totals stay the
// same from page to page. Consumptions of 2 and 3 uses and a reversed one of 4 give 3 rows, 5 uses
// and 1 reversal. An aggregate without GROUP BY returns exactly one row even when nothing matches,
// so row 0 can be read without a check.
ConsumptionTotals PostgresVoucherStore::consumptionTotals(const ConsumptionQuery &q) {
    return pool_.read([&](Connection &c) -> ConsumptionTotals {
        const Result r = c.runPlannedEachTime(
            "SELECT count(*), COALESCE(sum(c.count) FILTER (WHERE c.reversed_at IS NULL), 0), "
            "count(c.reversed_at) FROM consumptions c" CONSUMPTION_FILTER,
            filterParams(q));
        return {r.integer(0, 0), r.integer(0, 1), r.integer(0, 2)};
    });
}

// The database only adds up uses of one title redeemed in the same second; it does not cut the
// days, since its time zone may differ from this process's. reportByLocalDay then works on the
// grouped rows after the connection has gone back to the pool. Reversed consumptions are left out.
std::vector<ReportRow> PostgresVoucherStore::merchantReport(const ConsumptionQuery &q) {
    const Result r = pool_.read([&](Connection &c) {
        return c.runPlannedEachTime(
            "SELECT c.consumed_at, v.title, sum(c.count) FROM consumptions c "
            "JOIN vouchers v ON v.voucher_no = c.voucher_no" CONSUMPTION_FILTER
            " AND c.reversed_at IS NULL GROUP BY c.consumed_at, v.title",
            filterParams(q));
    });
    return reportByLocalDay(r);
}

// Within a device type the latest published_at comes first, so the first row of each type is its
// most recently published release, which need not be the one with the highest version.
std::vector<ReleaseRecord> PostgresVoucherStore::allReleases() {
    return pool_.read([&](Connection &c) {
        const Result r = c.run("SELECT device_type, version, download_url, published_at FROM "
                               "client_releases ORDER BY device_type, published_at DESC");
        std::vector<ReleaseRecord> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2),
                            static_cast<std::time_t>(r.integer(i, 3))});
        return rows;
    });
}

// Both values must match exactly, and false means no such release was stored. Only the database
// row is deleted; nothing here touches what download_url points to.
bool PostgresVoucherStore::withdrawRelease(std::string_view deviceType, std::string_view version) {
    auto c = pool_.acquire();
    return c->run("DELETE FROM client_releases WHERE device_type = $1 AND version = $2",
                  Params().text(deviceType).text(version))
               .affected() == 1;
}

} // namespace vserver
