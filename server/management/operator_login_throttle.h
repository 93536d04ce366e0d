#pragma once

#include "server/store/management_store.h"

#include <ctime>
#include <string>
#include <string_view>

namespace vserver::management {

// Wrong passwords slow further attempts down, counted per account and per address in the
// store (so every instance counts alike). After kFreeAttempts failures each further attempt
// waits 2, 4, 8 ... seconds after the last failure, at most kMaxDelaySeconds; failures older
// than kForgetSeconds are forgotten.
//
// Neither count may keep the real operator out: an account's delay does not apply to the
// addresses the operator signed in from before (someone guessing elsewhere cannot block the
// shop), and an address's delay applies only to the logins that address got wrong (one
// guesser behind a shared address cannot block everyone else behind it).
class LoginThrottle final {
public:
    static constexpr std::int64_t kFreeAttempts = 5;
    static constexpr std::time_t kMaxDelaySeconds = 300;
    static constexpr std::time_t kForgetSeconds = 15 * 60;

    explicit LoginThrottle(ManagementStore &store) : store_(store) {}

    static std::string accountKey(std::string_view login) {
        return "account:" + std::string(login);
    }
    static std::string addressKey(std::string_view address) {
        return "address:" + std::string(address);
    }
    static std::string pairKey(std::string_view address, std::string_view login) {
        return "pair:" + std::string(address) + " " + std::string(login);
    }

    // Seconds an attempt on `login` from `address` waits; `remembered` when the operator has
    // signed in from that address before.
    std::time_t waitFor(std::string_view login, std::string_view address, bool remembered,
                        std::time_t now);
    struct Failures {
        std::int64_t byAccount = 0;
        std::int64_t byAddress = 0;
    };
    Failures failed(std::string_view login, std::string_view address, std::time_t now);
    // A good login: the address's own failures on the login are forgiven; the account's only
    // when the login passed its delay (a remembered address does not forgive a guesser).
    void succeeded(std::string_view login, std::string_view address, bool remembered);

    // Seconds until this key may try again; 0 when it may now.
    std::time_t waitSeconds(const std::string &key, std::time_t now);
    // Counts a failure; returns the failures now counted.
    std::int64_t fail(const std::string &key, std::time_t now);
    void clear(const std::string &key) { store_.clearLoginFailures(key); }

    static std::time_t delayAfter(std::int64_t failures);

private:
    ManagementStore &store_;
};

} // namespace vserver::management
