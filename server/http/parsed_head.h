#pragma once

#include "server/http/request_framing.h"

#include <microhttpd.h>

#include <optional>
#include <string_view>

namespace vserver {

// The head libmicrohttpd parsed for this request, with exact field sizes; nothing when the
// parse hid bytes of the head from it: a NUL inside the request line or a field (which ends
// the text there) or an obsolete folded line.
std::optional<RequestHead> parsedHead(MHD_Connection *connection, const char *method,
                                      const char *url, std::string_view rawTarget,
                                      const char *version);

} // namespace vserver
