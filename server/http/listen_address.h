#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vserver {

// Where the server listens unless told otherwise; the terminal's default service address
// points here.
inline constexpr const char *kDefaultListenHost = "127.0.0.1";
inline constexpr int kDefaultListenPort = 8471;
// The management platform's own address, so it can be exposed apart from the terminals'.
inline constexpr int kDefaultAdminListenPort = 8472;

struct ListenAddress {
    std::string host;
    int port = 0;
};

// "HOST:PORT" or "[IPv6]:PORT", port 0 to 65535 (0 picks a free one).
std::optional<ListenAddress> parseListenAddress(std::string_view text);

} // namespace vserver
