#include "server/management/heavy_pages.h"

#include "server/management/form_fields.h"

namespace vserver::management {

bool HeavyPages::isHeavy(const HttpRequest &request) {
    if (request.method != "GET")
        return false;
    if (request.path == "/consumptions.csv" || request.path == "/report.csv")
        return true;
    if (request.path != "/report")
        return false;
    // The short periods are light; a year or a typed range may span any length.
    FormError error;
    const auto fields = parseForm(request.rawQuery, error);
    const std::string period = fields ? fields->text("period") : std::string();
    return period == "365" || period == "range";
}

std::shared_ptr<void> HeavyPages::tryEnter(std::int64_t merchantId) {
    std::lock_guard lock(mutex_);
    int &running = running_[merchantId];
    if (running >= kPerMerchant)
        return nullptr;
    ++running;
    // Any pointer that is not null: the handle is its deleter.
    return std::shared_ptr<void>(static_cast<void *>(this), [this, merchantId](void *) {
        std::lock_guard lock(mutex_);
        if (--running_[merchantId] == 0)
            running_.erase(merchantId);
    });
}

} // namespace vserver::management
