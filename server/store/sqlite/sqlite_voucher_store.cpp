#include "server/store/sqlite/sqlite_voucher_store.h"

#include "server/store/sqlite/answer_tellers.h"
#include "server/store/sqlite/schema.h"
#include "server/store/sqlite/sqlite_connection_pool.h"
#include "server/store/sqlite/sqlite_db.h"
#include "server/store/sqlite/sqlite_queries.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

namespace vserver {

namespace {

// The voucher's columns from `first` on, in the order of sql::kVoucherByNumber.
VoucherRecord readVoucher(Statement &st, int first = 0) {
    VoucherRecord v;
    v.number = st.text(first);
    v.merchantId = st.integer(first + 1);
    v.title = st.text(first + 2);
    v.remark = st.text(first + 3);
    v.consumeType = st.text(first + 4);
    v.usesLeft = st.integer(first + 5);
    v.defaultConsumeNumber = st.integer(first + 6);
    if (!st.isNull(first + 7))
        v.expiresAt = static_cast<std::time_t>(st.integer(first + 7));
    if (!st.isNull(first + 8))
        v.voidedAt = static_cast<std::time_t>(st.integer(first + 8));
    if (!st.isNull(first + 9))
        v.batchId = st.integer(first + 9);
    return v;
}

TerminalRecord readTerminal(Statement &st) {
    return {st.text(0), st.integer(1), st.text(2), st.text(3), st.text(4), st.text(5)};
}

std::optional<std::string> readKeptAnswer(Database &db, std::string_view deviceId,
                                          std::string_view requestId) {
    Statement &st = db.prepare(sql::kKeptAnswer);
    st.bind(1, deviceId).bind(2, requestId);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

} // namespace

SqliteVoucherStore::SqliteVoucherStore(std::string path, Open mode)
    : pool_(std::make_unique<SqliteConnectionPool>(
          path, mode == Open::createIfMissing, [this](int frames) {
              walFrames_.store(frames, std::memory_order_relaxed);
              if (frames < kCheckpointFrames)
                  return;
              {
                  std::lock_guard lock(checkpointLock_);
                  checkpointDue_ = true;
              }
              checkpointWanted_.notify_one();
          })) {
    {
        auto db = pool_->acquire();
        migrateSchema(*db);
    }
    tellers_ = std::make_unique<AnswerTellers>(
        std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
    committer_ = std::thread([this] { commitQueued(); });
    checkpointer_ = std::thread([this, path = std::move(path)] { checkpointWhenDue(path); });
}

SqliteVoucherStore::~SqliteVoucherStore() {
    {
        std::lock_guard lock(queueLock_);
        stopping_ = true;
    }
    queued_.notify_one();
    committer_.join();
    tellers_.reset(); // every caller of the last batches is told before the store goes
    {
        std::lock_guard lock(checkpointLock_);
        checkpointerStopping_ = true;
    }
    checkpointWanted_.notify_one();
    checkpointer_.join();
}

void SqliteVoucherStore::checkpointWhenDue(const std::string &path) {
    std::unique_ptr<Database> db;
    std::unique_lock lock(checkpointLock_);
    while (true) {
        checkpointWanted_.wait(lock, [&] { return checkpointerStopping_ || checkpointDue_; });
        if (checkpointerStopping_)
            return;
        checkpointDue_ = false;
        lock.unlock();
        try {
            if (!db)
                db = std::make_unique<Database>(path, false);
            // PASSIVE: copies what no reader still needs and waits for nobody.
            std::unique_lock commits(writeLock_, std::defer_lock);
            if (walFrames_.load(std::memory_order_relaxed) >= kExclusiveCheckpointFrames)
                commits.lock();
            db->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const StoreError &) {
            // Tried again after the next commits; the commits themselves are unaffected.
            db.reset();
        }
        lock.lock();
    }
}

std::optional<TerminalRecord> SqliteVoucherStore::findTerminal(std::string_view deviceId) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kTerminalById);
    st.bind(1, deviceId);
    if (!st.step())
        return std::nullopt;
    return readTerminal(st);
}

std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
SqliteVoucherStore::findTerminalAndVoucher(std::string_view deviceId, std::string_view number) {
    auto db = pool_->acquire();
    // Every read takes the database's shared lock: one statement instead of two halves that
    // cost on a busy server.
    Statement &st = db->prepare(sql::kTerminalAndVoucher);
    st.bind(1, deviceId).bind(2, number);
    if (!st.step())
        return {};
    std::optional<VoucherRecord> voucher;
    if (!st.isNull(6))
        voucher = readVoucher(st, 6);
    return {readTerminal(st), std::move(voucher)};
}

std::optional<VoucherRecord> SqliteVoucherStore::findVoucher(std::string_view number) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kVoucherByNumber);
    st.bind(1, number);
    if (!st.step())
        return std::nullopt;
    return readVoucher(st);
}

