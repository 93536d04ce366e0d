/*
 * Stores merchants, terminals, vouchers, consumptions and client releases in an SQLite file.
 * Lookups and simple writes lease a connection from a pool and run on the caller's thread.
 * Consumptions go another way: consume() queues a request and sleeps, while a single committer
 * thread takes all that is queued, settles it in one transaction and wakes the callers, so one
 * disk sync serves many of them. Writes after start-up hold `writeLock_`, taken after the
 * connection is leased; `queueLock_` guards the queue and the stop flag.
 */
#include "sqlite_voucher_store.h"

#include "schema.h"
#include "sqlite_db.h"

#include <atomic>
#include <unordered_map>
#include <utility>

namespace vserver {

// Connections are kept for reuse; a pool grows to the number of threads that use it at once.
class SqliteVoucherStore::Pool final {
public:
    Pool(std::string path, bool createFirst) : path_(std::move(path)), create_(createFirst) {}

    // Lends a connection for one scope and hands it back at the end. Copying is deleted because
    // two leases would return the same connection; acquire() can still return one by value, as it
    // is built directly in the caller. Statement references obtained through a lease must not be
    // used after it ends.
    class Lease final {
    public:
        Lease(Pool &pool, std::unique_ptr<Database> db) : pool_(pool), db_(std::move(db)) {}
        ~Lease() { pool_.release(std::move(db_)); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Database &operator*() { return *db_; }
        Database *operator->() { return db_.get(); }

    private:
        Pool &pool_;
        std::unique_ptr<Database> db_;
    };

    Lease acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                // The connection returned last goes out first; its prepared statements are likely
                // to be ready.
                auto db = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(db));
            }
        }
        // Only the store's first connection may create the file: one opened later finds it
        // or fails, rather than serving a new empty database in place of a removed one.
        const bool create = create_.exchange(false);
        // Opened after the mutex is released, so a slow open does not hold up threads that lease
        // or return other connections.
        return Lease(*this, std::make_unique<Database>(path_, create));
    }

private:
    void release(std::unique_ptr<Database> db) {
        // An idle connection must not hold a read snapshot: it would keep the WAL growing.
        db->resetStatements();
        // Taken only after the reset, which needs no lock while the connection still belongs to
        // this lease.
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }

    std::string path_;
    std::atomic<bool> create_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Database>> idle_;
};

namespace {

// The voucher's columns from `first` on, in the order of VOUCHER_COLUMNS.
VoucherRecord readVoucher(Statement &st, int first = 0) {
    VoucherRecord v;
    v.number = st.text(first);
    v.merchantId = st.integer(first + 1);
    v.title = st.text(first + 2);
    v.remark = st.text(first + 3);
    v.consumeType = st.text(first + 4);
    v.usesLeft = st.integer(first + 5);
    v.defaultConsumeNumber = st.integer(first + 6);
    // integer() would read NULL as 0, which would make a voucher without an expiry look long
    // expired.
    if (!st.isNull(first + 7))
        v.expiresAt = static_cast<std::time_t>(st.integer(first + 7));
    return v;
}

// A macro, so that the string literals join at compile time. It stops before FROM because one
// query adds voucher columns after these six.
#define TERMINAL_COLUMNS                                                                           \
    "SELECT t.device_id, t.merchant_id, t.device_type, t.device_name, t.support_tel, "             \
    "t.password_hash "

// Filled by position: the column order in TERMINAL_COLUMNS and the member order of TerminalRecord
// must change together.
TerminalRecord readTerminal(Statement &st) {
    return {st.text(0), st.integer(1), st.text(2), st.text(3), st.text(4), st.text(5)};
}

// readVoucher relies on this order, and findTerminalAndVoucher spells out the same list with a
// table prefix, so a new column belongs in all three.
#define VOUCHER_COLUMNS                                                                            \
    "SELECT voucher_no, merchant_id, title, remark, consume_type, uses_left, "                     \
    "default_consume_number, expires_at FROM vouchers "

constexpr const char *kSelectVoucherByNumber = VOUCHER_COLUMNS "WHERE voucher_no = ?";
constexpr const char *kSelectVouchersOfMerchant =
    VOUCHER_COLUMNS "WHERE merchant_id = ? ORDER BY rowid";

} // namespace

