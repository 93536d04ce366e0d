#pragma once

// The JSON value type by name only, for headers that pass answers by pointer or reference.

#include <nlohmann/json_fwd.hpp>

namespace service {

using Json = nlohmann::json;

} // namespace service
