/*
 * Keeps vouchers, terminals, merchants, releases and settings in PostgreSQL and takes uses off
 * vouchers so that the balance and its consumption record change together. Plain lookups and lists
 * run through pool_.read, while whatever changes rows holds a connection from pool_.acquire() for
 * the whole call. The database does the deciding: a consumption is a conditional UPDATE whose
 * returned row, or lack of one, is the outcome, so no balance is read first and written back
 * later. Results are read by column position, which ties each SELECT list to the helper that reads
 * it. The constructor brings the schema up to date before a method can run a query.
 */
#include "server/store/postgres/postgres_voucher_store.h"

#include "server/core/local_time.h"
#include "server/store/postgres/pg_schema.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace vserver {

using pg::Connection;
using pg::Params;
using pg::Result;

namespace {

// A macro, so that it joins the neighbouring SQL literals at compile time. The query must name the
// table, or a CTE's source, t. readTerminal() relies on this order, and the count of six makes
// index 6 the first column after it wherever more columns follow.
#define TERMINAL_COLUMNS                                                                           \
    "t.device_id, t.merchant_id, t.device_type, t.device_name, t.support_tel, t.password_hash"

// Reads from column 0 with no offset, so the terminal's columns have to come first in a joined
// SELECT list.
TerminalRecord readTerminal(const Result &r, int row) {
    return {r.text(row, 0), r.integer(row, 1), r.text(row, 2),
            r.text(row, 3), r.text(row, 4),    r.text(row, 5)};
}

// Expects nine columns in this order: time, device, voucher number, title, consume type, count,
// uses left after, id, and the reversed flag as 0 or 1. The SELECT lists in consumptions() and
// consumptionsPage() must change together with it. Title and type are joined from the voucher, so
// they show its present values.
std::vector<Consumption> readConsumptions(const Result &r) {
    std::vector<Consumption> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back({static_cast<std::time_t>(r.integer(i, 0)), r.text(i, 1), r.text(i, 2),
                        r.text(i, 3), r.text(i, 4), r.integer(i, 5), r.integer(i, 6),
                        r.integer(i, 7), r.integer(i, 8) != 0});
    return rows;
}

} // namespace

// Takes ten consecutive columns starting at first, in the order of PG_VOUCHER_COLUMNS. With first
// = 6, as in findTerminalAndVoucher(), the number is column 6 and the batch id column 15. A column
// added to the list needs its place here too, or the later fields shift.
VoucherRecord readVoucher(const Result &r, int row, int first) {
    VoucherRecord v;
    v.number = r.text(row, first);
    v.merchantId = r.integer(row, first + 1);
    v.title = r.text(row, first + 2);
    v.remark = r.text(row, first + 3);
    v.consumeType = r.text(row, first + 4);
    v.usesLeft = r.integer(row, first + 5);
    v.defaultConsumeNumber = r.integer(row, first + 6);
    // NULL here means no expiry, and likewise below not voided and no batch. The field is then
    // left unset, since a stored 0 would read as a moment in 1970 and not as an absent value.
    if (!r.isNull(row, first + 7))
        v.expiresAt = static_cast<std::time_t>(r.integer(row, first + 7));
    if (!r.isNull(row, first + 8))
        v.voidedAt = static_cast<std::time_t>(r.integer(row, first + 8));
    if (!r.isNull(row, first + 9))
        v.batchId = r.integer(row, first + 9);
    return v;
}

// Folds rows of (time, title, count) into one row per local day and title. For example, 09:00 A 2,
// 10:00 B 4 and 15:00 A 1 on one day become A 3 with latest 15:00 and B 4 with latest 10:00, and A
// is listed before B.
std::vector<ReportRow> reportByLocalDay(const Result &r) {
    // The latest time serves the ordering only and is not part of the ReportRow. Starting it at 0
    // is enough for times from 1970 on.
    struct Sum {
        std::int64_t count = 0;
        std::time_t latest = 0;
    };
    std::map<std::pair<std::string, std::string>, Sum> sums; // (day, title)
    for (int i = 0; i < r.rows(); ++i) {
        const auto at = static_cast<std::time_t>(r.integer(i, 0));
        // The first row of a day and title creates a zeroed Sum, and later ones add to it, so the
        // input may come in whatever order the database returns it.
        Sum &sum = sums[{dayText(at), r.text(i, 1)}];
        sum.count += r.integer(i, 2);
        sum.latest = std::max(sum.latest, at);
    }
    // Sorting needs the latest time between day and title, which the map's own key order cannot
    // give, so the sums are copied into tuples of (day, latest, title, count).
    std::vector<std::tuple<std::string, std::time_t, std::string, std::int64_t>> ordered;
    ordered.reserve(sums.size());
    for (auto &[key, sum] : sums)
        ordered.emplace_back(key.first, sum.latest, key.second, sum.count);
    // Newest day first; within a day the title used last first, then by title (bytes).
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        // Days are compared as text, so newest first depends on dayText() writing them in a form
        // that sorts like the date.
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a) > std::get<0>(b);
        if (std::get<1>(a) != std::get<1>(b))
            return std::get<1>(a) > std::get<1>(b);
        // The map held each day and title once, so two entries cannot tie on all three keys and
        // the order is the same on each run.
        return std::get<2>(a) < std::get<2>(b);
    });
    std::vector<ReportRow> rows;
    rows.reserve(ordered.size());
    // The strings are moved out of the tuples, which leaves ordered unusable after this loop.
    for (auto &[day, latest, title, count] : ordered)
        rows.push_back({std::move(day), std::move(title), count});
    return rows;
}