SqliteVoucherStore::SqliteVoucherStore(std::string path, Open mode)
    : pool_(std::make_unique<Pool>(std::move(path), mode == Open::createIfMissing)) {
    {
        // The inner scope returns the connection, so the committer can reuse it instead of opening
        // a second.
        auto db = pool_->acquire();
        migrateSchema(*db);
    }
    // Started last: the schema is ready before anything can be committed, and a failed migration
    // leaves no thread behind to join.
    committer_ = std::thread([this] { commitQueued(); });
}

SqliteVoucherStore::~SqliteVoucherStore() {
    {
        std::lock_guard lock(queueLock_);
        // Set under the lock, or the committer could test the flag, miss the change and then sleep
        // through the notification.
        stopping_ = true;
    }
    queued_.notify_one();
    // Waits until the queue is empty, since commitQueued returns only then; the members the thread
    // uses stay alive meanwhile.
    committer_.join();
}

std::optional<TerminalRecord> SqliteVoucherStore::findTerminal(std::string_view deviceId) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(TERMINAL_COLUMNS "FROM terminals t WHERE t.device_id = ?");
    st.bind(1, deviceId);
    if (!st.step())
        return std::nullopt;
    // The record is built before the lease ends, so the row is still there to read.
    return readTerminal(st);
}

std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
SqliteVoucherStore::findTerminalAndVoucher(std::string_view deviceId, std::string_view number) {
    auto db = pool_->acquire();
    // Every read takes the database's shared lock: one statement instead of two halves that
    // cost on a busy server.
    Statement &st = db->prepare(TERMINAL_COLUMNS
                                ", v.voucher_no, v.merchant_id, v.title, v.remark, v.consume_type, "
                                "v.uses_left, v.default_consume_number, v.expires_at "
                                "FROM terminals t LEFT JOIN vouchers v ON v.voucher_no = ?2 "
                                "WHERE t.device_id = ?1");
    st.bind(1, deviceId).bind(2, number);
    // No row means the terminal is unknown. The LEFT JOIN keeps the terminal's row even when no
    // voucher has the number.
    if (!st.step())
        return {};
    std::optional<VoucherRecord> voucher;
    // Columns 0 to 5 are the terminal, so the voucher starts at 6; NULL there means no voucher
    // matched. The join goes by number alone, so a voucher found may belong to another merchant
    // than the terminal.
    if (!st.isNull(6))
        voucher = readVoucher(st, 6);
    return {readTerminal(st), std::move(voucher)};
}

std::optional<VoucherRecord> SqliteVoucherStore::findVoucher(std::string_view number) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(kSelectVoucherByNumber);
    st.bind(1, number);
    if (!st.step())
        return std::nullopt;
    return readVoucher(st);
}

// One waiting call of consume(). It lives on that caller's stack and merely refers to the caller's
// terminal and number, which works because the caller sleeps until `done` is set.
struct SqliteVoucherStore::PendingConsumption {
    PendingConsumption(const TerminalRecord &t, std::string_view n, std::int64_t c, std::time_t at)
        : terminal(t), number(n), count(c), now(at) {}
    const TerminalRecord &terminal;
    std::string_view number;
    std::int64_t count;
    std::time_t now;
    // Empty with no error means the consumption was refused.
    std::optional<Consumption> result;
    std::exception_ptr error;
    // Set and tested under `queueLock_`. The result and error are written before it without that
    // lock, so they may be read only once it is true.
    bool done = false;
    std::condition_variable wake; // each caller sleeps on its own: a commit wakes just its batch
};

std::optional<Consumption> SqliteVoucherStore::consume(const TerminalRecord &terminal,
                                                       std::string_view number, std::int64_t count,
                                                       std::time_t now) {
    PendingConsumption mine{terminal, number, count, now};
    std::unique_lock lock(queueLock_);
    queue_.push_back(&mine);
    queued_.notify_one();
    // The predicate covers spurious wake-ups, after which the request would still be in the
    // committer's hands.
    mine.wake.wait(lock, [&] { return mine.done; });
    // A failure on the committer's thread surfaces here, in the thread that asked.
    if (mine.error)
        std::rethrow_exception(mine.error);
    return mine.result;
}

void SqliteVoucherStore::commitQueued() {
    std::vector<PendingConsumption *> batch;
    std::unique_lock lock(queueLock_);
    while (true) {
        // Stopping does not end the loop by itself: requests still queued are committed first.
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, with nothing left to commit
        // Everything that queued while the last commit ran goes into this one.
        batch.swap(queue_);
        // Callers can queue during the disk write. If three arrive while one commit runs, the next
        // commit takes all three.
        lock.unlock();
        commitTogether(batch);
        lock.lock();
        // The lock is held for the whole loop: a woken caller cannot return, and so destroy its
        // request, while notify_one is still using it.
        for (PendingConsumption *p : batch) {
            p->done = true;
            p->wake.notify_one();
        }
        // The next swap hands this vector to the queue; left filled, it would queue finished
        // requests again through dangling pointers.
        batch.clear();
    }
}

