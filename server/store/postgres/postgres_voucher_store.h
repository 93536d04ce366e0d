/*
 * Puts the whole VoucherStore interface on PostgreSQL: terminals redeeming vouchers, operator
 * commands and the management platform all go through one class. The constructor brings the schema
 * up to date before any other call can run; after that a method answers with plain records or
 * optionals, so callers handle no connection or result themselves. Callers pass the current time
 * in where a method needs it. The column macro and the two free functions at the end keep row
 * reading the same across the queries that use them.
 */
#pragma once

#include "server/store/postgres/pg_pool.h"
#include "server/store/voucher_store.h"

#include <string>

namespace vserver {

// The service's data on a PostgreSQL server, shared by any number of server instances. Each
// call takes a connection from this instance's bounded pool. A consumption is one statement
// (a conditional update of the uses left and the record's insert) committed durably before it
// returns, so instances never need to coordinate among themselves.
class PostgresVoucherStore final : public VoucherStore {
public:
    // The bound is per instance, so the database server must allow for the sum: three instances at
    // the default can hold 48 connections.
    static constexpr int kDefaultConnections = 16;

    // Connects (throwing StoreError when the server cannot be reached) and creates or migrates
    // the schema.
    explicit PostgresVoucherStore(std::string location, int connections = kDefaultConnections);
    ~PostgresVoucherStore() override;

    std::optional<TerminalRecord> findTerminal(std::string_view deviceId) override;
    std::optional<VoucherRecord> findVoucher(std::string_view number) override;
    // The two optionals are independent, so a caller can tell an unknown terminal from an unknown
    // voucher.
    std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number) override;

    // The uses left are tested and lowered together, so two instances cannot both spend the same
    // ones: with 3 left and two calls for 2, one leaves 1 and the other finds too few and records
    // nothing.
    std::optional<Consumption> consume(const TerminalRecord &terminal, std::string_view number,
                                       std::int64_t count, std::time_t now) override;
    // The request id is what makes a repeat recognisable: a terminal that got no reply can send
    // the same id again without consuming twice. The string is the answer, built by `answerOf`.
    std::optional<std::string> consumeOnce(const TerminalRecord &terminal, std::string_view number,
                                           std::int64_t count, std::time_t now,
                                           std::string_view requestId,
                                           const AnswerOf &answerOf) override;
    // The terminal's binding is checked in the consumption's own statement.
    CheckedAnswer consumeOnceChecked(const TerminalRecord &checked, std::string_view number,
                                     std::int64_t count, std::time_t now,
                                     std::string_view requestId,
                                     const CheckedAnswerOf &answerOf) override;
    // One statement: the terminal's binding is checked in the consumption's own transaction.
    void consumeCheckedThen(const TerminalRecord &checked, std::string_view number,
                            std::int64_t count, std::time_t now, CheckedConsumeDone done) override;

    std::vector<Consumption> consumptions(std::string_view deviceId, std::time_t since,
                                          std::size_t limit) override;
    // Continues from a row's key instead of a row count, so consumptions recorded between two
    // calls do not shift the next page. An empty `after` asks for the first page.
    std::vector<Consumption> consumptionsPage(std::string_view deviceId, std::time_t since,
                                              std::optional<ConsumptionKey> after,
                                              std::size_t limit) override;
    // Days follow the time zone of the calling process, so instances sharing a database need the
    // same zone for their reports to agree.
    std::vector<ReportRow> report(std::string_view deviceId, std::time_t since) override;

    std::vector<ClientRelease> releases(std::string_view deviceType) override;

    // Yields an id for whatever name it is given, where merchantId can answer with none.
    std::int64_t ensureMerchant(std::string_view name) override;
    std::optional<std::int64_t> merchantId(std::string_view name) override;
    void bindTerminal(const TerminalRecord &terminal) override;
    bool addVoucher(const VoucherRecord &voucher) override;
    std::vector<VoucherRecord> vouchersOf(std::int64_t merchantId) override;
    // Voiding is kept as a time, the voided_at column, hence `now` here and no time in
    // restoreVoucher, which clears the mark.
    bool voidVoucher(std::string_view number, std::time_t now) override;
    bool restoreVoucher(std::string_view number) override;
    // Taking a consumption back returns its uses to the voucher, so it may count only once for an
    // id: 2 uses given back twice would add 4.
    bool reverseConsumption(std::int64_t id, const Reversal &reversal) override;
    std::optional<ConsumptionRow> findConsumption(std::int64_t id) override;
    std::vector<Merchant> merchants() override;
    std::vector<TerminalRecord> terminals() override;
    std::optional<std::string> setting(std::string_view key) override;
    void setSetting(std::string_view key, std::string_view value) override;
    void publishRelease(std::string_view deviceType, const ClientRelease &release,
                        std::time_t now) override;

