#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vserver {

// The request target with the value of every `password` parameter replaced by "***".
std::string redactedTarget(std::string_view target);

// One access line, without a line break: time, peer, method, redacted target, status, bytes.
// Bytes outside printable ASCII in the target are written as \xHH so a line stays one line.
std::string accessLine(std::time_t at, std::string_view peer, std::string_view method,
                       std::string_view target, int status, std::size_t bodyBytes);

} // namespace vserver
