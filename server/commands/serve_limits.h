#pragma once

#include "server/commands/command_line.h"
#include "server/http/http_exchange.h"
#include "server/protocol/terminal_authenticator.h"

#include <string>
#include <string_view>
#include <variant>

namespace vserver {

// The limits a running server enforces, as its options set them.
struct ServeLimits {
    HttpLimits http;
    AuthenticatorLimits auth;
};

// Options of ServeLimits, for the unknown-option check.
bool isServeLimitOption(std::string_view name);

// The limits from --threads, --max-connections, --max-connections-per-address,
// --request-timeout, --idle-timeout, --hash-threads, --hash-queue and --trusted-proxy
// (defaults for those not given), or why one is wrong. The connection limit is kept within the
// descriptors the process may open.
std::variant<ServeLimits, std::string> parseServeLimits(const CommandLine &line);

// Raises the process's descriptor limit to its hard limit: idle connections cost a descriptor.
void raiseDescriptorLimit();

} // namespace vserver