struct SqliteVoucherStore::PendingConsumption {
    PendingConsumption(const TerminalRecord &t, std::string_view n, std::int64_t c, std::time_t at)
        : deviceId(t.deviceId), merchantId(t.merchantId), number(n), count(c), now(at) {}
    // Copies: the caller does not wait, so nothing of its may be borrowed.
    std::string deviceId;
    std::int64_t merchantId;
    std::string number;
    std::int64_t count;
    std::time_t now;
    std::chrono::steady_clock::time_point queuedAt = std::chrono::steady_clock::now();
    std::optional<Consumption> result;
    // Told of the outcome once the batch is durable (or failed).
    ConsumeDone done;
    // A consumption named by its terminal: its id, how its answer is made, the answer kept
    // with it (made now, or the one an earlier sending of the id kept), and whom to tell it.
    std::string requestId;
    AnswerOf answerOf;
    std::optional<std::string> answer;
    std::function<void(std::optional<std::string>, std::exception_ptr)> answered;
    // Why the batch failed, as plain values: each caller is told an exception of its own,
    // since an exception object shared between threads is released by whichever lets go last.
    std::optional<std::pair<StoreFailure, std::string>> error;
};

void SqliteVoucherStore::enqueue(std::unique_ptr<PendingConsumption> pending) {
    bool wake = false;
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(std::move(pending));
        if (committerWaiting_ && queue_.size() >= wakeAt_) {
            committerWaiting_ = false;
            wake = true;
        }
    }
    if (wake)
        queued_.notify_one();
}

void SqliteVoucherStore::consumeThen(const TerminalRecord &terminal, std::string_view number,
                                     std::int64_t count, std::time_t now, ConsumeDone done) {
    auto mine = std::make_unique<PendingConsumption>(terminal, number, count, now);
    mine->done = std::move(done);
    enqueue(std::move(mine));
}

