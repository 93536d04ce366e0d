/*
 * Decides which address a request is attributed to, passing both the peer and the header's value
 * through canonicalAddress so that different spellings of one address compare equal.
 */
#include "server/http/client_address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace vserver {

std::optional<std::string> canonicalAddress(std::string_view text) {
    // INET6_ADDRSTRLEN counts the terminating NUL, so a text that long cannot be an address.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    const std::string zeroEnded(text);
    char out[INET6_ADDRSTRLEN] = "";
    in_addr v4{};
    if (inet_pton(AF_INET, zeroEnded.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::optional<std::string>(out)
                                                        : std::nullopt;
    in6_addr v6{};
    if (inet_pton(AF_INET6, zeroEnded.c_str(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::optional<std::string>(out)
                                                        : std::nullopt;
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::optional<std::string>(out)
                                                     : std::nullopt;
}

std::string clientAddress(const std::string &peer, const HttpFields &headers,
                          const std::vector<std::string> &trustedProxies) {
    if (trustedProxies.empty())
        return peer;
    // A dual-stack listener sees an IPv4 proxy as ::ffff:a.b.c.d.
    const std::string proxy = canonicalAddress(peer).value_or(peer);
    if (std::find(trustedProxies.begin(), trustedProxies.end(), proxy) == trustedProxies.end())
        return peer;
    const std::string *named = nullptr;
    for (const auto &[name, value] : headers) {
        // An exact match is enough because requestOf lower-cases the names.
        if (name != "x-real-ip")
            continue;
        if (named)
            return peer; // two: neither is the proxy's word alone
        named = &value;
    }
    if (!named)
        return peer;
    // An empty or malformed value yields the peer as given, not its canonical form.
    return canonicalAddress(*named).value_or(peer);
}

} // namespace vserver
