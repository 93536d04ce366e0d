#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vserver {

// The terminal number as the terminal sends it in `device_id`: twelve upper-case hexadecimal
// digits. An operator may type it as a hardware address ("02:fc:00:00:00:01", "02-FC-...",
// "02 fc ..."); colons, dashes and blanks are dropped and letters raised. Anything else,
// including a number of another length, is refused (nullopt): a terminal bound under it
// could never log in.
std::optional<std::string> normalizeTerminalNumber(std::string_view typed);

} // namespace vserver
