/*
 * Builds the limits the server runs with from the command line and the process's descriptor limit.
 * One table of ranges serves both to recognise an option and to check its value, and parsing stops
 * at the first bad one with a message in place of the limits. The connection cap depends on the
 * soft descriptor limit at that moment, so raiseDescriptorLimit can widen it only when called
 * before parseServeLimits.
 */
#include "server/commands/serve_limits.h"

#include "server/core/request_values.h"
#include "server/http/client_address.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace vserver {

namespace {

struct Range {
    std::string_view option;
    std::int64_t low;
    std::int64_t high;
};

// Both bounds are inclusive. A row added here also needs its own branch in parseServeLimits, whose
// last else stores whatever is left into hashQueue.
constexpr std::array kOptions = {
    Range{"threads", 1, 1024},
    Range{"max-connections", 1, 1000000},
    Range{"max-connections-per-address", 1, 1000000},
    Range{"request-timeout", 1, 3600},
    Range{"idle-timeout", 1, 3600},
    Range{"hash-threads", 1, 64},
    Range{"hash-queue", 1, 100000},
};

// --trusted-proxy A[,B...]: the balancers whose X-Real-IP names the client.
std::optional<std::vector<std::string>> parseTrustedProxies(std::string_view list) {
    std::vector<std::string> proxies;
    // For the three characters x,y the first piece ends at 1 and start becomes 2; the second ends
    // at 3 and start becomes 4, which stops the loop. Because start may equal the size, an empty
    // list or a trailing comma still hands an empty piece to canonicalAddress.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const auto address = canonicalAddress(list.substr(start, comma - start));
        if (!address)
            return std::nullopt;
        proxies.push_back(*address);
        start = comma + 1;
    }
    return proxies;
}

} // namespace

bool isServeLimitOption(std::string_view name) {
    return name == "trusted-proxy" || std::any_of(kOptions.begin(), kOptions.end(),
                                                  [&](const Range &r) { return r.option == name; });
}

std::variant<ServeLimits, std::string> parseServeLimits(const CommandLine &line) {
    ServeLimits limits;
    limits.http.ioThreads = 128;
    limits.http.maxConnections = 10000;
    for (const Range &r : kOptions) {
        const auto text = line.option(r.option);
        if (!text)
            continue;
        const auto value = parseConsumeCount(*text);
        if (!value || *value < r.low || *value > r.high)
            return "--" + std::string(r.option) + " must be from " + std::to_string(r.low) +
                   " to " + std::to_string(r.high);
        const auto v = static_cast<unsigned>(*value);
        if (r.option == "threads")
            limits.http.ioThreads = v;
        else if (r.option == "max-connections")
            limits.http.maxConnections = v;
        else if (r.option == "max-connections-per-address")
            limits.http.maxConnectionsPerAddress = v;
        else if (r.option == "request-timeout")
            limits.http.requestHeadDeadline = std::chrono::seconds(v);
        else if (r.option == "idle-timeout")
            limits.http.idleTimeout = std::chrono::seconds(v);
        else if (r.option == "hash-threads")
            limits.auth.hashThreads = v;
        else
            limits.auth.hashQueue = v;
    }
    if (const auto proxies = line.option("trusted-proxy")) {
        auto parsed = parseTrustedProxies(*proxies);
        if (!parsed)
            return "--trusted-proxy must be IP addresses separated by commas, such as 127.0.0.1";
        limits.http.trustedProxies = std::move(*parsed);
    }
    // A soft limit of 1024 leaves at most 960 connections, whatever was asked for. At 64 or less
    // the subtraction would give zero or wrap round, so the cap then stays as set.
    rlimit files{};
    // A few descriptors stay for the database, its journal and the log.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur > 64)
        limits.http.maxConnections = std::min<unsigned>(limits.http.maxConnections,
                                                        static_cast<unsigned>(files.rlim_cur - 64));
    return limits;
}

void raiseDescriptorLimit() {
    rlimit files{};
    // A process may raise its soft limit up to the hard one without privilege; if the call fails,
    // the old limit stays.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

} // namespace vserver
