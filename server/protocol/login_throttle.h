#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vserver {

struct ThrottlePolicy {
    unsigned freeFailures = 3; // wrong passwords answered without delay
    std::chrono::milliseconds firstDelay{250};
    std::chrono::milliseconds maxDelay{4000}; // stays well inside the terminal's 10 s bound
    std::chrono::seconds forgetAfter{900};    // a count is forgotten after this long quiet
    std::size_t maxTracked = 100000;          // device ids and addresses kept at most
};

// Slows repeated wrong passwords: a check waits first, longer for every wrong password (up to a
// cap) from the same address or for the same device id. A device id's count does not slow the
// addresses that device has logged in from, so its own terminal still gets through while
// someone elsewhere guesses its password. Unbound device ids are counted alike, so the delay
// does not tell which ids are bound.
class LoginThrottle final {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(ThrottlePolicy policy = {}) : policy_(policy) {}

    struct Wait {
        std::chrono::milliseconds delay{0};
        // The address has given wrong passwords lately: its checks queue behind the others'.
        bool suspect = false;
    };
    // `knownAddress`: the store knows the device logged in from this address before.
    Wait waitFor(std::string_view deviceId, std::string_view address, Clock::time_point now,
                 bool knownAddress = false);

    struct Failures {
        unsigned fromAddress = 0;
        unsigned forDevice = 0;
    };
    // Counts a wrong password; the counts including this one.
    Failures failed(std::string_view deviceId, std::string_view address, Clock::time_point now);
    void succeeded(std::string_view deviceId, std::string_view address);

private:
    struct Count {
        unsigned failures = 0;
        Clock::time_point last;
    };
    using Counts = std::unordered_map<std::string, Count>;

    unsigned current(Counts &counts, std::string_view key, Clock::time_point now);
    unsigned bump(Counts &counts, std::string_view key, Clock::time_point now);
    bool trusted(std::string_view deviceId, std::string_view address) const;

    ThrottlePolicy policy_;
    std::mutex mutex_;
    Counts byAddress_;
    Counts byDevice_;
    std::unordered_map<std::string, std::vector<std::string>> goodAddresses_;
};

} // namespace vserver
