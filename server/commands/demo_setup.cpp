/*
 * Prepares a database for demonstration: a merchant with sample vouchers, a terminal bound to it,
 * and an administrator account. Vouchers are issued only while the merchant has none, but both
 * passwords are generated anew on each call, so earlier ones stop working. Only the hashes go to
 * the store; the clear text exists in a local variable and in the printed output.
 */
#include "server/commands/demo_setup.h"

#include "server/core/local_time.h"
#include "server/core/password_hash.h"
#include "server/shop/qr_png.h"
#include "server/shop/shop_actions.h"
#include "server/shop/voucher_issuer.h"
#include "server/store/operator_store.h"

#include <ctime>
#include <filesystem>

namespace vserver {

namespace {

struct DemoVoucher {
    const char *title;
    const char *remark;
    const char *consumeType;
    int uses;
    int defaultCount;
    bool expired;
};

// Each row shows a different case. The third has 3 uses and a default count of 2, so after one
// default consumption a single use is left, fewer than the default. The last row alone gets an
// expiry date.
constexpr DemoVoucher kDemoVouchers[] = {
    {"午餐券", "工作日午餐一份", "次", 10, 1, false},
    {"洗车卡", "普通洗车，不含打蜡", "次", 5, 1, false},
    {"咖啡券", "任意中杯饮品", "杯", 3, 2, false},
    {"体验课", "限本人使用", "次", 1, 1, false},
    {"过期代金券", "已过期：消费会被拒绝", "次", 2, 1, true},
};

} // namespace

void prepareDemo(OperatorStore &store, const std::string &deviceId,
                 const std::optional<std::string> &qrDirectory, std::ostream &out) {
    const std::int64_t merchant = store.ensureMerchant("演示商户");
    // Without this check each start would add another five vouchers to the same database.
    if (store.vouchersOf(merchant).empty()) {
        const std::time_t now = std::time(nullptr);
        for (const DemoVoucher &d : kDemoVouchers) {
            VoucherRecord pattern;
            pattern.merchantId = merchant;
            pattern.title = d.title;
            pattern.remark = d.remark;
            pattern.consumeType = d.consumeType;
            pattern.usesLeft = d.uses;
            pattern.defaultConsumeNumber = d.defaultCount;
            if (d.expired)
                pattern.expiresAt = periodStart(now, 1); // ended at midnight
            issueVouchers(store, pattern, 1, std::nullopt, out);
        }
    }

    const std::string password = generatePassword();
    // The bind runs on every call, whether or not vouchers were issued, because the new password
    // has to reach the store before it is printed.
    store.bindTerminal({deviceId, merchant, "qr_iphone", "演示终端", "400-800-0000",
                        hashPassword(password, PasswordHashCost::terminal())});

    out << "demo merchant: 演示商户\n"
        << "demo terminal: " << deviceId << "\n"
        << "demo password: " << password << "   (new at every demo start)\n"
        << "demo vouchers:\n";
    if (qrDirectory)
        std::filesystem::create_directories(*qrDirectory);
    for (const VoucherRecord &v : store.vouchersOf(merchant)) {
        out << "  ";
        printVoucher(v, out);
        // Written at every start, so a fresh folder gets the codes of an older database.
        if (qrDirectory)
            writeQrPng(v.number,
                       (std::filesystem::path(*qrDirectory) / (v.number + ".png")).string());
    }
    if (qrDirectory)
        out << "QR codes of the vouchers: " << *qrDirectory << "\n";
}

void prepareDemoAdministrator(OperatorStore &store, std::ostream &out) {
    const std::string password = generatePassword();
    const std::string hash = hashPassword(password, PasswordHashCost::interactive());
    // An existing account keeps its id and gets only a new hash; adding it again would collide
    // with its own login.
    if (const auto existing = store.findOperator("admin")) {
        store.setOperatorPassword(existing->id, hash);
    } else {
        OperatorRecord admin;
        admin.login = "admin";
        admin.role = OperatorRole::administrator;
        admin.passwordHash = hash;
        store.addOperator(admin);
    }
    out << "demo administrator: admin\n"
        << "demo administrator password: " << password << "   (new at every demo start)\n";
}

} // namespace vserver