namespace {

// What a caller that waits in hand sleeps on until the committer has told it, on a lock of
// its own.
template <class T> class Told {
public:
    void tell(T value, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            error_ = std::move(error);
            done_ = true;
        }
        told_.notify_one();
    }
    T wait() {
        std::unique_lock lock(mutex_);
        told_.wait(lock, [&] { return done_; });
        if (error_)
            std::rethrow_exception(error_);
        return std::move(value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable told_;
    bool done_ = false;
    T value_{};
    std::exception_ptr error_;
};

} // namespace

std::optional<Consumption> SqliteVoucherStore::consume(const TerminalRecord &terminal,
                                                       std::string_view number, std::int64_t count,
                                                       std::time_t now) {
    const auto told = std::make_shared<Told<std::optional<Consumption>>>();
    consumeThen(terminal, number, count, now,
                [told](std::optional<Consumption> result, std::exception_ptr error) {
                    told->tell(std::move(result), std::move(error));
                });
    return told->wait();
}

std::optional<std::string> SqliteVoucherStore::consumeOnce(const TerminalRecord &terminal,
                                                           std::string_view number,
                                                           std::int64_t count, std::time_t now,
                                                           std::string_view requestId,
                                                           const AnswerOf &answerOf) {
    const auto told = std::make_shared<Told<std::optional<std::string>>>();
    auto mine = std::make_unique<PendingConsumption>(terminal, number, count, now);
    mine->requestId = std::string(requestId);
    mine->answerOf = answerOf;
    mine->answered = [told](std::optional<std::string> answer, std::exception_ptr error) {
        told->tell(std::move(answer), std::move(error));
    };
    enqueue(std::move(mine));
    return told->wait();
}

void SqliteVoucherStore::commitQueued() {
    Batch batch;
    // The callers known to be in flight: those of the last batch, on their way back with
    // their next consumption once told, and those that queued while it committed.
    std::size_t inFlight = 0;
    // Gathering for longer than a commit takes would cost more than a commit of its own.
    std::chrono::steady_clock::duration lastCommit{};
    while (true) {
        {
            std::unique_lock lock(queueLock_);
            wakeAt_ = 1;
            committerWaiting_ = true;
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Committing at once with only part of them would split the callers into batches
            // that alternate, each about half full: wait a bounded moment for the rest.
            if (!stopping_ && queue_.size() < inFlight) {
                wakeAt_ = inFlight;
                committerWaiting_ = true;
                queued_.wait_for(
                    lock, std::min<std::chrono::steady_clock::duration>(lastCommit, kGatherBound),
                    [&] { return stopping_ || queue_.size() >= inFlight; });
            }
            committerWaiting_ = false;
            if (queue_.empty())
                return; // stopping, with nothing left to commit
            // Everything queued so far goes into this one.
            batch.swap(queue_);
        }
        const auto committing = std::chrono::steady_clock::now();
        commitTogether(batch);
        lastCommit = std::chrono::steady_clock::now() - committing;
        {
            std::lock_guard lock(queueLock_);
            inFlight = batch.size() + queue_.size();
        }
        // The callers are told on the tellers' threads, while this one commits the next batch.
        std::shared_ptr<Batch> told;
        try {
            told = std::make_shared<Batch>(std::move(batch));
        } catch (...) {
            // No memory to hand the batch over: its callers are told from here.
            for (const auto &p : batch)
                tellCaller(*p);
            batch.clear();
            continue;
        }
        batch = Batch{};
        tellers_->tell(told->size(), [told](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                tellCaller(*(*told)[i]);
        });
    }
}

void SqliteVoucherStore::tellCaller(PendingConsumption &p) {
    try {
        const std::exception_ptr error =
            p.error ? std::make_exception_ptr(StoreError(p.error->first, p.error->second))
                    : nullptr;
        if (p.answered)
            p.answered(error ? std::nullopt : std::move(p.answer), error);
        else
            p.done(error ? std::nullopt : std::move(p.result), error);
    } catch (...) {
        // A caller's failure to take its answer is its own; the others are told all the same.
    }
}

void SqliteVoucherStore::failBatch(const Batch &batch, StoreFailure failure,
                                   const std::string &detail) {
    // Nothing of the batch was committed: none of it may be reported as done.
    for (const auto &p : batch) {
        p->result.reset();
        p->answer.reset();
        p->error.emplace(failure, detail);
    }
}

void SqliteVoucherStore::commitTogether(const Batch &batch) {
    try {
        auto db = pool_->acquire();
        // One writer at a time inside the process; BEGIN IMMEDIATE guards against others.
        std::lock_guard lock(writeLock_);
        // A lock held by another process is waited for only until the batch's first
        // consumption has waited the store's bound in all, so that batches queued behind a
        // stuck one do not each wait it again.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - batch.front()->queuedAt);
        db->setLockWait(Database::kLockWait - waited);
        struct RestoreLockWait {
            Database &db;
            ~RestoreLockWait() { db.setLockWait(Database::kLockWait); }
        } restore{*db};
        Transaction tx(*db);
        // Each voucher is read once and written once per batch; each consumption sees the
        // uses left by those before it.
        std::unordered_map<std::string_view, std::optional<VoucherRecord>> vouchers;
        for (const auto &p : batch) {
            auto it = vouchers.find(p->number);
            if (it == vouchers.end()) {
                Statement &select = db->prepare(sql::kVoucherByNumber);
                select.bind(1, p->number);
                it = vouchers
                         .emplace(p->number,
                                  select.step() ? std::optional(readVoucher(select)) : std::nullopt)
                         .first;
            }
            std::optional<VoucherRecord> &voucher = it->second;
            const bool named = static_cast<bool>(p->answerOf);
            if (!voucher || voucher->voidedAt || voucher->merchantId != p->merchantId ||
                p->count < 1 || p->count > voucher->usesLeft ||
                (voucher->expiresAt && p->now >= *voucher->expiresAt)) {
                // A repeat of a consumption that used the last uses is still answered.
                if (named)
                    p->answer = readKeptAnswer(*db, p->deviceId, p->requestId);
                continue;
            }
            Consumption consumption{p->now,
                                    p->deviceId,
                                    voucher->number,
                                    voucher->title,
                                    voucher->consumeType,
                                    p->count,
                                    voucher->usesLeft - p->count};
            if (!named) {
                db->prepare(sql::kInsertConsumption)
                    .bind(1, static_cast<std::int64_t>(p->now))
                    .bind(2, p->deviceId)
                    .bind(3, p->number)
                    .bind(4, p->count)
                    .bind(5, consumption.usesLeftAfter)
                    .bind(6, voucher->merchantId)
                    .run();
            } else {
                std::string answer = p->answerOf(consumption);
                db->prepare(sql::kInsertNamedConsumption)
                    .bind(1, static_cast<std::int64_t>(p->now))
                    .bind(2, p->deviceId)
                    .bind(3, p->number)
                    .bind(4, p->count)
                    .bind(5, consumption.usesLeftAfter)
                    .bind(6, voucher->merchantId)
                    .bind(7, p->requestId)
                    .bind(8, answer)
                    .run();
                // The id's unique index turned the row away: this terminal sent it before.
                if (db->changes() == 0) {
                    p->answer = readKeptAnswer(*db, p->deviceId, p->requestId);
                    continue;
                }
                p->answer = std::move(answer);
            }
            voucher->usesLeft = consumption.usesLeftAfter;
            p->result = std::move(consumption);
        }
        for (const auto &[number, voucher] : vouchers)
            if (voucher)
                db->prepare(sql::kUpdateUsesLeft).bind(1, voucher->usesLeft).bind(2, number).run();
        tx.commit();
    } catch (const StoreError &e) {
        failBatch(batch, e.failure(), e.detail());
    } catch (const std::exception &e) {
        failBatch(batch, StoreFailure::other, e.what());
    } catch (...) {
        failBatch(batch, StoreFailure::other, "unknown failure");
    }
}

std::vector<Consumption> SqliteVoucherStore::consumptions(std::string_view deviceId,
                                                          std::time_t since, std::size_t limit) {
    return consumptionsPage(deviceId, since, std::nullopt, limit);
}

std::vector<Consumption> SqliteVoucherStore::consumptionsPage(std::string_view deviceId,
                                                              std::time_t since,
                                                              std::optional<ConsumptionKey> after,
                                                              std::size_t limit) {
    auto db = pool_->acquire();
    Statement &st =
        db->prepare(deviceId.empty() ? sql::kConsumptionsOfAll : sql::kConsumptionsOfTerminal);
    if (!deviceId.empty())
        st.bind(1, deviceId);
    const ConsumptionKey below = after.value_or(ConsumptionKey{
        std::numeric_limits<std::time_t>::max(), std::numeric_limits<std::int64_t>::max()});
    st.bind(2, static_cast<std::int64_t>(since))
        .bind(3, static_cast<std::int64_t>(below.at))
        .bind(4, below.id)
        .bind(5, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    std::vector<Consumption> rows;
    while (st.step())
        rows.push_back({static_cast<std::time_t>(st.integer(0)), st.text(1), st.text(2), st.text(3),
                        st.text(4), st.integer(5), st.integer(6), st.integer(7),
                        st.integer(8) != 0});
    return rows;
}

std::vector<ReportRow> SqliteVoucherStore::report(std::string_view deviceId, std::time_t since) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kReportOfTerminal);
    st.bind(1, deviceId).bind(2, static_cast<std::int64_t>(since));
    std::vector<ReportRow> rows;
    while (st.step())
        rows.push_back({st.text(0), st.text(1), st.integer(2)});
    return rows;
}

