/*
 * Works out how long a login attempt must wait from failure counts kept in the store under
 * account, address and pair keys. A caller asks waitFor before checking the password, then reports
 * the outcome through failed or succeeded.
 */
#include "server/management/operator_login_throttle.h"

#include <algorithm>

namespace vserver::management {

std::time_t LoginThrottle::delayAfter(std::int64_t failures) {
    if (failures < kFreeAttempts)
        return 0;
    // Five failures give 1 doubling and 2 seconds, twelve give 256, and thirteen give 512, cut to
    // 300. The limit of 16 keeps the shift in range for huge counts.
    const std::int64_t doublings = std::min<std::int64_t>(failures - kFreeAttempts + 1, 16);
    return std::min<std::time_t>(std::time_t{1} << doublings, kMaxDelaySeconds);
}

std::time_t LoginThrottle::waitSeconds(const std::string &key, std::time_t now) {
    const LoginFailures failures = store_.loginFailures(key);
    if (failures.count == 0 || now - failures.lastAt >= kForgetSeconds)
        return 0;
    const std::time_t until = failures.lastAt + delayAfter(failures.count);
    return until > now ? until - now : 0;
}

std::int64_t LoginThrottle::fail(const std::string &key, std::time_t now) {
    return store_.recordLoginFailure(key, now, now - kForgetSeconds).count;
}

std::time_t LoginThrottle::waitFor(std::string_view login, std::string_view address,
                                   bool remembered, std::time_t now) {
    const std::time_t byAccount = remembered ? 0 : waitSeconds(accountKey(login), now);
    const LoginFailures pair = store_.loginFailures(pairKey(address, login));
    // The pair count is only a switch: it decides whether the address's delay applies to this
    // login and adds no delay of its own.
    const bool failedHere = pair.count > 0 && now - pair.lastAt < kForgetSeconds;
    const std::time_t byAddress = failedHere ? waitSeconds(addressKey(address), now) : 0;
    return std::max(byAccount, byAddress);
}

LoginThrottle::Failures LoginThrottle::failed(std::string_view login, std::string_view address,
                                              std::time_t now) {
    fail(pairKey(address, login), now);
    return {fail(accountKey(login), now), fail(addressKey(address), now)};
}

void LoginThrottle::succeeded(std::string_view login, std::string_view address, bool remembered) {
    // The address's own count stays, but it no longer delays this login until the pair fails
    // again.
    clear(pairKey(address, login));
    if (!remembered)
        clear(accountKey(login));
}

} // namespace vserver::management
