/*
 * Splits a listen address at its last colon and yields a host without brackets plus a numeric
 * port, or nothing when either half is malformed.
 */
#include "server/http/listen_address.h"

#include <charconv>

namespace vserver {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    // An IPv6 host holds colons itself, so the last one separates: "[::1]:80" gives "[::1]" and
    // "80".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt; // an IPv6 address needs its brackets
    }
    int port = -1;
    // from_chars stops at the first non-digit without an error, so "80x" is caught only by
    // comparing end.
    const auto [end, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
        port < 0 || port > 65535)
        return std::nullopt;
    return ListenAddress{std::string(host), port};
}

} // namespace vserver