// The schema is migrated during construction, so a failure that throws there leaves no store
// behind instead of one whose queries meet missing tables or columns.
PostgresVoucherStore::PostgresVoucherStore(std::string location, int connections)
    : pool_(std::move(location), connections) {
    auto connection = pool_.acquire();
    pg::migrateSchema(*connection);
}

PostgresVoucherStore::~PostgresVoucherStore() = default;

// An unknown device is an empty result, not an error. The password hash comes back with the record
// for the caller to check; this query does not look at it.
std::optional<TerminalRecord> PostgresVoucherStore::findTerminal(std::string_view deviceId) {
    return pool_.read([&](Connection &c) -> std::optional<TerminalRecord> {
        const Result r =
            c.run("SELECT " TERMINAL_COLUMNS " FROM terminals t WHERE t.device_id = $1",
                  Params().text(deviceId));
        if (r.rows() == 0)
            return std::nullopt;
        return readTerminal(r, 0);
    });
}

// Finds expired, voided and used up vouchers too, of whatever merchant. The caller has to look at
// the fields, or leave the decision to consume(), which tests them itself.
std::optional<VoucherRecord> PostgresVoucherStore::findVoucher(std::string_view number) {
    return pool_.read([&](Connection &c) -> std::optional<VoucherRecord> {
        const Result r =
            c.run("SELECT " PG_VOUCHER_COLUMNS " FROM vouchers v WHERE v.voucher_no = $1",
                  Params().text(number));
        if (r.rows() == 0)
            return std::nullopt;
        return readVoucher(r, 0);
    });
}

// The terminal leads: with an unknown device both parts are empty even if the voucher exists,
// while an unknown voucher still gives the terminal. The merchants are not compared in the join,
// so the voucher may belong to another merchant than the terminal.
std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
PostgresVoucherStore::findTerminalAndVoucher(std::string_view deviceId, std::string_view number) {
    using Found = std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>;
    // One round trip for both.
    return pool_.read([&](Connection &c) -> Found {
        const Result r = c.run("SELECT " TERMINAL_COLUMNS ", " PG_VOUCHER_COLUMNS
                               " FROM terminals t LEFT JOIN vouchers v ON v.voucher_no = $2"
                               " WHERE t.device_id = $1",
                               Params().text(deviceId).text(number));
        if (r.rows() == 0)
            return {};
        std::optional<VoucherRecord> voucher;
        // Column 6 is the voucher's number, the first after the terminal's six. The join matches
        // on it with =, so it is NULL exactly when no voucher was found.
        if (!r.isNull(0, 6))
            voucher = readVoucher(r, 0, 6);
        return {readTerminal(r, 0), std::move(voucher)};
    });
}

// Empty covers several cases that the caller cannot tell apart: a count below 1, an unknown
// number, another merchant's voucher, too few uses, expired or voided. The merchant is taken from
// the given record and not looked up again; consumeCheckedThen() reads it from the terminal's row
// instead.
std::optional<Consumption> PostgresVoucherStore::consume(const TerminalRecord &terminal,
                                                         std::string_view number,
                                                         std::int64_t count, std::time_t now) {
    // A negative count would pass the test in the statement and add uses: with 5 left and -2, 5 >=
    // -2 holds and 5 - (-2) gives 7. A zero would leave a record of nothing.
    if (count < 1)
        return std::nullopt;
    // One statement is one transaction: the uses left drop only where enough are left (checked
    // again on the row's newest version when another consumption of it committed meanwhile),
    // and the record goes in with it. It returns once the commit is durable. Never repeated
    // after a failure: whether it committed is then unknown, so it is answered as a failure.
    auto connection = pool_.acquire();
    // With 5 uses left and a count of 2, used returns 3, which goes into the record as
    // uses_left_after. With a count of 6 the UPDATE matches no row, so recorded has nothing to
    // insert and the result is empty. The expiry test is strict: a voucher whose expires_at equals
    // now is already refused.
    const Result r = connection->run(
        "WITH used AS ("
        " UPDATE vouchers SET uses_left = uses_left - $3::bigint"
        " WHERE voucher_no = $1 AND merchant_id = $2::bigint AND uses_left >= $3::bigint"
        " AND (expires_at IS NULL OR expires_at > $4::bigint) AND voided_at IS NULL"
        " RETURNING voucher_no, title, consume_type, uses_left),"
        " recorded AS ("
        " INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, uses_left_after,"
        " merchant_id)"
        " SELECT $4::bigint, $5, voucher_no, $3::bigint, uses_left, $2::bigint FROM used"
        " RETURNING id)"
        " SELECT used.voucher_no, used.title, used.consume_type, used.uses_left"
        " FROM used, recorded",
        Params()
            .text(number)
            .integer(terminal.merchantId)
            .integer(count)
            .integer(static_cast<std::int64_t>(now))
            .text(terminal.deviceId));
    if (r.rows() == 0)
        return std::nullopt;
    // The uses left come from RETURNING and are the value after this very consumption, whatever
    // others did before or after. The id and the reversed flag are not filled in here, so this
    // result cannot serve as a paging key.
    return Consumption{now,   terminal.deviceId, r.text(0, 0), r.text(0, 1), r.text(0, 2),
                       count, r.integer(0, 3)};
}

