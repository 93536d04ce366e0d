#pragma once

#include "server/http/http_exchange.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vserver::management {

// Pages that read a long period (a year's report, a CSV) are few at once per merchant, so one
// shop's exports cannot take the threads that serve every other shop's pages.
class HeavyPages final {
public:
    static constexpr int kPerMerchant = 2;

    // Whether the request reads a long period.
    static bool isHeavy(const HttpRequest &request);

    // A place for one heavy page of the merchant, held until the handle is dropped; nothing
    // when the merchant has kPerMerchant running.
    std::shared_ptr<void> tryEnter(std::int64_t merchantId);

private:
    std::mutex mutex_;
    std::map<std::int64_t, int> running_;
};

} // namespace vserver::management
