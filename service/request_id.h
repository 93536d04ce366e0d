#pragma once

#include <string>
#include <string_view>

namespace service {

// A new name for one consumption: 128 random bits from the system's source, as 32 lower-case
// hexadecimal digits. A service that keeps it answers a repeat with the first answer.
std::string newRequestId();

// 32 lower-case hexadecimal digits.
bool isRequestId(std::string_view text);

} // namespace service