// Calls done once, on the calling thread and before returning, with one of four outcomes: an
// exception, nothing at all, the terminal alone, or the terminal with its consumption. The
// connection lives inside the try block, so it is back in the pool before done runs.
void PostgresVoucherStore::consumeCheckedThen(
    const TerminalRecord &checked, std::string_view number, std::int64_t count, std::time_t now,
    CheckedConsumeDone done) { // NOLINT(performance-unnecessary-value-param)
    std::optional<TerminalRecord> terminal;
    std::optional<Consumption> consumption;
    try {
        // As consume(), joined to the terminal's row as bound with the hash checked: no row
        // at all when it is not (and then nothing changed), the terminal alone when the
        // voucher is not consumed. The terminal's row is read in the statement's own
        // snapshot: a reset or an unbinding committed before it started is seen, as by a
        // read of its own first, only closer to the consumption.
        auto connection = pool_.acquire();
        // The merchant comes from the row in t, so a checked record that is out of date cannot
        // charge a former merchant's voucher. An empty stored hash matches nothing, even when the
        // checked hash is empty too. The count is tested in the SQL, not before it, so that a
        // count of 0 still reports the terminal. The LEFT JOIN keeps the terminal's row when used
        // is empty.
        const Result r = connection->run(
            "WITH t AS ("
            " SELECT " TERMINAL_COLUMNS " FROM terminals t"
            " WHERE t.device_id = $4 AND t.password_hash = $5 AND t.password_hash <> ''),"
            " used AS ("
            " UPDATE vouchers v SET uses_left = v.uses_left - $2::bigint FROM t"
            " WHERE v.voucher_no = $1 AND v.merchant_id = t.merchant_id"
            " AND v.uses_left >= $2::bigint AND $2::bigint >= 1"
            " AND (v.expires_at IS NULL OR v.expires_at > $3::bigint) AND v.voided_at IS NULL"
            " RETURNING v.voucher_no, v.title, v.consume_type, v.uses_left, v.merchant_id),"
            " recorded AS ("
            " INSERT INTO consumptions (consumed_at, device_id, voucher_no, count,"
            " uses_left_after, merchant_id)"
            " SELECT $3::bigint, $4, voucher_no, $2::bigint, uses_left, merchant_id FROM used"
            " RETURNING id)"
            " SELECT t.*, c.voucher_no, c.title, c.consume_type, c.uses_left"
            " FROM t LEFT JOIN (used CROSS JOIN recorded) c ON true",
            Params()
                .text(number)
                .integer(count)
                .integer(static_cast<std::int64_t>(now))
                .text(checked.deviceId)
                .text(checked.passwordHash));
        // Columns 0 to 5 are the terminal, 6 to 8 the voucher's number, title and type, and 9 the
        // uses left. A NULL number means the terminal matched but no use was taken.
        if (r.rows() == 1) {
            terminal = readTerminal(r, 0);
            if (!r.isNull(0, 6))
                consumption =
                    Consumption{now,   terminal->deviceId, r.text(0, 6), r.text(0, 7), r.text(0, 8),
                                count, r.integer(0, 9)};
        }
    } catch (...) {
        // Both values are passed empty even if the terminal had been read already, so done never
        // gets a partial result along with an error.
        done(std::nullopt, std::nullopt, std::current_exception());
        return;
    }
    // Stays outside the try: if done itself threw inside it, the catch would call done a second
    // time.
    done(std::move(terminal), std::move(consumption), nullptr);
}

