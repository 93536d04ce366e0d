#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vserver::management {

// The byte order mark that makes spreadsheets read a CSV file as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One CSV line (RFC 4180, CRLF). A cell that a spreadsheet would run as a formula (starting
// with = + - @ or a tab) is prefixed with an apostrophe, so a voucher title cannot become one.
std::string csvLine(const std::vector<std::string> &cells);

} // namespace vserver::management