std::vector<ClientRelease> SqliteVoucherStore::releases(std::string_view deviceType) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kReleasesOfType);
    st.bind(1, deviceType);
    std::vector<ClientRelease> rows;
    while (st.step())
        rows.push_back({st.text(0), st.text(1)});
    return rows;
}

std::int64_t SqliteVoucherStore::ensureMerchant(std::string_view name) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare(sql::kInsertMerchant).bind(1, name).run();
    Statement &st = db->prepare(sql::kMerchantByName);
    st.bind(1, name);
    st.step();
    return st.integer(0);
}

std::optional<std::int64_t> SqliteVoucherStore::merchantId(std::string_view name) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kMerchantByName);
    st.bind(1, name);
    if (!st.step())
        return std::nullopt;
    return st.integer(0);
}

void SqliteVoucherStore::bindTerminal(const TerminalRecord &t) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare(sql::kBindTerminal)
        .bind(1, t.deviceId)
        .bind(2, t.merchantId)
        .bind(3, t.deviceType)
        .bind(4, t.deviceName)
        .bind(5, t.supportTel)
        .bind(6, t.passwordHash)
        .run();
}

bool SqliteVoucherStore::addVoucher(const VoucherRecord &v) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Statement &st = db->prepare(sql::kAddVoucher);
    st.bind(1, v.number).bind(2, v.merchantId).bind(3, v.title).bind(4, v.remark);
    st.bind(5, v.consumeType).bind(6, v.usesLeft).bind(7, v.defaultConsumeNumber);
    if (v.expiresAt)
        st.bind(8, static_cast<std::int64_t>(*v.expiresAt));
    else
        st.bindNull(8);
    if (v.batchId)
        st.bind(9, *v.batchId);
    else
        st.bindNull(9);
    st.run();
    return db->changes() == 1;
}

