#pragma once

#include "server/core/password_hash.h"
#include "server/http/http_exchange.h"
#include "server/management/operator_login_throttle.h"
#include "server/management/operator_sessions.h"
#include "server/management/page_renderer.h"
#include "server/store/management_store.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace vserver::management {

struct PlatformSettings {
    // Served over TLS: the session cookie is marked Secure.
    bool secure = false;
    // The cost of the operators' new password hashes.
    PasswordHashCost hashCost = PasswordHashCost::interactive();
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    // The cost of the terminals' new password hashes, which their logins check.
    PasswordHashCost terminalHashCost = PasswordHashCost::terminal();
};

class PlatformPages;

// The management platform: every page and action, from a request to its answer. Free of the
// transport, so it is tested without sockets.
class PlatformHandler final {
public:
    PlatformHandler(ManagementStore &store, PlatformSettings settings);
    ~PlatformHandler();
    PlatformHandler(const PlatformHandler &) = delete;
    PlatformHandler &operator=(const PlatformHandler &) = delete;

    HttpResponse handle(const HttpRequest &request);
    // The page for a form too large for the HTTP layer to take.
    HttpResponse bodyTooLarge();
    // The page for a request that found every queue full: try again.
    HttpResponse busy();

    enum class Access { anyone, signedIn, administrator };
    struct RouteInfo {
        std::string method;
        std::string path;
        Access access;
        // Changes something: refused to a read-only operator.
        bool changes;
    };
    // Every page and action, for tests that walk them all.
    static std::vector<RouteInfo> routes();

private:
    std::unique_ptr<PlatformPages> pages_;
};

// The threads and queue lengths of the platform's pools.
struct PlatformPools {
    unsigned pageThreads = 4;
    std::size_t pageQueue = 128;
    // Year reports and CSV files, at most HeavyPages::kPerMerchant of them per merchant.
    unsigned heavyThreads = 4;
    std::size_t heavyQueue = 16;
    // Logins and the actions that hash a new password: a queue long enough for a shop's whole
    // staff signing in at the opening hour (each waits for the ones before it).
    unsigned passwordThreads = 2;
    std::size_t passwordQueue = 128;
};

// The platform as an HTTP handler; pages, heavy pages and password checks run on bounded pools
// of their own, so a slow password hash never holds the HTTP layer's I/O threads nor the pages.
HttpHandler platformExchange(PlatformHandler &handler, PlatformPools pools = {});

} // namespace vserver::management
