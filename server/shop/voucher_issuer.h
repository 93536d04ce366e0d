#pragma once

#include "server/store/operator_store.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vserver {

// Voucher numbers are random decimal digits: ten of them still fit whole in the voucher column
// of the terminal's records (70 points at 12 points).
inline constexpr std::size_t kVoucherDigits = 10;

// Issues `count` vouchers like `pattern`, each under a fresh random number.
// Returns the vouchers made; with `qrDirectory` each is also written there as NUMBER.png
// (a file that cannot be written is reported on `err`).
std::vector<VoucherRecord> issueVouchers(OperatorStore &store, const VoucherRecord &pattern,
                                         int count, const std::optional<std::string> &qrDirectory,
                                         std::ostream &err);

// One line of a voucher list: number, title, uses left, expiry.
void printVoucher(const VoucherRecord &voucher, std::ostream &out);

} // namespace vserver
