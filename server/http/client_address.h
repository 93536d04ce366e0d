#pragma once

#include "server/http/http_exchange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vserver {

// An IP address literal (IPv4 or IPv6) in its canonical text, or nothing when the text is not
// one. An IPv4 address mapped into IPv6 reads as the IPv4 address.
std::optional<std::string> canonicalAddress(std::string_view text);

// The address a request comes from. A proxy the operator trusts (the chain's nginx) names its
// client in X-Real-IP, which it sets itself whatever the client sent; from anyone else that
// header is the client's own claim and is ignored. A trusted proxy's request without exactly one
// well-formed X-Real-IP counts as the proxy's own.
std::string clientAddress(const std::string &peer, const HttpFields &headers,
                          const std::vector<std::string> &trustedProxies);

} // namespace vserver
