#pragma once

#include "server/store/store_records.h"

#include <ctime>
#include <string>

namespace vserver {

// What a voucher is at one moment; a voided voucher is voided whatever else holds, an
// expired one expired however many uses it has left.
enum class VoucherState { valid, usedUp, expired, voided };

VoucherState voucherState(const VoucherRecord &voucher, std::time_t now);

// "有效", "已用完", "已过期", "已作废".
const char *voucherStateText(VoucherState state);

} // namespace vserver