void SqliteVoucherStore::commitTogether(const std::vector<PendingConsumption *> &batch) {
    // Everything is caught, because an exception leaving the committer thread would end the
    // process.
    try {
        auto db = pool_->acquire();
        // One writer at a time inside the process; BEGIN IMMEDIATE guards against others.
        std::lock_guard lock(writeLock_);
        // Declared after the lease and the lock, so a rollback runs while both are still held.
        Transaction tx(*db);
        // Each voucher is read once and written once per batch; each consumption sees the
        // uses left by those before it.
        std::unordered_map<std::string_view, std::optional<VoucherRecord>> vouchers;
        // The map's keys are views into the requests, which outlive this function. An empty value
        // remembers that a number does not exist, so it is not looked up twice.
        for (PendingConsumption *p : batch) {
            auto it = vouchers.find(p->number);
            if (it == vouchers.end()) {
                Statement &select = db->prepare(kSelectVoucherByNumber);
                select.bind(1, p->number);
                it = vouchers
                         .emplace(p->number,
                                  select.step() ? std::optional(readVoucher(select)) : std::nullopt)
                         .first;
            }
            std::optional<VoucherRecord> &voucher = it->second;
            // A refusal skips this request alone and leaves its result empty; the rest of the
            // batch goes on. With 5 uses left and requests for 3, 3 and 2, the first leaves 2, the
            // second is refused and the third leaves 0. Expiry is judged by the time the caller
            // gave, so waiting in the queue cannot make a request too late.
            if (!voucher || voucher->merchantId != p->terminal.merchantId || p->count < 1 ||
                p->count > voucher->usesLeft ||
                (voucher->expiresAt && p->now >= *voucher->expiresAt))
                continue;
            voucher->usesLeft -= p->count;
            db->prepare("INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                        "uses_left_after) VALUES (?, ?, ?, ?, ?)")
                .bind(1, static_cast<std::int64_t>(p->now))
                .bind(2, p->terminal.deviceId)
                .bind(3, p->number)
                .bind(4, p->count)
                .bind(5, voucher->usesLeft)
                .run();
            // Filled in before the commit, but unseen by the caller, which is woken only after
            // this function returns.
            p->result = Consumption{p->now,           p->terminal.deviceId, voucher->number,
                                    voucher->title,   voucher->consumeType, p->count,
                                    voucher->usesLeft};
        }
        // Writing back absolute values is sound because the transaction has held the write lock
        // since before the vouchers were read. A voucher whose requests were all refused gets its
        // old value again.
        for (const auto &[number, voucher] : vouchers)
            if (voucher)
                db->prepare("UPDATE vouchers SET uses_left = ? WHERE voucher_no = ?")
                    .bind(1, voucher->usesLeft)
                    .bind(2, number)
                    .run();
        tx.commit();
    } catch (...) {
        // Nothing of the batch was committed: none of it may be reported as done.
        for (PendingConsumption *p : batch) {
            p->result.reset();
            p->error = std::current_exception();
        }
    }
}

std::vector<Consumption> SqliteVoucherStore::consumptions(std::string_view deviceId,
                                                          std::time_t since, std::size_t limit) {
    auto db = pool_->acquire();
    // Title and type are the voucher's present ones, while the uses left are those recorded at the
    // time. The ID breaks ties, so consumptions within the same second also come newest first.
    Statement &st = db->prepare(
        "SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, c.count, "
        "c.uses_left_after FROM consumptions c JOIN vouchers v ON v.voucher_no = c.voucher_no "
        "WHERE (?1 = '' OR c.device_id = ?1) AND c.consumed_at >= ?2 "
        "ORDER BY c.consumed_at DESC, c.id DESC LIMIT ?3");
    st.bind(1, deviceId).bind(2, static_cast<std::int64_t>(since));
    // The largest std::size_t becomes -1 here, which SQLite takes as no limit.
    st.bind(3, static_cast<std::int64_t>(limit));
    std::vector<Consumption> rows;
    while (st.step())
        rows.push_back({static_cast<std::time_t>(st.integer(0)), st.text(1), st.text(2), st.text(3),
                        st.text(4), st.integer(5), st.integer(6)});
    return rows;
}

