#pragma once

#include "service/query_encoding.h"

#include <string>
#include <string_view>
#include <vector>

namespace service {

// One message: its path (always under /client/) and its parameters in their fixed order.
struct Request {
    std::string path;
    std::vector<QueryParam> params;

    std::string address(std::string_view base) const { return buildAddress(base, path, params); }
};

} // namespace service
