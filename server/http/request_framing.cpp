/*
 * Judges a parsed request head and returns the first rule it breaks, or an accepted verdict. The
 * target is checked first, then one pass over the fields validates each and counts those that
 * affect framing. Rules spanning several fields follow, since they need the final counts. The
 * escaped slash comes last, so a head that is also malformed gets 400 and not 404.
 */
#include "server/http/request_framing.h"

#include <algorithm>
#include <cctype>

namespace vserver {

namespace {

bool isTokenChar(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Header names compare without regard to case. The size test must come first, because std::equal
// reads as many characters from b as a has.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

FramingCheck refused(std::string reason) {
    return {FramingVerdict::badRequest, "refused: " + std::move(reason)};
}

bool hasEscapedSlash(std::string_view path) {
    // Both digits must exist before they are read: "/a%2" ends the loop. "/a%2Fb" matches, but
    // "/a%252F" does not, as the text is not decoded.
    for (std::size_t at = path.find('%'); at != std::string_view::npos && at + 2 < path.size();
         at = path.find('%', at + 1))
        if (path[at + 1] == '2' && (path[at + 2] == 'f' || path[at + 2] == 'F'))
            return true;
    return false;
}

} // namespace

FramingCheck checkFraming(const RequestHead &head) {
    for (const char c : head.target)
        if (isControl(static_cast<unsigned char>(c)) || c == ' ')
            return refused("control character in the target");
    // Only the origin form is served: an absolute target is never routed by its path alone.
    if (head.target.empty() || head.target.front() != '/')
        return refused("target is not a path");

    unsigned contentLengths = 0, transferEncodings = 0, hosts = 0;
    std::string_view transferEncoding;
    for (const HeadField &field : head.fields) {
        // all_of is true for an empty range, so an empty name needs its own test.
        if (field.name.empty() || !std::all_of(field.name.begin(), field.name.end(), [](char c) {
                return isTokenChar(static_cast<unsigned char>(c));
            }))
            return refused("malformed header name");
        for (const char c : field.value)
            if (isControl(static_cast<unsigned char>(c)) && c != '\t')
                return refused("control character in a header");
        if (sameName(field.name, "content-length")) {
            ++contentLengths;
            // Digits only: "+5", "-1" and a list such as "5, 5" are refused.
            if (field.value.empty() || !std::all_of(field.value.begin(), field.value.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; }))
                return refused("malformed Content-Length");
        } else if (sameName(field.name, "transfer-encoding")) {
            ++transferEncodings;
            transferEncoding = field.value;
        } else if (sameName(field.name, "host")) {
            ++hosts;
        }
    }
    // Repeats are refused even when their values agree.
    if (contentLengths > 1)
        return refused("repeated Content-Length");
    if (transferEncodings > 0) {
        if (contentLengths > 0)
            return refused("Content-Length with Transfer-Encoding");
        if (head.method == "GET" || head.method == "HEAD")
            return refused("Transfer-Encoding on " + std::string(head.method));
        // The whole value must match, in any case: "Chunked" passes, "gzip, chunked" does not.
        if (transferEncodings > 1 || !sameName(transferEncoding, "chunked"))
            return refused("Transfer-Encoding other than chunked");
    }
    // A missing Host is tolerated for versions other than HTTP/1.1, a repeated one for none.
    if (hosts > 1 || (hosts == 0 && head.version == "HTTP/1.1"))
        return refused(hosts ? "repeated Host" : "no Host");

    // Only the part before '?' is searched, so "/a?next=%2Fb" passes; without a '?' substr keeps
    // the whole target.
    if (hasEscapedSlash(head.target.substr(0, head.target.find('?'))))
        return {FramingVerdict::notFound, "escaped '/' in the path"};
    return {};
}

} // namespace vserver