// Sums by local day and title, not by voucher: 2 uses of one "Tea" voucher and 3 of another on the
// same day make one row of 5. Days run newest first, and within a day the title consumed last
// leads.
std::vector<ReportRow> SqliteVoucherStore::report(std::string_view deviceId, std::time_t since) {
    auto db = pool_->acquire();
    // SQLite's 'localtime' uses the same C library time zone as the rest of the server.
    Statement &st = db->prepare(
        "SELECT date(c.consumed_at, 'unixepoch', 'localtime') AS day, v.title, SUM(c.count) "
        "FROM consumptions c JOIN vouchers v ON v.voucher_no = c.voucher_no "
        "WHERE c.device_id = ?1 AND c.consumed_at >= ?2 "
        "GROUP BY day, v.title ORDER BY day DESC, MAX(c.consumed_at) DESC, v.title");
    st.bind(1, deviceId).bind(2, static_cast<std::int64_t>(since));
    std::vector<ReportRow> rows;
    while (st.step())
        rows.push_back({st.text(0), st.text(1), st.integer(2)});
    return rows;
}

std::vector<ClientRelease> SqliteVoucherStore::releases(std::string_view deviceType) {
    auto db = pool_->acquire();
    // The query sets no order, so callers cannot rely on the sequence of the releases.
    Statement &st =
        db->prepare("SELECT version, download_url FROM client_releases WHERE device_type = ?");
    st.bind(1, deviceType);
    std::vector<ClientRelease> rows;
    while (st.step())
        rows.push_back({st.text(0), st.text(1)});
    return rows;
}

std::int64_t SqliteVoucherStore::ensureMerchant(std::string_view name) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    db->prepare("INSERT INTO merchants (name) VALUES (?) ON CONFLICT (name) DO NOTHING")
        .bind(1, name)
        .run();
    // Looks the name up instead of using the last insert ID, which says nothing about a merchant
    // that was already there.
    Statement &st = db->prepare("SELECT id FROM merchants WHERE name = ?");
    st.bind(1, name);
    st.step();
    return st.integer(0);
}

// Unlike ensureMerchant, this never adds the name.
std::optional<std::int64_t> SqliteVoucherStore::merchantId(std::string_view name) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT id FROM merchants WHERE name = ?");
    st.bind(1, name);
    if (!st.step())
        return std::nullopt;
    return st.integer(0);
}

void SqliteVoucherStore::bindTerminal(const TerminalRecord &t) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    // An existing device ID has its other five columns replaced, the merchant and password hash
    // included, so the caller must pass a complete record. The numbered parameters let both halves
    // share one set of bindings.
    db->prepare("INSERT INTO terminals (device_id, merchant_id, device_type, device_name, "
                "support_tel, password_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                "ON CONFLICT (device_id) DO UPDATE SET merchant_id = ?2, device_type = ?3, "
                "device_name = ?4, support_tel = ?5, password_hash = ?6")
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
    // Only a number already taken is passed over quietly; any other broken constraint still throws
    // from run().
    Statement &st = db->prepare(
        "INSERT INTO vouchers (voucher_no, merchant_id, title, remark, consume_type, uses_left, "
        "default_consume_number, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (voucher_no) DO NOTHING");
    st.bind(1, v.number).bind(2, v.merchantId).bind(3, v.title).bind(4, v.remark);
    st.bind(5, v.consumeType).bind(6, v.usesLeft).bind(7, v.defaultConsumeNumber);
    // A NULL expiry is read back as an empty one, which the consumption check treats as no time
    // limit.
    if (v.expiresAt)
        st.bind(8, static_cast<std::int64_t>(*v.expiresAt));
    else
        st.bindNull(8);
    st.run();
    // Zero rows changed means the number was taken. It is asked on the same leased connection,
    // before another write there can replace the count.
    return db->changes() == 1;
}

std::vector<VoucherRecord> SqliteVoucherStore::vouchersOf(std::int64_t merchant) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(kSelectVouchersOfMerchant);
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
    // One row per device type and version: publishing the same version again replaces its download
    // address and time.
    db->prepare("INSERT INTO client_releases (device_type, version, download_url, published_at) "
                "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (device_type, version) "
                "DO UPDATE SET download_url = ?3, published_at = ?4")
        .bind(1, deviceType)
        .bind(2, release.version)
        .bind(3, release.downloadUrl)
        .bind(4, static_cast<std::int64_t>(now))
        .run();
}

} // namespace vserver
