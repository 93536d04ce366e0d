#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vserver {

class Database;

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
};

struct Consumption {
    std::time_t at = 0;
    std::string deviceId;
    std::string voucherNo;
    std::string title;
    std::string consumeType;
    std::int64_t count = 0;
    std::int64_t usesLeftAfter = 0;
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

// The service's data in one SQLite file. Safe to use from many threads: each call takes a
// connection of its own from a pool; writes are serialised by one write lock.
class VoucherStore final {
public:
    // Opens (and creates or migrates) the database file.
    explicit VoucherStore(std::string path);
    ~VoucherStore();
    VoucherStore(const VoucherStore &) = delete;
    VoucherStore &operator=(const VoucherStore &) = delete;

    std::optional<TerminalRecord> findTerminal(std::string_view deviceId);
    std::optional<VoucherRecord> findVoucher(std::string_view number);
    // Both in one read, for a lookup that needs the terminal and the voucher together.
    std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number);

    // Lowers the uses of a voucher of this merchant and records the consumption, in one
    // transaction. Nothing (and no change) unless the voucher belongs to the merchant,
    // has not expired at `now` and has at least `count` uses left. Returns once the
    // consumption is on disk: consumptions arriving together share one commit.
    std::optional<Consumption> consume(const TerminalRecord &terminal, std::string_view number,
                                       std::int64_t count, std::time_t now);

    // Consumptions at or after `since`, newest first; with an empty device id, every
    // terminal's.
    std::vector<Consumption> consumptions(std::string_view deviceId, std::time_t since,
                                          std::size_t limit);
    // One row per local day and title, newest day first.
    std::vector<ReportRow> report(std::string_view deviceId, std::time_t since);

    std::vector<ClientRelease> releases(std::string_view deviceType);

    // Operator side.
    std::int64_t ensureMerchant(std::string_view name);
    std::optional<std::int64_t> merchantId(std::string_view name);
    // Binds a new terminal or rebinds an existing one (new name, telephone, password).
    void bindTerminal(const TerminalRecord &terminal);
    // False when the number is taken.
    bool addVoucher(const VoucherRecord &voucher);
    std::vector<VoucherRecord> vouchersOf(std::int64_t merchantId);
    void publishRelease(std::string_view deviceType, const ClientRelease &release, std::time_t now);

private:
    class Pool;
    struct PendingConsumption;
    void commitQueued();
    void commitTogether(const std::vector<PendingConsumption *> &batch);

    std::unique_ptr<Pool> pool_;
    std::mutex writeLock_;
    // Group commit: one thread of the store's own commits everything queued so far, so that
    // consumptions arriving together share one synchronous commit.
    std::mutex queueLock_;
    std::condition_variable queued_;
    std::vector<PendingConsumption *> queue_;
    bool stopping_ = false;
    std::thread committer_;
};

} // namespace vserver
