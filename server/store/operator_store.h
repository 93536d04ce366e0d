#pragma once

#include "server/store/terminal_store.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver {

// What operators change: merchants, terminals, vouchers and their batches, operators,
// settings, releases and the audit trail. Operators read what terminals read too.
class OperatorStore : public TerminalStore {
public:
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

    // Nothing when the login is taken.
    virtual std::optional<std::int64_t> addOperator(const OperatorRecord &op) = 0;
    virtual std::optional<OperatorRecord> findOperator(std::string_view login) = 0;
    virtual std::optional<OperatorRecord> findOperatorById(std::int64_t id) = 0;
    virtual std::vector<OperatorRecord> operators() = 0;
    virtual void setOperatorPassword(std::int64_t id, const std::string &passwordHash) = 0;

    // The audit trail, newest first, below `beforeId` when given.
    virtual void addAudit(const AuditEntry &entry) = 0;
    virtual std::vector<AuditEntry> auditEntries(std::optional<std::int64_t> beforeId,
                                                 std::size_t limit) = 0;

    virtual std::optional<std::string> merchantName(std::int64_t id) = 0;
    // An unbound terminal keeps its row, for its consumptions, without a password hash: it
    // logs in no more and may be bound again. False when it was not bound.
    virtual bool unbindTerminal(std::string_view deviceId) = 0;

    virtual std::int64_t addBatch(const VoucherBatch &batch) = 0;
    virtual std::vector<VoucherBatch> batchesOf(std::int64_t merchantId) = 0;
    virtual std::optional<VoucherBatch> findBatch(std::int64_t id) = 0;
    virtual std::vector<VoucherRecord> vouchersOfBatch(std::int64_t batchId) = 0;
    // The merchant's batches, newest first, or one batch, with their figures at `now`.
    virtual std::vector<BatchSummary> batchSummaries(std::int64_t merchantId, std::time_t now) = 0;
    virtual std::optional<BatchSummary> batchSummary(std::int64_t batchId, std::time_t now) = 0;

    // One consumption by its id, with its merchant and its reversal.
    virtual std::optional<ConsumptionRow> findConsumption(std::int64_t id) = 0;
    // Gives a consumption's uses back to its voucher and marks it reversed, in one
    // transaction; false when there is no such consumption or it was reversed already.
    virtual bool reverseConsumption(std::int64_t id, const Reversal &reversal) = 0;
    // Takes a voiding back; false when there is no such voucher or it is not void.
    virtual bool restoreVoucher(std::string_view number) = 0;

    virtual std::vector<ReleaseRecord> allReleases() = 0;
    // False when there is no such release.
    virtual bool withdrawRelease(std::string_view deviceType, std::string_view version) = 0;
};

} // namespace vserver
