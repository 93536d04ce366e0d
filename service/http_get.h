#pragma once

#include "service/body.h"
#include "service/transport.h"

#include <cstddef>
#include <string>

namespace service {

struct TransferLimits {
    long totalTimeoutMs = 10000;          // the whole exchange, trickling bodies included
    std::size_t maxBodyBytes = 64u << 20; // a larger body counts as no answer
};

// A synchronous GET on the calling thread, in an event loop of its own (so inside a running
// Qt application, on any thread). Gives the body bytes whatever the status, or nothing when
// no (complete) answer arrived. Redirects are not followed; TLS peers are verified.
Body httpGet(const std::string &address, const TransferLimits &limits = {});

// The transport of a service at `baseAddress` (scheme and host): one GET per message.
Transport httpTransport(std::string baseAddress, TransferLimits limits);

} // namespace service
