/*
 * Formats one access log line with the password values in the query masked. The target is redacted
 * first, while its separators and percent escapes are still as received, and then escaped for
 * printing, as are the peer and method.
 */
#include "access_log.h"

#include "query_string.h"

#include <algorithm>
#include <cstdio>

namespace vserver {

namespace {

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A space is escaped too, because it separates the fields of the line, and so is the
        // backslash, so that \x in the output always starts an escape. A space becomes \x20.
        if (byte < 0x21 || byte > 0x7e || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string redactedTarget(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos)
        return std::string(target);
    std::string out(target.substr(0, question + 1));
    const std::string_view query = target.substr(question + 1);
    std::size_t start = 0;
    // For "/a?x=1&password=abc&y" the result is "/a?x=1&password=***&y". The bound includes size()
    // so that an empty piece after a trailing '&' is still visited; the last piece sets start to
    // size() + 1, which ends the loop.
    while (start <= query.size()) {
        const std::size_t amp = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        // The key is compared decoded: "pass%77ord" is the password too.
        const auto key = percentDecode(pair.substr(0, eq));
        if (!key) {
            // A key we cannot read might be the password: keep none of the pair.
            out += "***";
        } else if (*key == "password" && eq != std::string_view::npos) {
            out += pair.substr(0, eq + 1);
            out += "***";
        } else {
            out += pair;
        }
        if (amp < query.size())
            out += '&';
        start = amp + 1;
    }
    return out;
}

std::string accessLine(std::time_t at, std::string_view peer, std::string_view method,
                       std::string_view target, int status, std::size_t bodyBytes) {
    std::tm local{};
    localtime_r(&at, &local);
    // A four-digit year gives 24 characters plus the terminator.
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(time) + " " + printable(peer) + " " + printable(method) + " " +
           printable(redactedTarget(target)) + " " + std::to_string(status) + " " +
           std::to_string(bodyBytes);
}

} // namespace vserver
