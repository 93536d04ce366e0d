#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vserver {

// Texts of the service, all in the server's local time zone.
std::string recordTimeText(std::time_t t);  // "MM-DD HH:MM": fits the terminal's time column
std::string dayText(std::time_t t);         // "YYYY-MM-DD"
std::string receiptTimeText(std::time_t t); // "YYYY-MM-DD HH:MM:SS"

// Local midnight that opens a period of `days` calendar days ending today:
// one day is today alone, seven days are today and the six before it.
std::time_t periodStart(std::time_t now, int days);

// The first moment after the local day "YYYY-MM-DD"; nothing for a malformed or impossible date.
std::optional<std::time_t> endOfDay(std::string_view date);

} // namespace vserver
