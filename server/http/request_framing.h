#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vserver {

struct HeadField {
    std::string_view name;
    std::string_view value; // as parsed: without the blanks after the colon
};

// A request head as the peer sent it: the target exactly as in the request line, the version,
// and the header fields in the order sent, with their exact sizes.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    std::string_view version;
    std::vector<HeadField> fields;
};

enum class FramingVerdict { accepted, badRequest, notFound };

struct FramingCheck {
    FramingVerdict verdict = FramingVerdict::accepted;
    std::string reason; // for the access line
};

// Whether a head is framed so that every reader of it (a proxy in front, this server) sees the
// same request. Refused (400): several Content-Length fields, Content-Length beside
// Transfer-Encoding, Transfer-Encoding on GET or HEAD or other than "chunked", a field name
// that is not a token (a blank before the colon), control characters in the target or a field,
// a target that is not a path (absolute-form, authority-form, "*"), and HTTP/1.1 without
// exactly one Host. A path with an escaped '/' names no resource (404): it is never taken
// for two segments.
FramingCheck checkFraming(const RequestHead &head);

} // namespace vserver
