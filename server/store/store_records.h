#pragma once

#include "server/store/shop_records.h"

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
    // Taken back by an operator: the uses went back to the voucher.
    bool reversed = false;
};

// Who took a consumption back, when and why.
struct Reversal {
    std::time_t at = 0;
    std::string by;
    std::string reason;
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
    std::optional<Reversal> reversal = std::nullopt;
    std::int64_t merchantId = 0;
};

// Every row counts in `rows`; the uses are those not reversed.
struct ConsumptionTotals {
    std::int64_t rows = 0;
    std::int64_t uses = 0;
    std::int64_t reversed = 0;
};

enum class ReportGrouping { day, week, month };
enum class ReportSplit { none, terminal, title };

// A merchant's consumptions summed per local day, week (from Monday) or month, and per
// terminal or title when split; reversed consumptions count for nothing.
struct ReportQuery {
    ConsumptionQuery filter;
    ReportGrouping grouping = ReportGrouping::day;
    ReportSplit split = ReportSplit::none;
};

struct GroupedReportRow {
    std::string period; // "YYYY-MM-DD", the period's first local day
    std::string key;    // the terminal's number or the title; empty when not split
    std::int64_t uses = 0;
    std::int64_t consumptions = 0;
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

} // namespace vserver
