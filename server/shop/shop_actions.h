#pragma once

#include "server/core/password_hash.h"
#include "server/store/operator_store.h"

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vserver {

// The changes a shop makes to its data, each written to the audit trail with who made it. The
// operator commands and the management platform's pages both go through these.
struct Actor {
    std::string name; // an operator's login, or "命令行" for an operator command
    std::time_t now = 0;
};

// Who runs an operator command, now.
Actor commandActor();

// Binds (or rebinds) a terminal to the merchant under a new generated password, returned once.
std::string bindTerminalAudited(OperatorStore &store, const Actor &actor, TerminalRecord terminal,
                                PasswordHashCost cost);

// A new generated password for a bound terminal; nothing when the merchant has no such terminal.
std::optional<std::string> resetTerminalPassword(OperatorStore &store, const Actor &actor,
                                                 std::int64_t merchantId,
                                                 const std::string &deviceId,
                                                 PasswordHashCost cost);

bool renameTerminalAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                           const std::string &deviceId, const std::string &name,
                           const std::string &tel);

bool unbindTerminalAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                           const std::string &deviceId);

struct IssuedBatch {
    VoucherBatch batch;
    std::vector<VoucherRecord> vouchers;
};

// Issues `count` vouchers like `pattern` as one batch; with `qrDirectory` each is also written
// there as NUMBER.png (a file that cannot be written is reported on `err`).
IssuedBatch issueBatch(OperatorStore &store, const Actor &actor, VoucherRecord pattern, int count,
                       const std::optional<std::string> &qrDirectory, std::ostream &err);

// Voids a voucher of the merchant: it can still be looked up, no longer consumed.
bool voidVoucherAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                        const std::string &number);

// Takes a voiding back: the voucher can be consumed again.
bool restoreVoucherAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                           const std::string &number);

enum class ReversalOutcome { reversed, alreadyReversed, notFound, reasonMissing };

// Takes a consumption back with the reason given: its uses return to the voucher and the
// record shows who, when and why. With a merchant, another merchant's consumption is as absent
// as an unknown one.
ReversalOutcome reverseConsumptionAudited(OperatorStore &store, const Actor &actor,
                                          std::optional<std::int64_t> merchantId, std::int64_t id,
                                          const std::string &reason);

void publishReleaseAudited(OperatorStore &store, const Actor &actor, const std::string &deviceType,
                           const ClientRelease &release);
bool withdrawReleaseAudited(OperatorStore &store, const Actor &actor, const std::string &deviceType,
                            const std::string &version);

// An operator's login: 1 to 64 letters, digits or _ - . @.
bool isOperatorLogin(std::string_view login);

// A new operator under a generated password, returned once; nothing when the login is taken.
std::optional<std::string> addOperatorAudited(OperatorStore &store, const Actor &actor,
                                              OperatorRecord record, PasswordHashCost cost);

} // namespace vserver
