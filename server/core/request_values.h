#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vserver {

// A count of uses: a positive whole number in plain decimal digits ("3"); no sign,
// fraction, exponent or blank. Counts beyond any voucher's uses are refused here too.
std::optional<std::int64_t> parseConsumeCount(std::string_view text);

// A terminal's name for one consumption: 128 bits as 32 lower-case hexadecimal digits.
bool isRequestId(std::string_view text);
// Whether `text` is lower-case hexadecimal digits only (random ids, tokens, digests).
bool isLowerHex(std::string_view text);

// A record period in days, 1 to 366.
std::optional<int> parseDays(std::string_view text);

// A client version such as "1.0" or "2.10.3": dot-separated decimal numbers.
using ClientVersion = std::vector<std::int64_t>;
std::optional<ClientVersion> parseClientVersion(std::string_view text);

// Numeric comparison part by part, missing parts counting as 0 ("1.0" == "1").
int compareVersions(const ClientVersion &a, const ClientVersion &b);

} // namespace vserver