// Makes a consumption repeatable under one request id per device. With 5 uses left and a count of
// 1, the first call leaves 4 and keeps its answer. A repeat lowers 4 to 3, finds the id taken, is
// rolled back to 4 and returns the kept answer. Empty means that nothing was consumed now and no
// answer is kept for this id.
std::optional<std::string> PostgresVoucherStore::consumeOnce(const TerminalRecord &terminal,
                                                             std::string_view number,
                                                             std::int64_t count, std::time_t now,
                                                             std::string_view requestId,
                                                             const AnswerOf &answerOf) {
    // The same connection is needed throughout, because BEGIN, the consumption, the answer and
    // COMMIT or ROLLBACK must all reach one session.
    auto connection = pool_.acquire();
    const Params ofTheId = Params().text(terminal.deviceId).text(requestId);
    static const char *const kKept =
        "SELECT answer FROM consumptions WHERE device_id = $1 AND request_id = $2";
    // No row means that no consumption of this device is stored under this id, which is how a
    // plain refusal differs from a repeat.
    const auto keptIn = [](const Result &r) -> std::optional<std::string> {
        if (r.rows() == 0)
            return std::nullopt;
        return r.text(0, 0);
    };
    // Nothing can be consumed with such a count, but an id that was used before still gets its
    // earlier answer.
    if (count < 1)
        return keptIn(connection->run(kKept, ofTheId));
    // As consume(), with the id in the record. A repeat sent while the first is still open
    // waits at the voucher's row or at the id's unique index until the first commits, and
    // then either finds too few uses or inserts nothing: it is rolled back and answered with
    // what the first kept. The answer is made of the consumption and written in the same
    // transaction, so no one ever sees the record without it. Two round trips: the
    // transaction's start goes with the consumption, its end with the answer.
    const Params none;
    // The WHERE after ON CONFLICT names the predicate of a partial unique index, which PostgreSQL
    // needs to pick that index. Records that consume() wrote carry no request id and therefore
    // never conflict.
    const std::vector<Result> first = connection->runTogether(
        {{"BEGIN", none},
         {"WITH used AS ("
          " UPDATE vouchers SET uses_left = uses_left - $3::bigint"
          " WHERE voucher_no = $1 AND merchant_id = $2::bigint AND uses_left >= $3::bigint"
          " AND (expires_at IS NULL OR expires_at > $4::bigint) AND voided_at IS NULL"
          " RETURNING voucher_no, title, consume_type, uses_left),"
          " recorded AS ("
          " INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, uses_left_after,"
          " merchant_id, request_id)"
          " SELECT $4::bigint, $5, voucher_no, $3::bigint, uses_left, $2::bigint, $6 FROM used"
          " ON CONFLICT (device_id, request_id) WHERE request_id IS NOT NULL DO NOTHING"
          " RETURNING id)"
          " SELECT used.voucher_no, used.title, used.consume_type, used.uses_left, recorded.id"
          " FROM used LEFT JOIN recorded ON true",
          Params()
              .text(number)
              .integer(terminal.merchantId)
              .integer(count)
              .integer(static_cast<std::int64_t>(now))
              .text(terminal.deviceId)
              .text(requestId)}});
    // Results stand in the order of the statements, so index 0 is BEGIN's and index 1 the
    // consumption's.
    const Result &r = first[1];
    // No row means the voucher could not be consumed. A row with a NULL id means uses were taken
    // but the record was a duplicate, which the LEFT JOIN makes visible. ROLLBACK goes first in
    // both cases: it gives back the uses, releases the voucher's row and ends the transaction
    // before the kept answer is read.
    if (r.rows() == 0 || r.isNull(0, 4))
        return keptIn(connection->runTogether({{"ROLLBACK", none}, {kKept, ofTheId}})[1]);
    const Consumption consumption{
        now, terminal.deviceId, r.text(0, 0), r.text(0, 1), r.text(0, 2), count, r.integer(0, 3)};
    // Runs while the transaction is open and the voucher's row is locked, so other consumptions of
    // this voucher wait for it. It should be quick and should not call back into the store, which
    // would need a second connection.
    std::string answer = answerOf(consumption);
    // The record is addressed by the id that the INSERT returned. The answer is handed out only
    // after COMMIT has come back, so what the caller sends is what a repeat will read.
    connection->runTogether({{"UPDATE consumptions SET answer = $2 WHERE id = $1::bigint",
                              Params().integer(r.integer(0, 4)).text(answer)},
                             {"COMMIT", none}});
    return answer;
}

