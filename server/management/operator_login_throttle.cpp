#include "server/management/operator_login_throttle.h"

#include <algorithm>

namespace vserver::management {

std::time_t LoginThrottle::delayAfter(std::int64_t failures) {
    if (failures < kFreeAttempts)
        return 0;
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

} // namespace vserver::management
