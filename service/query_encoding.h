#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

struct QueryParam {
    std::string key;
    std::string value;
};

// Percent-encodes every byte outside RFC 3986's unreserved set, with uppercase hex,
// so a value can never add, remove or change a parameter.
std::string percentEncode(std::string_view value);

// base + path + "?" + key=value pairs joined by "&", in the order given.
std::string buildAddress(std::string_view base, std::string_view path,
                         const std::vector<QueryParam> &params);

} // namespace service
