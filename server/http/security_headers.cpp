/*
 * Fills in default security headers on an answer just before it is sent out, adding a header only
 * when no field of that name is present. It must therefore run after the answer's own headers are
 * set.
 */
#include "server/http/security_headers.h"

#include <algorithm>
#include <cctype>

namespace vserver {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

void completeSecurityHeaders(HttpFields &headers, bool tls) {
    static const std::pair<const char *, const char *> kAlways[] = {
        {"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    const auto add = [&](const char *name, const char *value) {
        // Names match in any case, so an existing "cache-control" suppresses the default instead
        // of leaving two conflicting fields.
        if (std::none_of(headers.begin(), headers.end(),
                         [&](const auto &h) { return sameName(h.first, name); }))
            headers.emplace_back(name, value);
    };
    for (const auto &[name, value] : kAlways)
        add(name, value);
    // Browsers ignore this header over plain HTTP; the age is in seconds, 365 days.
    if (tls)
        add("Strict-Transport-Security", "max-age=31536000");
}

} // namespace vserver