// Three outcomes: nothing when device and hash do not match, the terminal alone when no use was
// taken and no answer is kept, or the terminal with an answer, new or kept.
TerminalStore::CheckedAnswer PostgresVoucherStore::consumeOnceChecked(
    const TerminalRecord &checked, std::string_view number, std::int64_t count, std::time_t now,
    std::string_view requestId, const CheckedAnswerOf &answerOf) {
    // The qualified name picks the base class's implementation; a plain call would come straight
    // back here without end.
    if (count < 1)
        return TerminalStore::consumeOnceChecked(checked, number, count, now, requestId, answerOf);
    // consumeOnce() joined to the terminal's row as consumeCheckedThen() does it: no row when
    // the terminal is not bound with the hash checked, the terminal alone when nothing was
    // consumed, and the record's id when it went in.
    auto connection = pool_.acquire();
    const Params none;
    // Here recorded is joined on its own and not crossed with used, so the result is one row of
    // eleven columns: the terminal in 0 to 5, the voucher's number, title, type and uses left in 6
    // to 9, and the new record's id in 10.
    const std::vector<Result> first = connection->runTogether(
        {{"BEGIN", none},
         {"WITH t AS ("
          " SELECT " TERMINAL_COLUMNS " FROM terminals t"
          " WHERE t.device_id = $4 AND t.password_hash = $5 AND t.password_hash <> ''),"
          " used AS ("
          " UPDATE vouchers v SET uses_left = v.uses_left - $2::bigint FROM t"
          " WHERE v.voucher_no = $1 AND v.merchant_id = t.merchant_id"
          " AND v.uses_left >= $2::bigint"
          " AND (v.expires_at IS NULL OR v.expires_at > $3::bigint) AND v.voided_at IS NULL"
          " RETURNING v.voucher_no, v.title, v.consume_type, v.uses_left, v.merchant_id),"
          " recorded AS ("
          " INSERT INTO consumptions (consumed_at, device_id, voucher_no, count,"
          " uses_left_after, merchant_id, request_id)"
          " SELECT $3::bigint, $4, voucher_no, $2::bigint, uses_left, merchant_id, $6 FROM used"
          " ON CONFLICT (device_id, request_id) WHERE request_id IS NOT NULL DO NOTHING"
          " RETURNING id)"
          " SELECT t.*, u.voucher_no, u.title, u.consume_type, u.uses_left, r.id"
          " FROM t LEFT JOIN used u ON true LEFT JOIN recorded r ON true",
          Params()
              .text(number)
              .integer(count)
              .integer(static_cast<std::int64_t>(now))
              .text(checked.deviceId)
              .text(checked.passwordHash)
              .text(requestId)}});
    const Result &r = first[1];
    // No kept answer is looked up here, so a request whose hash no longer matches does not get
    // one. The transaction changed nothing but still has to be ended before the connection goes
    // back.
    if (r.rows() == 0) {
        connection->runTogether({{"ROLLBACK", none}});
        return {};
    }
    CheckedAnswer outcome{readTerminal(r, 0), std::nullopt};
    // NULL both when the voucher was not consumable and when the id was already recorded. Either
    // way the work is undone, and the kept answer, if there is one, tells the two apart.
    if (r.isNull(0, 10)) {
        // runTogether() returns a temporary vector that is gone after this statement, so the
        // second result is moved out of it.
        const Result kept = std::move(connection->runTogether(
            {{"ROLLBACK", none},
             {"SELECT answer FROM consumptions WHERE device_id = $1 AND request_id = $2",
              Params().text(checked.deviceId).text(requestId)}})[1]);
        if (kept.rows() == 1)
            outcome.answer = kept.text(0, 0);
        return outcome;
    }
    const Consumption consumption{now,   checked.deviceId, r.text(0, 6), r.text(0, 7), r.text(0, 8),
                                  count, r.integer(0, 9)};
    // The answer is made from the terminal's row as the statement read it, not from the record the
    // caller passed in. As in consumeOnce(), the voucher's row stays locked meanwhile.
    std::string answer = answerOf(*outcome.terminal, consumption);
    connection->runTogether({{"UPDATE consumptions SET answer = $2 WHERE id = $1::bigint",
                              Params().integer(r.integer(0, 10)).text(answer)},
                             {"COMMIT", none}});
    outcome.answer = std::move(answer);
    return outcome;
}

// Newest first, from since on inclusive. An empty deviceId means all terminals. Reversed
// consumptions are listed too, with their flag set, unlike in report().
std::vector<Consumption> PostgresVoucherStore::consumptions(std::string_view deviceId,
                                                            std::time_t since, std::size_t limit) {
    // A larger size_t would turn negative in the cast, for example its maximum into -1, and
    // PostgreSQL rejects a negative LIMIT.
    const auto rowLimit = static_cast<std::int64_t>(
        std::min<std::size_t>(limit, static_cast<std::size_t>(INT64_MAX)));
    return pool_.read([&](Connection &c) {
        // Each query has its own statement, so that each uses its own index.
        if (deviceId.empty())
            return readConsumptions(
                c.run("SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, "
                      "c.count, c.uses_left_after, c.id, (c.reversed_at IS NOT NULL)::int FROM "
                      "consumptions c "
                      "JOIN vouchers v ON v.voucher_no = c.voucher_no WHERE c.consumed_at >= $1 "
                      "ORDER BY c.consumed_at DESC, c.id DESC LIMIT $2",
                      Params().integer(static_cast<std::int64_t>(since)).integer(rowLimit)));
        return readConsumptions(c.run(
            "SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, "
            "c.count, c.uses_left_after, c.id, (c.reversed_at IS NOT NULL)::int FROM consumptions "
            "c "
            "JOIN vouchers v ON v.voucher_no = c.voucher_no "
            "WHERE c.device_id = $1 AND c.consumed_at >= $2 "
            "ORDER BY c.consumed_at DESC, c.id DESC LIMIT $3",
            Params().text(deviceId).integer(static_cast<std::int64_t>(since)).integer(rowLimit)));
    });
}

