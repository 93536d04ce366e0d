#pragma once

#include "server/store/shop_records.h"
#include "server/store/store_error.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver {

struct TerminalRecord {
    std::string deviceId;
    std::int64_t merchantId = 0;
    std::string deviceType;
    std::string deviceName;
    std::string supportTel;
    std::string passwordHash;
};

struct VoucherRecord {
    std::string number;
    std::int64_t merchantId = 0;
    std::string title;
    std::string remark;
    std::string consumeType;
    std::int64_t usesLeft = 0;
    std::int64_t defaultConsumeNumber = 1;
    std::optional<std::time_t> expiresAt;
    // A voided voucher is still looked up, but never consumed again.
    std::optional<std::time_t> voidedAt = std::nullopt;
    // The batch the platform issued it in; nothing for vouchers issued otherwise.
    std::optional<std::int64_t> batchId = std::nullopt;
};

struct Consumption {
    std::time_t at = 0;
    std::string deviceId;
    std::string voucherNo;
    std::string title;
    std::string consumeType;
    std::int64_t count = 0;
    std::int64_t usesLeftAfter = 0;
    std::int64_t id = 0; // the store's order of consumptions of one second
};

// Where a page of consumptions ended: the next page starts below it.
struct ConsumptionKey {
    std::time_t at = 0;
    std::int64_t id = 0;
};

// A page of consumptions: those of one merchant (or of every merchant), optionally of one
// terminal, in [from, to), newest first, strictly older than the cursor when one is given.
struct ConsumptionQuery {
    std::optional<std::int64_t> merchantId;
    std::string deviceId;  // empty: every terminal
    std::string voucherNo; // empty: every voucher
    std::time_t from = 0;
    std::time_t to = 0;
    std::optional<ConsumptionKey> before; // the cursor: the last row already shown
    std::size_t limit = 50;
};

struct ConsumptionRow {
    std::int64_t id = 0;
    std::time_t at = 0;
    std::string deviceId;
    std::string deviceName;
    std::string voucherNo;
    std::string title;
    std::string consumeType;
    std::int64_t count = 0;
    std::int64_t usesLeftAfter = 0;
};

struct ConsumptionTotals {
    std::int64_t rows = 0;
    std::int64_t uses = 0;
};

struct Merchant {
    std::int64_t id = 0;
    std::string name;
};

struct TerminalSummary {
    TerminalRecord terminal;
    std::optional<std::time_t> lastSeenAt;
    std::int64_t consumptionsToday = 0;
};

struct ReportRow {
    std::string day; // "YYYY-MM-DD", local time
    std::string title;
    std::int64_t count = 0;
};

struct ClientRelease {
    std::string version;
    std::string downloadUrl;
};

// The service's data, behind one interface so that the server runs on SQLite or on
// PostgreSQL alike (see store_factory.h). Every method is safe to call from many threads at
// once and throws StoreError when the database fails.
class VoucherStore {
public:
    VoucherStore() = default;
    virtual ~VoucherStore() = default;
    VoucherStore(const VoucherStore &) = delete;
    VoucherStore &operator=(const VoucherStore &) = delete;

