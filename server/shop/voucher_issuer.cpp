/*
 * Makes vouchers by copying a pattern under random numbers, leaving it to the store to refuse a
 * number in use, and prints vouchers as text. A voucher is stored before its image is written, so
 * a failed image costs a message, not the voucher.
 */
#include "server/shop/voucher_issuer.h"

#include "server/core/local_time.h"
#include "server/core/password_hash.h"
#include "server/shop/qr_png.h"

#include <filesystem>

namespace vserver {

std::vector<VoucherRecord> issueVouchers(OperatorStore &store, const VoucherRecord &pattern,
                                         int count, const std::optional<std::string> &qrDirectory,
                                         std::ostream &err) {
    // Done up front: a directory that cannot be created throws before any voucher is stored.
    if (qrDirectory)
        std::filesystem::create_directories(*qrDirectory);
    std::vector<VoucherRecord> made;
    // Counts vouchers stored, not attempts; a count of zero or less makes none.
    while (static_cast<int>(made.size()) < count) {
        VoucherRecord voucher = pattern;
        voucher.number = generateDigits(kVoucherDigits);
        if (!store.addVoucher(voucher))
            continue; // the number was taken: draw another
        if (qrDirectory) {
            const auto path = std::filesystem::path(*qrDirectory) / (voucher.number + ".png");
            if (!writeQrPng(voucher.number, path.string()))
                err << "could not write " << path.string() << "\n";
        }
        made.push_back(std::move(voucher));
    }
    return made;
}

void printVoucher(const VoucherRecord &v, std::ostream &out) {
    out << v.number << "  " << v.title << "  " << v.usesLeft << v.consumeType;
    // The expiry is the first second no longer valid: midnight starting 1 June prints as 31 May.
    if (v.expiresAt)
        out << "  valid through " << dayText(*v.expiresAt - 1);
    out << "\n";
}

} // namespace vserver
