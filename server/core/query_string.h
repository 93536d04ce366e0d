#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Limits on what a terminal can send: its longest values are a password and a voucher number.
inline constexpr std::size_t kMaxQueryBytes = 4096;
inline constexpr std::size_t kMaxValueBytes = 512;
inline constexpr std::size_t kMaxParams = 8;

// Decodes a raw query string ("a=1&b=%20"). Nothing when it is malformed: a pair without
// "=", an empty key, a bad percent escape, a repeated key, text that is not UTF-8 or holds
// control characters, or more than the limits above. A "+" stands for itself.
std::optional<QueryParams> parseQuery(std::string_view raw);

// Decodes %XX escapes; nothing for a truncated or non-hex escape.
std::optional<std::string> percentDecode(std::string_view text);

bool isValidUtf8(std::string_view text);

// The values of exactly these keys, in this order; nothing when a key is missing or the
// query holds any other key.
std::optional<std::vector<std::string>> exactKeys(const QueryParams &params,
                                                  std::initializer_list<std::string_view> keys);

} // namespace vserver
