/*
 * Keeps terminals, vouchers, consumptions and releases in SQLite. Each method leases a connection
 * from the pool, prepares its statement on it and gives the connection back when the lease goes
 * out of scope. Methods that change rows also hold writeLock_, so writers queue inside the process
 * while readers go on with connections of their own. consume is the one that reads, decides and
 * writes, and so wraps its steps in a transaction.
 */
#include "voucher_store.h"

#include "schema.h"
#include "sqlite_db.h"

#include <utility>

namespace vserver {

// Connections are kept for reuse; a pool grows to the number of threads that use it at once.
class VoucherStore::Pool final {
public:
    explicit Pool(std::string path) : path_(std::move(path)) {}

    // Holds one connection for the length of a scope and returns it on destruction. It cannot be
    // copied, so a connection goes back just once, and it refers to the pool, which must outlive
    // it.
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

    // Reuses the connection returned last, or opens a new one if none is idle. Opening happens
    // outside the lock, so it does not hold up threads that take or return connections.
    Lease acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto db = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(db));
            }
        }
        return Lease(*this, std::make_unique<Database>(path_));
    }

private:
    // Called from the lease's destructor. The statements are reset before the connection joins the
    // idle list, while no other thread can reach it.
    void release(std::unique_ptr<Database> db) {
        // An idle connection must not hold a read snapshot: it would keep the WAL growing.
        db->resetStatements();
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }

    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Database>> idle_;
};

namespace {

// The indexes follow the column order of VOUCHER_COLUMNS, so the two must change together. A NULL
// expiry leaves expiresAt empty.
VoucherRecord readVoucher(Statement &st) {
    VoucherRecord v;
    v.number = st.text(0);
    v.merchantId = st.integer(1);
    v.title = st.text(2);
    v.remark = st.text(3);
    v.consumeType = st.text(4);
    v.usesLeft = st.integer(5);
    v.defaultConsumeNumber = st.integer(6);
    if (!st.isNull(7))
        v.expiresAt = static_cast<std::time_t>(st.integer(7));
    return v;
}

// A macro, so that each query's ending joins it as one string literal. The space at its end
// separates the table name from WHERE.
#define VOUCHER_COLUMNS                                                                            \
    "SELECT voucher_no, merchant_id, title, remark, consume_type, uses_left, "                     \
    "default_consume_number, expires_at FROM vouchers "

constexpr const char *kSelectVoucherByNumber = VOUCHER_COLUMNS "WHERE voucher_no = ?";
constexpr const char *kSelectVouchersOfMerchant =
    VOUCHER_COLUMNS "WHERE merchant_id = ? ORDER BY rowid";

} // namespace

VoucherStore::VoucherStore(std::string path) : pool_(std::make_unique<Pool>(std::move(path))) {
    // The schema is brought up to date before any other method can run. The connection then goes
    // back to the pool, ready for the first caller.
    auto db = pool_->acquire();
    migrateSchema(*db);
}

// Defined here because destroying the pool's unique_ptr needs the complete Pool type.
VoucherStore::~VoucherStore() = default;

std::optional<TerminalRecord> VoucherStore::findTerminal(std::string_view deviceId) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT device_id, merchant_id, device_type, device_name, "
                                "support_tel, password_hash FROM terminals WHERE device_id = ?");
    st.bind(1, deviceId);
    if (!st.step())
        return std::nullopt;
    return TerminalRecord{st.text(0), st.integer(1), st.text(2),
                          st.text(3), st.text(4),    st.text(5)};
}

std::optional<VoucherRecord> VoucherStore::findVoucher(std::string_view number) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(kSelectVoucherByNumber);
    st.bind(1, number);
    if (!st.step())
        return std::nullopt;
    return readVoucher(st);
}

std::optional<Consumption> VoucherStore::consume(const TerminalRecord &terminal,
                                                 std::string_view number, std::int64_t count,
                                                 std::time_t now) {
    auto db = pool_->acquire();
    // One writer at a time inside the process; BEGIN IMMEDIATE guards against other processes.
    std::lock_guard lock(writeLock_);
    // Declared after the lock and the lease, so it is destroyed first: the transaction is over
    // before the next writer enters and before the connection returns to the pool.
    Transaction tx(*db);
    Statement &select = db->prepare(kSelectVoucherByNumber);
    select.bind(1, number);
    if (!select.step())
        return std::nullopt;
    const VoucherRecord voucher = readVoucher(select);
    // With 5 uses left, a count of 2 passes and 6 is refused. A count below 1 is refused too,
    // since a negative one would add uses. A voucher is already expired at the very second of
    // expiresAt. These returns come before any write, so nothing has changed.
    if (voucher.merchantId != terminal.merchantId || count < 1 || count > voucher.usesLeft ||
        (voucher.expiresAt && now >= *voucher.expiresAt))
        return std::nullopt;

    Consumption c{
        now,   terminal.deviceId,       voucher.number, voucher.title, voucher.consumeType,
        count, voucher.usesLeft - count};
    // Stores the computed remainder, 3 after taking 2 of 5. That is right only because the row was
    // read in this same transaction; a read outside it could be stale and undo another
    // consumption.
    db->prepare("UPDATE vouchers SET uses_left = ? WHERE voucher_no = ?")
        .bind(1, c.usesLeftAfter)
        .bind(2, number)
        .run();
    // The remainder is kept with the record, so the history shows what was left at that time.
    db->prepare("INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                "uses_left_after) VALUES (?, ?, ?, ?, ?)")
        .bind(1, static_cast<std::int64_t>(now))
        .bind(2, terminal.deviceId)
        .bind(3, number)
        .bind(4, count)
        .bind(5, c.usesLeftAfter)
        .run();
    tx.commit();
    return c;
}