    virtual std::optional<TerminalRecord> findTerminal(std::string_view deviceId) = 0;
    virtual std::optional<VoucherRecord> findVoucher(std::string_view number) = 0;
    // Both in one read, for a lookup that needs the terminal and the voucher together.
    virtual std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number) = 0;

    // Lowers the uses of a voucher of this merchant and records the consumption, in one
    // transaction. Nothing (and no change) unless the voucher belongs to the merchant,
    // has not expired at `now` and has at least `count` uses left. Returns once the
    // consumption is durable.
    virtual std::optional<Consumption> consume(const TerminalRecord &terminal,
                                               std::string_view number, std::int64_t count,
                                               std::time_t now) = 0;

    // Consumptions at or after `since`, newest first; with an empty device id, every
    // terminal's.
    virtual std::vector<Consumption> consumptions(std::string_view deviceId, std::time_t since,
                                                  std::size_t limit) = 0;
    // The same rows a page at a time: at most `limit`, newest first, starting below `after`
    // (from the top without it). Each page is a short read of its own, so a long answer
    // holds neither a connection nor a snapshot while it is sent.
    virtual std::vector<Consumption> consumptionsPage(std::string_view deviceId, std::time_t since,
                                                      std::optional<ConsumptionKey> after,
                                                      std::size_t limit) = 0;
    // One row per local day and title, newest day first.
    virtual std::vector<ReportRow> report(std::string_view deviceId, std::time_t since) = 0;

    virtual std::vector<ClientRelease> releases(std::string_view deviceType) = 0;

    // Operator side.
    virtual std::int64_t ensureMerchant(std::string_view name) = 0;
    virtual std::optional<std::int64_t> merchantId(std::string_view name) = 0;
    // Binds a new terminal or rebinds an existing one (new name, telephone, password).
    virtual void bindTerminal(const TerminalRecord &terminal) = 0;
    // False when the number is taken.
    virtual bool addVoucher(const VoucherRecord &voucher) = 0;
    virtual std::vector<VoucherRecord> vouchersOf(std::int64_t merchantId) = 0;
    // Voids a voucher at `now`; false when there is no such voucher or it is void already.
    virtual bool voidVoucher(std::string_view number, std::time_t now) = 0;
    // Every merchant by name, and every terminal by merchant and number.
    virtual std::vector<Merchant> merchants() = 0;
    virtual std::vector<TerminalRecord> terminals() = 0;
    // Settings the server and the operator commands share, such as "time_zone".
    virtual std::optional<std::string> setting(std::string_view key) = 0;
    virtual void setSetting(std::string_view key, std::string_view value) = 0;
    virtual void publishRelease(std::string_view deviceType, const ClientRelease &release,
                                std::time_t now) = 0;

    // The management platform: operators, their sessions and login failures.
    // Nothing when the login is taken.
    virtual std::optional<std::int64_t> addOperator(const OperatorRecord &op) = 0;
    virtual std::optional<OperatorRecord> findOperator(std::string_view login) = 0;
    virtual std::optional<OperatorRecord> findOperatorById(std::int64_t id) = 0;
    virtual std::vector<OperatorRecord> operators() = 0;
    virtual void setOperatorPassword(std::int64_t id, const std::string &passwordHash) = 0;
    virtual void addSession(const SessionRecord &session) = 0;
    virtual std::optional<SessionRecord> findSession(std::string_view idDigest) = 0;
    virtual void touchSession(std::string_view idDigest, std::time_t at) = 0;
    virtual void setSessionMerchant(std::string_view idDigest,
                                    std::optional<std::int64_t> merchantId) = 0;
    virtual void removeSession(std::string_view idDigest) = 0;
    // Removes sessions made before `createdBefore` or last seen before `seenBefore`.
    virtual void removeExpiredSessions(std::time_t createdBefore, std::time_t seenBefore) = 0;
    // Counts one more failure for the key, starting again from one when the last one was
    // before `forgetBefore`; returns the count now.
    virtual LoginFailures recordLoginFailure(std::string_view key, std::time_t now,
                                             std::time_t forgetBefore) = 0;
    virtual LoginFailures loginFailures(std::string_view key) = 0;
    virtual void clearLoginFailures(std::string_view key) = 0;

    // The audit trail, newest first, below `beforeId` when given.
    virtual void addAudit(const AuditEntry &entry) = 0;
    virtual std::vector<AuditEntry> auditEntries(std::optional<std::int64_t> beforeId,
                                                 std::size_t limit) = 0;

    virtual std::optional<std::string> merchantName(std::int64_t id) = 0;
    // The merchant's bound terminals with the consumptions since `todayStart`.
    virtual std::vector<TerminalSummary> terminalSummaries(std::int64_t merchantId,
                                                           std::time_t todayStart) = 0;
    // An unbound terminal keeps its row, for its consumptions, without a password hash: it
    // logs in no more and may be bound again. False when it was not bound.
    virtual bool unbindTerminal(std::string_view deviceId) = 0;
    // When terminals last sent a request.
    virtual void
    noteTerminalsSeen(const std::vector<std::pair<std::string, std::time_t>> &seen) = 0;

    virtual std::int64_t addBatch(const VoucherBatch &batch) = 0;
    virtual std::vector<VoucherBatch> batchesOf(std::int64_t merchantId) = 0;
    virtual std::optional<VoucherBatch> findBatch(std::int64_t id) = 0;
    virtual std::vector<VoucherRecord> vouchersOfBatch(std::int64_t batchId) = 0;

    // Consumptions as a query asks, newest first, with the terminal's name.
    virtual std::vector<ConsumptionRow> consumptionPage(const ConsumptionQuery &query) = 0;
    // Every row of the query, not only one page.
    virtual ConsumptionTotals consumptionTotals(const ConsumptionQuery &query) = 0;
    // One row per local day and title, newest day first.
    virtual std::vector<ReportRow> merchantReport(const ConsumptionQuery &query) = 0;

    virtual std::vector<ReleaseRecord> allReleases() = 0;
    // False when there is no such release.
    virtual bool withdrawRelease(std::string_view deviceType, std::string_view version) = 0;
};

} // namespace vserver
