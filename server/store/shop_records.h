#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vserver {

// What the management platform keeps beside the vouchers: operators, their sessions, the
// audit trail and the throttling of failed logins.

enum class OperatorRole { shop, administrator };

struct OperatorRecord {
    std::int64_t id = 0;
    std::string login;
    // The merchant an operator of a shop belongs to; an administrator has none.
    std::optional<std::int64_t> merchantId;
    OperatorRole role = OperatorRole::shop;
    std::string passwordHash;
};

struct SessionRecord {
    std::string idDigest; // a digest of the cookie's value: the store never holds the cookie
    std::int64_t operatorId = 0;
    std::string csrfToken;
    std::time_t createdAt = 0;
    std::time_t lastSeenAt = 0;
    // The merchant an administrator chose to work on; a shop's operator always works on theirs.
    std::optional<std::int64_t> merchantId;
};

struct AuditEntry {
    std::int64_t id = 0;
    std::time_t at = 0;
    std::string actor; // the operator's login, or who ran an operator command
    std::optional<std::int64_t> merchantId;
    std::string action; // "bind-terminal", "void-voucher", "login-throttled", ...
    std::string detail;
};

struct LoginFailures {
    std::int64_t count = 0;
    std::time_t lastAt = 0;
};

struct VoucherBatch {
    std::int64_t id = 0;
    std::int64_t merchantId = 0;
    std::string title;
    std::int64_t count = 0;
    std::time_t createdAt = 0;
    std::string createdBy;
};

// A batch with what became of its vouchers at one moment.
struct BatchSummary {
    VoucherBatch batch;
    std::int64_t uses = 0; // the uses each voucher was issued with
    std::optional<std::time_t> expiresAt;
    std::int64_t issued = 0;       // vouchers
    std::int64_t usesRedeemed = 0; // not reversed
    std::int64_t usesLeft = 0;     // of the vouchers still valid
    std::int64_t voided = 0;       // vouchers
};

struct ReleaseRecord {
    std::string deviceType;
    std::string version;
    std::string downloadUrl;
    std::time_t publishedAt = 0;
};

} // namespace vserver