    // The management platform's data (postgres_shop_store.cpp).
    std::optional<std::int64_t> addOperator(const OperatorRecord &op) override;
    std::optional<OperatorRecord> findOperator(std::string_view login) override;
    // A session carries just the operator's id, so this lookup leads from findSession to the
    // operator's role and merchant.
    std::optional<OperatorRecord> findOperatorById(std::int64_t id) override;
    std::vector<OperatorRecord> operators() override;
    void setOperatorPassword(std::int64_t id, const std::string &passwordHash) override;
    void setOperatorDisabled(std::int64_t id, bool disabled) override;
    // Sessions are keyed by the cookie's digest, so ending all those of one operator goes by
    // operator id; removeSession ends a single one.
    void removeSessionsOf(std::int64_t operatorId) override;
    void rememberLoginAddress(std::int64_t operatorId, std::string_view address,
                              std::time_t at) override;
    bool knowsLoginAddress(std::int64_t operatorId, std::string_view address) override;
    // Session digest and nonce together name one form, here and in the form calls below. The claim
    // lies in the shared database, so it also counts when the same form is sent again to another
    // instance.
    bool claimFormToken(std::string_view sessionDigest, std::string_view nonce,
                        std::time_t at) override;
    void releaseFormToken(std::string_view sessionDigest, std::string_view nonce) override;
    void setFormResult(std::string_view sessionDigest, std::string_view nonce,
                       const FormResult &result) override;
    std::optional<FormResult> formResult(std::string_view sessionDigest,
                                         std::string_view nonce) override;
    void forgetFormSecret(std::string_view sessionDigest, std::string_view nonce) override;
    // Pages go back by id: after a page whose oldest entry is 41, pass 41 to get the entries
    // before it. Entries without a merchant belong to no merchant's list and are reached through
    // auditEntries.
    std::vector<AuditEntry> merchantAuditEntries(std::int64_t merchantId,
                                                 std::optional<std::int64_t> beforeId,
                                                 std::size_t limit) override;
    void addSession(const SessionRecord &session) override;
    // The caller digests the cookie's value first, in the same way as when the session was added,
    // or nothing matches.
    std::optional<SessionRecord> findSession(std::string_view idDigest) override;
    void touchSession(std::string_view idDigest, std::time_t at) override;
    void setSessionMerchant(std::string_view idDigest,
                            std::optional<std::int64_t> merchantId) override;
    void removeSession(std::string_view idDigest) override;
    // Two cutoffs, since a session can run out by age or by idleness. touchSession moves only the
    // last-seen time, so a session in constant use still reaches its age limit.
    void removeExpiredSessions(std::time_t createdBefore, std::time_t seenBefore) override;
    // `forgetBefore` ends an old series: with 1000, a key whose last failure was at 900 starts
    // again at 1. The updated count comes back from the same call, sparing a second read that
    // could race.
    LoginFailures recordLoginFailure(std::string_view key, std::time_t now,
                                     std::time_t forgetBefore) override;
    LoginFailures loginFailures(std::string_view key) override;
    void clearLoginFailures(std::string_view key) override;
    void addAudit(const AuditEntry &entry) override;
    std::vector<AuditEntry> auditEntries(std::optional<std::int64_t> beforeId,
                                         std::size_t limit) override;
    std::optional<std::string> merchantName(std::int64_t id) override;
    // The caller supplies the start of today because days are local to the process; periodStartOf
    // gives that midnight.
    std::vector<TerminalSummary> terminalSummaries(std::int64_t merchantId,
                                                   std::time_t todayStart) override;
    bool unbindTerminal(std::string_view deviceId) override;
    void noteTerminalsSeen(const std::vector<std::pair<std::string, std::time_t>> &seen) override;
    bool isLoginAddress(std::string_view deviceId, std::string_view address) override;
    void noteLoginAddress(std::string_view deviceId, std::string_view address,
                          std::time_t now) override;
    // Replaces the hash only while `oldHash` is still the stored one, so a password changed in the
    // meantime is not overwritten.
    bool renewPasswordHash(std::string_view deviceId, std::string_view oldHash,
                           std::string_view newHash) override;
    // Vouchers refer to their batch by the id returned here, so the batch is added before its
    // vouchers.
    std::int64_t addBatch(const VoucherBatch &batch) override;
    std::vector<VoucherBatch> batchesOf(std::int64_t merchantId) override;
    std::optional<VoucherBatch> findBatch(std::int64_t id) override;
    std::vector<VoucherRecord> vouchersOfBatch(std::int64_t batchId) override;
    std::vector<ConsumptionRow> consumptionPage(const ConsumptionQuery &query) override;
    ConsumptionTotals consumptionTotals(const ConsumptionQuery &query) override;
    std::vector<ReportRow> merchantReport(const ConsumptionQuery &query) override;
    std::vector<GroupedReportRow> groupedReport(const ReportQuery &query) override;
    // Asks about past consumptions, not the present binding: a terminal since moved to another
    // shop still belongs to this merchant's history.
    bool terminalInHistory(std::int64_t merchantId, std::string_view deviceId) override;
    // Pages by offset, so offset 40 with limit 20 is the third page; vouchers added between calls
    // can shift the rows.
    std::vector<VoucherRecord> searchVouchers(std::int64_t merchantId, std::string_view text,
                                              std::size_t offset, std::size_t limit) override;
    // `now` decides which vouchers are still valid, and the uses left are counted over those
    // alone.
    std::vector<BatchSummary> batchSummaries(std::int64_t merchantId, std::time_t now) override;
    std::optional<BatchSummary> batchSummary(std::int64_t batchId, std::time_t now) override;
    std::vector<ReleaseRecord> allReleases() override;
    bool withdrawRelease(std::string_view deviceType, std::string_view version) override;

private:
    // The only state held in the object; everything else is in the database.
    pg::ConnectionPool pool_;
};

// The voucher's columns from `first` on, in the order every query selects them.
#define PG_VOUCHER_COLUMNS                                                                         \
    "v.voucher_no, v.merchant_id, v.title, v.remark, v.consume_type, v.uses_left, "                \
    "v.default_consume_number, v.expires_at, v.voided_at, v.batch_id"
// The macro lists ten columns, so the default reads 0 to 9, and a query with three columns before
// them passes 3. Queries must alias the voucher table as v. A change to the macro's order or
// length needs the same change in the reader and in any column read after it.
VoucherRecord readVoucher(const pg::Result &r, int row, int first = 0);

// Report rows, newest day first, from rows of (time, title, summed count): the days are this
// process's local days, as everywhere else in the service.
std::vector<ReportRow> reportByLocalDay(const pg::Result &sums);

} // namespace vserver
