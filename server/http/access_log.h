#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vserver {

// The request target with the value of every parameter whose key holds "password" replaced by
// "***". Keys are compared in any case and after decoding percent escapes (twice escaped too),
// and parameters split at '&' and ';' alike, so `Password=`, `;password=`, `password%00=` and
// `pass%2577ord=` are all hidden. A parameter whose key cannot be read is hidden whole.
std::string redactedTarget(std::string_view target);

// One access line, without a line break: time, peer, method, redacted target, status, bytes,
// and the note in parentheses when there is one (why a 500, a refusal's cause). Bytes outside
// printable ASCII are written as \xHH so a line stays one line.
std::string accessLine(std::time_t at, std::string_view peer, std::string_view method,
                       std::string_view target, int status, std::size_t bodyBytes,
                       std::string_view note = {});

} // namespace vserver
