/*
 * Counts wrong passwords by address and by device id, and turns the counts into a delay for the
 * next check. The caller asks waitFor before a check and reports its end through failed or
 * succeeded; nothing here sleeps. Those three calls take the mutex, while current, bump and
 * trusted expect it to be held already.
 */
#include "server/protocol/login_throttle.h"

#include <algorithm>

namespace vserver {

namespace {

constexpr std::size_t kGoodAddressesPerDevice = 4;

} // namespace

// Drops a lapsed count when it is read. The quiet period runs from the last wrong password, so
// steady failures keep a count alive.
unsigned LoginThrottle::current(Counts &counts, std::string_view key, Clock::time_point now) {
    const auto it = counts.find(std::string(key));
    if (it == counts.end())
        return 0;
    if (now - it->second.last > policy_.forgetAfter) {
        counts.erase(it);
        return 0;
    }
    return it->second.failures;
}

unsigned LoginThrottle::bump(Counts &counts, std::string_view key, Clock::time_point now) {
    if (counts.size() >= policy_.maxTracked) {
        std::erase_if(counts,
                      [&](const auto &e) { return now - e.second.last > policy_.forgetAfter; });
        // Still full: a spray of fresh keys. Forgetting all keeps memory bounded; the
        // addresses behind the spray are counted again from their next wrong password.
        if (counts.size() >= policy_.maxTracked)
            counts.clear();
    }
    const unsigned before = current(counts, key, now);
    Count &c = counts[std::string(key)];
    c.failures = before + 1;
    c.last = now;
    return c.failures;
}

bool LoginThrottle::trusted(std::string_view deviceId, std::string_view address) const {
    const auto it = goodAddresses_.find(std::string(deviceId));
    return it != goodAddresses_.end() &&
           std::find(it->second.begin(), it->second.end(), address) != it->second.end();
}

LoginThrottle::Wait LoginThrottle::waitFor(std::string_view deviceId, std::string_view address,
                                           Clock::time_point now, bool knownAddress) {
    std::lock_guard lock(mutex_);
    const unsigned fromAddress = current(byAddress_, address, now);
    // An address the device has logged in from skips the device's count, but still answers for its
    // own.
    const unsigned forDevice =
        knownAddress || trusted(deviceId, address) ? 0 : current(byDevice_, deviceId, now);
    const unsigned failures = std::max(fromAddress, forDevice);
    if (failures < policy_.freeFailures)
        return {std::chrono::milliseconds(0), fromAddress > 0};
    // With the default policy, 3 failures give 250 ms, 4 give 500, 5 give 1000, and 7 or more the
    // cap of 4000. Limiting the doublings keeps the shift in range after many failures.
    const unsigned doublings = std::min(failures - policy_.freeFailures, 20u);
    return {std::min(policy_.maxDelay,
                     std::chrono::milliseconds(policy_.firstDelay.count() << doublings)),
            fromAddress > 0};
}

LoginThrottle::Failures LoginThrottle::failed(std::string_view deviceId, std::string_view address,
                                              Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return {bump(byAddress_, address, now), bump(byDevice_, deviceId, now)};
}

void LoginThrottle::succeeded(std::string_view deviceId, std::string_view address) {
    std::lock_guard lock(mutex_);
    // The device's count stays, so a good login does not lift the delay for other addresses
    // guessing at the same id.
    byAddress_.erase(std::string(address));
    if (goodAddresses_.size() >= policy_.maxTracked)
        goodAddresses_.clear();
    auto &good = goodAddresses_[std::string(deviceId)];
    if (std::find(good.begin(), good.end(), address) != good.end())
        return;
    // Drops the address added first; logging in again from a listed address does not move it back.
    if (good.size() >= kGoodAddressesPerDevice)
        good.erase(good.begin());
    good.emplace_back(address);
}

} // namespace vserver
