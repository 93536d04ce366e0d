/*
 * Keeps vouchers, terminals and the management platform's records in SQLite, for callers on many
 * threads, and runs two threads of its own beside them. Lookups hand back records by value, so a
 * result stays usable after its call but does not follow later changes. A consumption becomes a
 * PendingConsumption in a queue guarded by queueLock_; the committer thread takes what has
 * gathered as one Batch and commits it. The checkpointer thread has a lock, a condition and a flag
 * separate from the queue's, so asking for a checkpoint does not involve the queue.
 */
#pragma once

#include "server/store/voucher_store.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vserver {

// Only declared here, so the destructor of the store has to be defined where this type is
// complete: the unique_ptr to it cannot delete an incomplete type.
class SqliteConnectionPool;

// The service's data in one SQLite file. Each call takes a connection of its own from a
// pool; writes are serialised by one write lock.
class SqliteVoucherStore final : public VoucherStore {
public:
    enum class Open { createIfMissing, existingOnly };

    // Opens (and creates or migrates) the database file.
    explicit SqliteVoucherStore(std::string path, Open mode = Open::createIfMissing);
    // Both threads must have ended and been joined before the members go, because destroying a
    // joinable std::thread terminates the process.
    ~SqliteVoucherStore() override;

    // The record is a snapshot: a rebinding or a new password stored after the read does not show
    // in it. That is why the checked consumptions of TerminalStore compare the password hash again
    // instead of relying on an earlier record.
    std::optional<TerminalRecord> findTerminal(std::string_view deviceId) override;
    std::optional<VoucherRecord> findVoucher(std::string_view number) override;
    std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number) override;

    // Consumptions arriving together share one synchronous commit.
    void consumeThen(const TerminalRecord &terminal, std::string_view number, std::int64_t count,
                     std::time_t now, ConsumeDone done) override;
    // With 5 uses left, a count of 2 gives a Consumption whose usesLeftAfter is 3, while a count
    // of 6 gives nothing and leaves the 5 untouched. A refusal is thus an empty result, and a
    // StoreError means the database failed.
    std::optional<Consumption> consume(const TerminalRecord &terminal, std::string_view number,
                                       std::int64_t count, std::time_t now) override;
    std::optional<std::string> consumeOnce(const TerminalRecord &terminal, std::string_view number,
                                           std::int64_t count, std::time_t now,
                                           std::string_view requestId,
                                           const AnswerOf &answerOf) override;

    std::vector<Consumption> consumptions(std::string_view deviceId, std::time_t since,
                                          std::size_t limit) override;
    // The cursor needs the id as well as the time, since several consumptions can fall in one
    // second. With rows (100, 7), (100, 6) and (99, 5) and a limit of 1, the first page ends at
    // (100, 7) and the next starts at (100, 6); a cursor of the time alone would skip or repeat
    // that row.
    std::vector<Consumption> consumptionsPage(std::string_view deviceId, std::time_t since,
                                              std::optional<ConsumptionKey> after,
                                              std::size_t limit) override;
    std::vector<ReportRow> report(std::string_view deviceId, std::time_t since) override;

    std::vector<ClientRelease> releases(std::string_view deviceType) override;

    std::int64_t ensureMerchant(std::string_view name) override;
    std::optional<std::int64_t> merchantId(std::string_view name) override;
    void bindTerminal(const TerminalRecord &terminal) override;
    bool addVoucher(const VoucherRecord &voucher) override;
    std::vector<VoucherRecord> vouchersOf(std::int64_t merchantId) override;
    bool voidVoucher(std::string_view number, std::time_t now) override;
    bool restoreVoucher(std::string_view number) override;
    bool reverseConsumption(std::int64_t id, const Reversal &reversal) override;
    std::optional<ConsumptionRow> findConsumption(std::int64_t id) override;
    std::vector<Merchant> merchants() override;
    std::vector<TerminalRecord> terminals() override;
    std::optional<std::string> setting(std::string_view key) override;
    void setSetting(std::string_view key, std::string_view value) override;
    void publishRelease(std::string_view deviceType, const ClientRelease &release,
                        std::time_t now) override;

    // The WAL is checkpointed by a thread of the store once it holds this many frames, beside
    // the commits. Commits that never pause keep such a checkpoint from ever finishing (the
    // WAL starts over only once all of it is copied): past kExclusiveCheckpointFrames the
    // checkpoint holds the commits back for its duration, which bounds the WAL.
    static constexpr int kCheckpointFrames = 1000;
    // Has to stay above kCheckpointFrames, or no checkpoint would get the chance to run beside the
    // commits first. At 1200 frames one is due and commits go on; at 2500 it holds them back. With
    // pages of 4096 bytes, 2000 frames are about 8 MB.
    static constexpr int kExclusiveCheckpointFrames = 2000;

    // The management platform's data (sqlite_shop_store.cpp).
    std::optional<std::int64_t> addOperator(const OperatorRecord &op) override;
    std::optional<OperatorRecord> findOperator(std::string_view login) override;
    std::optional<OperatorRecord> findOperatorById(std::int64_t id) override;
    std::vector<OperatorRecord> operators() override;
    void setOperatorPassword(std::int64_t id, const std::string &passwordHash) override;
    void setOperatorDisabled(std::int64_t id, bool disabled) override;
    void removeSessionsOf(std::int64_t operatorId) override;
    void rememberLoginAddress(std::int64_t operatorId, std::string_view address,
                              std::time_t at) override;
    bool knowsLoginAddress(std::int64_t operatorId, std::string_view address) override;
    bool claimFormToken(std::string_view sessionDigest, std::string_view nonce,
                        std::time_t at) override;
    void releaseFormToken(std::string_view sessionDigest, std::string_view nonce) override;
    void setFormResult(std::string_view sessionDigest, std::string_view nonce,
                       const FormResult &result) override;
    std::optional<FormResult> formResult(std::string_view sessionDigest,
                                         std::string_view nonce) override;
    void forgetFormSecret(std::string_view sessionDigest, std::string_view nonce) override;
    std::vector<AuditEntry> merchantAuditEntries(std::int64_t merchantId,
                                                 std::optional<std::int64_t> beforeId,
                                                 std::size_t limit) override;
    void addSession(const SessionRecord &session) override;
    std::optional<SessionRecord> findSession(std::string_view idDigest) override;
    void touchSession(std::string_view idDigest, std::time_t at) override;
    void setSessionMerchant(std::string_view idDigest,
                            std::optional<std::int64_t> merchantId) override;
    void removeSession(std::string_view idDigest) override;
    void removeExpiredSessions(std::time_t createdBefore, std::time_t seenBefore) override;
    LoginFailures recordLoginFailure(std::string_view key, std::time_t now,
                                     std::time_t forgetBefore) override;
    LoginFailures loginFailures(std::string_view key) override;
    void clearLoginFailures(std::string_view key) override;
    void addAudit(const AuditEntry &entry) override;
    std::vector<AuditEntry> auditEntries(std::optional<std::int64_t> beforeId,
                                         std::size_t limit) override;
    std::optional<std::string> merchantName(std::int64_t id) override;
    std::vector<TerminalSummary> terminalSummaries(std::int64_t merchantId,
                                                   std::time_t todayStart) override;
    bool unbindTerminal(std::string_view deviceId) override;
    void noteTerminalsSeen(const std::vector<std::pair<std::string, std::time_t>> &seen) override;
    bool isLoginAddress(std::string_view deviceId, std::string_view address) override;
    void noteLoginAddress(std::string_view deviceId, std::string_view address,
                          std::time_t now) override;
    // Acts as a compare-and-replace: when two threads renew from the same old hash, the first gets
    // true and the second false, because the stored hash has changed by then.
    bool renewPasswordHash(std::string_view deviceId, std::string_view oldHash,
                           std::string_view newHash) override;
    std::int64_t addBatch(const VoucherBatch &batch) override;
    std::vector<VoucherBatch> batchesOf(std::int64_t merchantId) override;
    std::optional<VoucherBatch> findBatch(std::int64_t id) override;
    std::vector<VoucherRecord> vouchersOfBatch(std::int64_t batchId) override;
    // The range includes `from` and excludes `to`, so with one day's `to` as the next day's
    // `from`, a consumption at exactly midnight is listed once.
    std::vector<ConsumptionRow> consumptionPage(const ConsumptionQuery &query) override;
    // Consumptions of 3 and 2 uses with the second reversed give 2 rows but only 3 uses.
    ConsumptionTotals consumptionTotals(const ConsumptionQuery &query) override;
    std::vector<ReportRow> merchantReport(const ConsumptionQuery &query) override;
    // Grouped by week, a consumption on a Wednesday counts under the date of the Monday two days
    // earlier.
    std::vector<GroupedReportRow> groupedReport(const ReportQuery &query) override;
    bool terminalInHistory(std::int64_t merchantId, std::string_view deviceId) override;
    std::vector<VoucherRecord> searchVouchers(std::int64_t merchantId, std::string_view text,
                                              std::size_t offset, std::size_t limit) override;
    std::vector<BatchSummary> batchSummaries(std::int64_t merchantId, std::time_t now) override;
    std::optional<BatchSummary> batchSummary(std::int64_t batchId, std::time_t now) override;
    std::vector<ReleaseRecord> allReleases() override;
    bool withdrawRelease(std::string_view deviceType, std::string_view version) override;