// Pages by key, not by offset, so records added at the top between two calls neither shift nor
// repeat rows. With (100,7), (100,6), (90,5) and a limit of 2, the first page ends at (100,6), and
// passing that key gives (90,5). The id is part of the key because several consumptions can share
// one second.
std::vector<Consumption> PostgresVoucherStore::consumptionsPage(std::string_view deviceId,
                                                                std::time_t since,
                                                                std::optional<ConsumptionKey> after,
                                                                std::size_t limit) {
    const auto rowLimit = static_cast<std::int64_t>(
        std::min<std::size_t>(limit, static_cast<std::size_t>(INT64_MAX)));
    // Without a key the largest possible one stands in, so the first page uses the same statement
    // and its comparison lets the newest rows through.
    const ConsumptionKey below = after.value_or(
        ConsumptionKey{static_cast<std::time_t>(INT64_MAX), static_cast<std::int64_t>(INT64_MAX)});
    // Numbered $1 to $4 alike in both statements. The device comes last, as $5, so that leaving it
    // out does not renumber the others.
    Params params;
    params.integer(static_cast<std::int64_t>(since))
        .integer(static_cast<std::int64_t>(below.at))
        .integer(below.id)
        .integer(rowLimit);
    // Added only for the statement that names $5: PostgreSQL refuses a query given more parameters
    // than it uses.
    if (!deviceId.empty())
        params.text(deviceId);
    return pool_.read([&](Connection &c) {
        // Each page is a query of its own below the previous page's last row.
        if (deviceId.empty())
            return readConsumptions(
                c.run("SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, "
                      "c.count, c.uses_left_after, c.id, (c.reversed_at IS NOT NULL)::int FROM "
                      "consumptions c "
                      "JOIN vouchers v ON v.voucher_no = c.voucher_no "
                      "WHERE c.consumed_at >= $1 AND (c.consumed_at, c.id) < ($2, $3) "
                      "ORDER BY c.consumed_at DESC, c.id DESC LIMIT $4",
                      params));
        return readConsumptions(
            c.run("SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, "
                  "c.count, c.uses_left_after, c.id, (c.reversed_at IS NOT NULL)::int FROM "
                  "consumptions c "
                  "JOIN vouchers v ON v.voucher_no = c.voucher_no "
                  "WHERE c.device_id = $5 AND c.consumed_at >= $1 "
                  "AND (c.consumed_at, c.id) < ($2, $3) "
                  "ORDER BY c.consumed_at DESC, c.id DESC LIMIT $4",
                  params));
    });
}

// Counts one terminal's uses per local day and title, without reversed consumptions. A since that
// falls in the middle of a day gives only the rest of that day.
std::vector<ReportRow> PostgresVoucherStore::report(std::string_view deviceId, std::time_t since) {
    // Days are the server process's local days, as everywhere else in the service: the sums
    // per time and title come from the database, the days from this process's time zone.
    const Result r = pool_.read([&](Connection &c) {
        // Grouping by the exact second merges only simultaneous uses of a title;
        // reportByLocalDay() does the rest and expects the columns as time, title, sum.
        return c.run("SELECT c.consumed_at, v.title, sum(c.count) FROM consumptions c "
                     "JOIN vouchers v ON v.voucher_no = c.voucher_no "
                     "WHERE c.device_id = $1 AND c.consumed_at >= $2 AND c.reversed_at IS NULL "
                     "GROUP BY c.consumed_at, v.title",
                     Params().text(deviceId).integer(static_cast<std::int64_t>(since)));
    });
    return reportByLocalDay(r);
}

// The rows come in no fixed order, so a caller that wants the newest release has to compare the
// versions itself.
std::vector<ClientRelease> PostgresVoucherStore::releases(std::string_view deviceType) {
    return pool_.read([&](Connection &c) {
        const Result r =
            c.run("SELECT version, download_url FROM client_releases WHERE device_type = $1",
                  Params().text(deviceType));
        std::vector<ClientRelease> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.text(i, 0), r.text(i, 1)});
        return rows;
    });
}

// Returns the same id for a name however often it is called. The id is read by a second statement
// because an INSERT that does nothing on conflict would return no row for a merchant that already
// exists.
std::int64_t PostgresVoucherStore::ensureMerchant(std::string_view name) {
    auto c = pool_.acquire();
    // A merchant inserted by another instance at the same moment is waited for, then found.
    c->run("INSERT INTO merchants (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
           Params().text(name));
    return c->run("SELECT id FROM merchants WHERE name = $1", Params().text(name)).integer(0, 0);
}

