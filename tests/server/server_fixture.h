/*
 * Stands up a whole voucher service inside the test process: a fresh store on the chosen backend,
 * an authenticator and a message handler over it, seeded with two merchants. Tests either pass a
 * path and query through the handler or work on the same store directly, so each side sees what
 * the other wrote.
 */
#pragma once

#include "server/commands/store_factory.h"
#include "server/core/password_hash.h"
#include "server/protocol/message_handler.h"
#include "server/protocol/terminal_authenticator.h"
#include "server/store/sqlite/sqlite_voucher_store.h"
#include "store_backends.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace vserver::test {

// A local time as the server's clock would read it.
inline std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A negative flag lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Two merchants: the shop with terminal T1 and voucher V-LUNCH, and a rival with terminal T2
// and voucher V-RIVAL. The clock stands still until a test moves it.
class ServiceFixture {
public:
    static constexpr const char *kShopTerminal = "A1B2C3D4E5F6";
    static constexpr const char *kShopPassword = "pw1";
    static constexpr const char *kRivalTerminal = "0000000000B2";
    static constexpr const char *kRivalPassword = "pw2";

    // The clock lambda captures this rather than a copy of the time, so a test that assigns now
    // changes what the handler reads next.
    explicit ServiceFixture(Backend backend = Backend::sqlite)
        : place(backend), opened(openVoucherStore(place.location(), {.create = true})),
          store(*opened), auth(store, PasswordHashCost::minimal()),
          handler(store, auth, [this] { return now; }) {
        // The merchants come first because the terminals and vouchers below are stored with their
        // ids.
        shop = store.ensureMerchant("Shop");
        rival = store.ensureMerchant("Rival");
        bind(kShopTerminal, shop, kShopPassword, "收银台一号", "010-1234");
        bind(kRivalTerminal, rival, kRivalPassword, "Rival till", "999");
        addVoucher("V-LUNCH", shop, "午餐", 5, 1, "A", "次");
        addVoucher("V-RIVAL", rival, "Rival", 5, 1, "", "次");
    }

    void bind(const std::string &id, std::int64_t merchant, const std::string &password,
              const std::string &name = "till", const std::string &tel = "1") {
        store.bindTerminal({id, merchant, "qr_iphone", name, tel,
                            hashPassword(password, PasswordHashCost::minimal())});
    }

    void addVoucher(const std::string &number, std::int64_t merchant, const std::string &title,
                    std::int64_t uses, std::int64_t proposed = 1, const std::string &remark = "",
                    const std::string &type = "次",
                    std::optional<std::time_t> expiresAt = std::nullopt) {
        store.addVoucher({number, merchant, title, remark, type, uses, proposed, expiresAt,
                          std::nullopt, std::nullopt});
    }

    // The number must belong to a stored voucher, as the lookup result is dereferenced directly.
    std::int64_t usesLeft(const std::string &number) { return store.findVoucher(number)->usesLeft; }

    // The answer with a long body read whole, as the HTTP layer sends it.
    Reply send(std::string_view path, std::string_view query) {
        Reply reply = handler.handle(path, query);
        if (reply.pieces) {
            // An empty piece marks the end: "ab", "c", "" append "abc" to the body.
            for (std::string piece; !(piece = reply.pieces()).empty();)
                reply.body += piece;
            reply.pieces = nullptr;
        }
        return reply;
    }

    // The decoded answer of a JSON message.
    nlohmann::json answer(std::string_view path, std::string_view query) {
        // A body that is not JSON makes parse throw, which fails the calling test.
        return nlohmann::json::parse(send(path, query).body);
    }

    // Declaration order matters: members are built downwards and destroyed upwards, so the store
    // is closed before its place is removed.
    StoreLocation place;
    std::unique_ptr<VoucherStore> opened;
    VoucherStore &store;
    std::time_t now = localTime(2026, 3, 14, 15, 9);
    TerminalAuthenticator auth;
    MessageHandler handler;
    std::int64_t shop = 0;
    std::int64_t rival = 0;
};

} // namespace vserver::test
