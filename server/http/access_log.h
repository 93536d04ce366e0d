#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vserver {

// The request target as it may be logged. A query parameter whose key names a password ("pass"
// or "pwd" among its letters, in any case, after one decoding of its escapes) has its value
// written as "***"; a parameter whose key cannot be decoded is written as "***" whole, and so is
// what follows a second '?'. Parameters split at '&' and ';' alike. In the path, the user
// information of an absolute target and the value of a segment named like a password are
// hidden the same way.
std::string redactedTarget(std::string_view target);

// One access line, without a line break: time, peer, method, redacted target, status, bytes,
// and the note in parentheses when there is one (why a 500, a refusal's cause). Bytes outside
// printable ASCII are written as \xHH so a line stays one line.
std::string accessLine(std::time_t at, std::string_view peer, std::string_view method,
                       std::string_view target, int status, std::size_t bodyBytes,
                       std::string_view note = {});

} // namespace vserver