std::vector<VoucherRecord> SqliteVoucherStore::vouchersOfBatch(std::int64_t batchId) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kVouchersOfBatch);
    st.bind(1, batchId);
    std::vector<VoucherRecord> rows;
    while (st.step())
        rows.push_back(readVoucher(st));
    return rows;
}

std::vector<VoucherRecord> SqliteVoucherStore::vouchersOf(std::int64_t merchant) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kVouchersOfMerchant);
    st.bind(1, merchant);
    std::vector<VoucherRecord> rows;
    while (st.step())
        rows.push_back(readVoucher(st));
    return rows;
}

void SqliteVoucherStore::publishRelease(std::string_view deviceType, const ClientRelease &release,
                                        std::time_t now) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare(sql::kPublishRelease)
        .bind(1, deviceType)
        .bind(2, release.version)
        .bind(3, release.downloadUrl)
        .bind(4, static_cast<std::int64_t>(now))
        .run();
}

bool SqliteVoucherStore::voidVoucher(std::string_view number, std::time_t now) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare(sql::kVoidVoucher).bind(1, number).bind(2, static_cast<std::int64_t>(now)).run();
    return db->changes() == 1;
}

std::vector<VoucherRecord> SqliteVoucherStore::searchVouchers(std::int64_t merchantId,
                                                              std::string_view text,
                                                              std::size_t offset,
                                                              std::size_t limit) {
    auto db = pool_->acquire();
    const bool digits =
        !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    // A number's first digits walk the primary key; a title is looked for among the
    // merchant's vouchers.
    Statement &st =
        digits ? db->prepare("SELECT voucher_no, merchant_id, title, remark, consume_type, "
                             "uses_left, default_consume_number, expires_at, voided_at, batch_id "
                             "FROM vouchers WHERE voucher_no >= ?2 AND voucher_no < ?2 || ':' "
                             "AND merchant_id = ?1 ORDER BY voucher_no LIMIT ?3 OFFSET ?4")
               : db->prepare("SELECT voucher_no, merchant_id, title, remark, consume_type, "
                             "uses_left, default_consume_number, expires_at, voided_at, batch_id "
                             "FROM vouchers WHERE merchant_id = ?1 AND "
                             "instr(title, ?2) > 0 ORDER BY voucher_no LIMIT ?3 OFFSET ?4");
    st.bind(1, merchantId).bind(2, text);
    st.bind(3, static_cast<std::int64_t>(limit)).bind(4, static_cast<std::int64_t>(offset));
    std::vector<VoucherRecord> rows;
    while (st.step())
        rows.push_back(readVoucher(st));
    return rows;
}

bool SqliteVoucherStore::restoreVoucher(std::string_view number) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare(sql::kRestoreVoucher).bind(1, number).run();
    return db->changes() == 1;
}

bool SqliteVoucherStore::reverseConsumption(std::int64_t id, const Reversal &reversal) {
    auto db = pool_->acquire();
    // The same writer lock as the consumptions: the uses given back are not lost to a batch
    // that read the voucher before.
    std::lock_guard lock(writeLock_);
    Transaction tx(*db);
    db->prepare(sql::kReverseConsumption)
        .bind(1, id)
        .bind(2, static_cast<std::int64_t>(reversal.at))
        .bind(3, reversal.by)
        .bind(4, reversal.reason)
        .run();
    if (db->changes() != 1)
        return false;
    db->prepare(sql::kGiveUsesBack).bind(1, id).run();
    tx.commit();
    return true;
}

std::vector<Merchant> SqliteVoucherStore::merchants() {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kMerchants);
    std::vector<Merchant> rows;
    while (st.step())
        rows.push_back({st.integer(0), st.text(1)});
    return rows;
}

std::vector<TerminalRecord> SqliteVoucherStore::terminals() {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kTerminals);
    std::vector<TerminalRecord> rows;
    while (st.step())
        rows.push_back(readTerminal(st));
    return rows;
}

std::optional<std::string> SqliteVoucherStore::setting(std::string_view key) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(sql::kSetting);
    st.bind(1, key);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

void SqliteVoucherStore::setSetting(std::string_view key, std::string_view value) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare(sql::kSetSetting).bind(1, key).bind(2, value).run();
}

} // namespace vserver
