// The platform behind the HTTP layer: pages, heavy pages and password checks each on a bounded
// pool of their own, so a burst of one kind never queues the others, and a full queue answers
// at once that the server is busy instead of letting every request wait.

#include "server/core/bounded_pool.h"
#include "server/management/heavy_pages.h"
#include "server/management/platform_handler.h"

#include <memory>
#include <string_view>

namespace vserver::management {

namespace {

// The requests that hash or check a password (Argon2, tens of milliseconds each).
bool checksPassword(const HttpRequest &request) {
    if (request.method != "POST")
        return false;
    for (const std::string_view path :
         {"/login", "/terminals/add", "/terminals/reset", "/operators/add", "/operators/reset"})
        if (request.path == path)
            return true;
    return false;
}

struct Pools {
    explicit Pools(const PlatformPools &sizes)
        : pages(sizes.pageThreads, sizes.pageQueue), heavy(sizes.heavyThreads, sizes.heavyQueue),
          passwords(sizes.passwordThreads, sizes.passwordQueue) {}
    BoundedPool pages;
    BoundedPool heavy;
    BoundedPool passwords;
};

} // namespace

HttpHandler platformExchange(PlatformHandler &handler, PlatformPools sizes) {
    auto pools = std::make_shared<Pools>(sizes);
    return [&handler, pools](HttpRequest &&request, const HttpResponder &respond) {
        BoundedPool &pool = checksPassword(request)        ? pools->passwords
                            : HeavyPages::isHeavy(request) ? pools->heavy
                                                           : pools->pages;
        auto shared = std::make_shared<HttpRequest>(std::move(request));
        BoundedPool::Job job = [&handler, shared, respond](bool run) {
            respond.send(run ? handler.handle(*shared) : handler.busy());
        };
        if (!pool.trySubmit(job))
            respond.send(handler.busy());
    };
}

} // namespace vserver::management