private:
    // Held through unique_ptr, so an entry keeps its address while the queue grows or is handed
    // over as a batch.
    struct PendingConsumption;
    using Batch = std::vector<std::unique_ptr<PendingConsumption>>;
    // Takes ownership: the caller must not use the entry afterwards, since another thread may
    // already be finishing it.
    void enqueue(std::unique_ptr<PendingConsumption> pending);
    void commitQueued();
    void commitTogether(const Batch &batch);
    // Static, so it works from the batch alone. The entries share one commit, so a failure of that
    // commit concerns all of them.
    static void failBatch(const Batch &batch, StoreFailure failure, const std::string &detail);
    void checkpointWhenDue(const std::string &path);

    // Declared first and therefore destroyed last, after the queue and the thread objects.
    std::unique_ptr<SqliteConnectionPool> pool_;
    // SQLite admits one writer at a time; waiting here keeps the pool's connections from meeting
    // each other's database lock as a busy error.
    std::mutex writeLock_;
    // Group commit: one thread of the store's own commits everything queued so far, so that
    // consumptions arriving together share one synchronous commit.
    std::mutex queueLock_;
    // Waited on with queueLock_. A wakeup can be spurious, so the queue and stopping_ have to be
    // looked at again after each one.
    std::condition_variable queued_;
    Batch queue_;
    // A plain bool like stopping_, so threads may share it only under queueLock_.
    bool committerWaiting_ = false;
    bool stopping_ = false;
    // Started from the initialiser list, this thread would run before the checkpoint members below
    // are constructed.
    std::thread committer_;
    // Checkpoints run beside the commits, never inside one.
    std::mutex checkpointLock_;
    std::condition_variable checkpointWanted_;
    // Remembers a request made while the checkpointer is busy, when a notification alone would be
    // lost; several such requests merge into one.
    bool checkpointDue_ = false;
    // Atomic, so the count can be read and set without taking either lock.
    std::atomic<int> walFrames_{0};
    bool checkpointerStopping_ = false;
    std::thread checkpointer_;
};

} // namespace vserver
