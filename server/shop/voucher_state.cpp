/*
 * Derives a voucher's state from its record and a given moment, and names each state; the checks
 * run in order of precedence, so the first that holds wins.
 */
#include "server/shop/voucher_state.h"

namespace vserver {

VoucherState voucherState(const VoucherRecord &voucher, std::time_t now) {
    if (voucher.voidedAt)
        return VoucherState::voided;
    // The expiry second itself is too late: with 1000, a voucher is expired at 1000 but not at
    // 999.
    if (voucher.expiresAt && *voucher.expiresAt <= now)
        return VoucherState::expired;
    if (voucher.usesLeft <= 0)
        return VoucherState::usedUp;
    return VoucherState::valid;
}

const char *voucherStateText(VoucherState state) {
    switch (state) {
    case VoucherState::valid:
        return "有效";
    case VoucherState::usedUp:
        return "已用完";
    case VoucherState::expired:
        return "已过期";
    case VoucherState::voided:
        return "已作废";
    }
    return "";
}

} // namespace vserver
