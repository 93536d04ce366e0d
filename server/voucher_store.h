#pragma once

#include "store_error.h"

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

struct Merchant {
    std::int64_t id = 0;
    std::string name;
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
};

} // namespace vserver