std::vector<Consumption> VoucherStore::consumptions(std::string_view deviceId, std::time_t since,
                                                    std::size_t limit) {
    auto db = pool_->acquire();
    // ?1 is used twice, so one bound id serves both the test for an empty id and the comparison.
    // The title and type come from the voucher as it is now, not as it was when consumed.
    // Consumptions of the same second are ordered by id, which keeps the result stable where LIMIT
    // cuts it.
    Statement &st = db->prepare(
        "SELECT c.consumed_at, c.device_id, c.voucher_no, v.title, v.consume_type, c.count, "
        "c.uses_left_after FROM consumptions c JOIN vouchers v ON v.voucher_no = c.voucher_no "
        "WHERE (?1 = '' OR c.device_id = ?1) AND c.consumed_at >= ?2 "
        "ORDER BY c.consumed_at DESC, c.id DESC LIMIT ?3");
    st.bind(1, deviceId).bind(2, static_cast<std::int64_t>(since));
    st.bind(3, static_cast<std::int64_t>(limit));
    std::vector<Consumption> rows;
    while (st.step())
        rows.push_back({static_cast<std::time_t>(st.integer(0)), st.text(1), st.text(2), st.text(3),
                        st.text(4), st.integer(5), st.integer(6)});
    return rows;
}

std::vector<ReportRow> VoucherStore::report(std::string_view deviceId, std::time_t since) {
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

std::vector<ClientRelease> VoucherStore::releases(std::string_view deviceType) {
    auto db = pool_->acquire();
    // No order is asked for, so callers must not rely on the order of the versions.
    Statement &st =
        db->prepare("SELECT version, download_url FROM client_releases WHERE device_type = ?");
    st.bind(1, deviceType);
    std::vector<ClientRelease> rows;
    while (st.step())
        rows.push_back({st.text(0), st.text(1)});
    return rows;
}

std::int64_t VoucherStore::ensureMerchant(std::string_view name) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    // Adds the merchant if the name is new and otherwise leaves it alone. The id is then read by
    // name, which works in both cases, whereas an ignored insert yields no new row id.
    db->prepare("INSERT INTO merchants (name) VALUES (?) ON CONFLICT (name) DO NOTHING")
        .bind(1, name)
        .run();
    Statement &st = db->prepare("SELECT id FROM merchants WHERE name = ?");
    st.bind(1, name);
    st.step();
    return st.integer(0);
}

// Only looks the name up; unlike ensureMerchant, it never creates a merchant.
std::optional<std::int64_t> VoucherStore::merchantId(std::string_view name) {
    auto db = pool_->acquire();
    Statement &st = db->prepare("SELECT id FROM merchants WHERE name = ?");
    st.bind(1, name);
    if (!st.step())
        return std::nullopt;
    return st.integer(0);
}

void VoucherStore::bindTerminal(const TerminalRecord &t) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    // The numbered parameters let the insert and the update share one set of values. Rebinding
    // overwrites every column but the device id, so the caller must pass a complete record. A new
    // password hash also makes TerminalAuthenticator check the password afresh.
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

bool VoucherStore::addVoucher(const VoucherRecord &v) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    Statement &st = db->prepare(
        "INSERT INTO vouchers (voucher_no, merchant_id, title, remark, consume_type, uses_left, "
        "default_consume_number, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (voucher_no) DO NOTHING");
    st.bind(1, v.number).bind(2, v.merchantId).bind(3, v.title).bind(4, v.remark);
    st.bind(5, v.consumeType).bind(6, v.usesLeft).bind(7, v.defaultConsumeNumber);
    // An expiry stored as NULL is read back as none, and consume then skips the date check.
    if (v.expiresAt)
        st.bind(8, static_cast<std::int64_t>(*v.expiresAt));
    else
        st.bindNull(8);
    st.run();
    // An insert that met an existing number changes 0 rows, a new voucher 1. The count belongs to
    // this connection, so it must be read before the lease ends or another statement writes.
    return db->changes() == 1;
}

std::vector<VoucherRecord> VoucherStore::vouchersOf(std::int64_t merchant) {
    auto db = pool_->acquire();
    Statement &st = db->prepare(kSelectVouchersOfMerchant);
    st.bind(1, merchant);
    std::vector<VoucherRecord> rows;
    while (st.step())
        rows.push_back(readVoucher(st));
    return rows;
}

void VoucherStore::publishRelease(std::string_view deviceType, const ClientRelease &release,
                                  std::time_t now) {
    auto db = pool_->acquire();
    std::lock_guard lock(writeLock_);
    // Publishing a version again for the same device type replaces its link and date instead of
    // adding a second row.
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
