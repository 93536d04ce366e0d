#pragma once

#include <optional>
#include <string>

namespace service {

// The body bytes of an answer, or nothing when no answer arrived.
using Body = std::optional<std::string>;

} // namespace service