// Only looks the name up; unlike ensureMerchant() it leaves an unknown merchant uncreated.
std::optional<std::int64_t> PostgresVoucherStore::merchantId(std::string_view name) {
    return pool_.read([&](Connection &c) -> std::optional<std::int64_t> {
        const Result r = c.run("SELECT id FROM merchants WHERE name = $1", Params().text(name));
        if (r.rows() == 0)
            return std::nullopt;
        return r.integer(0, 0);
    });
}

// Binding a known device again replaces all its details, the hash included. From then on
// consumeCheckedThen() and consumeOnceChecked() find no row for a record checked against a
// different old hash. The CASE has no ELSE, so a change of merchant sets last_seen_at to NULL.
void PostgresVoucherStore::bindTerminal(const TerminalRecord &t) {
    auto c = pool_.acquire();
    c->run("INSERT INTO terminals (device_id, merchant_id, device_type, device_name, "
           "support_tel, password_hash) VALUES ($1, $2, $3, $4, $5, $6) "
           "ON CONFLICT (device_id) DO UPDATE SET merchant_id = EXCLUDED.merchant_id, "
           "device_type = EXCLUDED.device_type, device_name = EXCLUDED.device_name, "
           "support_tel = EXCLUDED.support_tel, password_hash = EXCLUDED.password_hash, "
           // A terminal that changes merchant starts unseen: its last request was the other's.
           "last_seen_at = CASE WHEN terminals.merchant_id = EXCLUDED.merchant_id "
           "THEN terminals.last_seen_at END",
           Params()
               .text(t.deviceId)
               .integer(t.merchantId)
               .text(t.deviceType)
               .text(t.deviceName)
               .text(t.supportTel)
               .text(t.passwordHash));
}

// False means the number is already taken, and the existing voucher is left as it was. A voidedAt
// in v is not stored; voiding goes through voidVoucher().
bool PostgresVoucherStore::addVoucher(const VoucherRecord &v) {
    auto c = pool_.acquire();
    const Result r = c->run(
        "INSERT INTO vouchers (voucher_no, merchant_id, title, remark, consume_type, uses_left, "
        "default_consume_number, expires_at, batch_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
        "$9) ON CONFLICT (voucher_no) DO NOTHING",
        Params()
            .text(v.number)
            .integer(v.merchantId)
            .text(v.title)
            .text(v.remark)
            .text(v.consumeType)
            .integer(v.usesLeft)
            .integer(v.defaultConsumeNumber)
            .optionalInteger(v.expiresAt ? std::optional<std::int64_t>(*v.expiresAt) : std::nullopt)
            .optionalInteger(v.batchId));
    // An INSERT that gave way to a conflict affects 0 rows.
    return r.affected() == 1;
}

// Returns all of the merchant's vouchers in order of issue, voided and expired ones included and
// with no limit; searchVouchers() is the paged way.
std::vector<VoucherRecord> PostgresVoucherStore::vouchersOf(std::int64_t merchant) {
    return pool_.read([&](Connection &c) {
        const Result r = c.run("SELECT " PG_VOUCHER_COLUMNS
                               " FROM vouchers v WHERE v.merchant_id = $1 ORDER BY v.issued",
                               Params().integer(merchant));
        std::vector<VoucherRecord> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readVoucher(r, i));
        return rows;
    });
}

// Publishing the same version for a device type again replaces its URL and time instead of adding
// a second row.
void PostgresVoucherStore::publishRelease(std::string_view deviceType, const ClientRelease &release,
                                          std::time_t now) {
    auto c = pool_.acquire();
    c->run("INSERT INTO client_releases (device_type, version, download_url, published_at) "
           "VALUES ($1, $2, $3, $4) ON CONFLICT (device_type, version) "
           "DO UPDATE SET download_url = EXCLUDED.download_url, "
           "published_at = EXCLUDED.published_at",
           Params()
               .text(deviceType)
               .text(release.version)
               .text(release.downloadUrl)
               .integer(static_cast<std::int64_t>(now)));
}

// False for an unknown number and for a voucher already voided, whose first voiding time is kept.
// The uses left are not touched; the consuming statements refuse the voucher by its voided_at.
bool PostgresVoucherStore::voidVoucher(std::string_view number, std::time_t now) {
    auto c = pool_.acquire();
    return c->run("UPDATE vouchers SET voided_at = $2 WHERE voucher_no = $1 AND voided_at IS NULL",
                  Params().text(number).integer(static_cast<std::int64_t>(now)))
               .affected() == 1;
}

// Undoes voidVoucher() and is false when there was nothing to undo. The voucher comes back with
// the uses it had, but an expiry that has passed still holds.
bool PostgresVoucherStore::restoreVoucher(std::string_view number) {
    auto c = pool_.acquire();
    return c->run("UPDATE vouchers SET voided_at = NULL WHERE voucher_no = $1 AND "
                  "voided_at IS NOT NULL",
                  Params().text(number))
               .affected() == 1;
}

// With 3 uses left and a consumption of 2, the voucher returns to 5. A second call finds
// reversed_at set, so r is empty, nothing is added and the result is false. The request id and
// kept answer stay on the record, so a late repeat of that request gets the old answer and does
// not consume again.
bool PostgresVoucherStore::reverseConsumption(std::int64_t id, const Reversal &reversal) {
    auto c = pool_.acquire();
    // One statement, one transaction; the uses are added to the voucher's newest version, so
    // a consumption committed meanwhile is not undone.
    return c->run("WITH r AS (UPDATE consumptions SET reversed_at = $2::bigint, "
                  "reversed_by = $3, reversal_reason = $4 WHERE id = $1::bigint AND "
                  "reversed_at IS NULL RETURNING voucher_no, count) "
                  "UPDATE vouchers v SET uses_left = v.uses_left + r.count FROM r "
                  "WHERE v.voucher_no = r.voucher_no RETURNING 1",
                  Params()
                      .integer(id)
                      .integer(static_cast<std::int64_t>(reversal.at))
                      .text(reversal.by)
                      .text(reversal.reason))
               .rows() == 1;
}

// The text chooses the search: 12 finds the number 1203 but not 4512, while 12a is looked for
// anywhere in the titles. Voided and expired vouchers are included.
std::vector<VoucherRecord> PostgresVoucherStore::searchVouchers(std::int64_t merchantId,
                                                                std::string_view text,
                                                                std::size_t offset,
                                                                std::size_t limit) {
    // An empty text does not count as digits and therefore takes the title search.
    const bool digits =
        !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    return pool_.read([&](Connection &c) {
        // Both statements number their parameters alike, so one set serves either. Ordering by the
        // voucher's number, which is unique, keeps pages from overlapping as long as no vouchers
        // are added between calls.
        const Params p = Params()
                             .integer(merchantId)
                             .text(text)
                             .integer(static_cast<std::int64_t>(limit))
                             .integer(static_cast<std::int64_t>(offset));
        // Digits are a number's first digits (LIKE's wildcards are no digits); anything else
        // is looked for in the titles.
        const Result r =
            digits ? c.run("SELECT " PG_VOUCHER_COLUMNS " FROM vouchers v WHERE v.merchant_id = $1 "
                           "AND v.voucher_no LIKE $2 || '%' ORDER BY v.voucher_no COLLATE \"C\" "
                           "LIMIT $3 OFFSET $4",
                           p)
                   : c.run("SELECT " PG_VOUCHER_COLUMNS " FROM vouchers v WHERE v.merchant_id = $1 "
                           "AND strpos(v.title, $2) > 0 ORDER BY v.voucher_no COLLATE \"C\" "
                           "LIMIT $3 OFFSET $4",
                           p);
        std::vector<VoucherRecord> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readVoucher(r, i));
        return rows;
    });
}

// The C collation sorts by bytes, so the order does not depend on the database's locale.
std::vector<Merchant> PostgresVoucherStore::merchants() {
    return pool_.read([&](Connection &c) {
        const Result r = c.run("SELECT id, name FROM merchants ORDER BY name COLLATE \"C\"");
        std::vector<Merchant> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.integer(i, 0), r.text(i, 1)});
        return rows;
    });
}

// Grouped by merchant, then by device. The records carry the password hashes, so a caller that
// shows them has to leave that field out.
std::vector<TerminalRecord> PostgresVoucherStore::terminals() {
    return pool_.read([&](Connection &c) {
        const Result r = c.run("SELECT " TERMINAL_COLUMNS
                               " FROM terminals t ORDER BY t.merchant_id, t.device_id");
        std::vector<TerminalRecord> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(readTerminal(r, i));
        return rows;
    });
}

// Empty means the key was never set, which a caller can tell from a value stored as an empty text.
std::optional<std::string> PostgresVoucherStore::setting(std::string_view key) {
    return pool_.read([&](Connection &c) -> std::optional<std::string> {
        const Result r = c.run("SELECT value FROM settings WHERE key = $1", Params().text(key));
        if (r.rows() == 0)
            return std::nullopt;
        return r.text(0, 0);
    });
}

// Inserts or overwrites in one statement, so two writers of a new key do not fail on each other;
// the later one's value stays.
void PostgresVoucherStore::setSetting(std::string_view key, std::string_view value) {
    auto c = pool_.acquire();
    c->run("INSERT INTO settings (key, value) VALUES ($1, $2) "
           "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
           Params().text(key).text(value));
}

} // namespace vserver
