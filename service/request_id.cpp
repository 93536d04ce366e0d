#include "service/request_id.h"

#include <algorithm>
#include <random>

namespace service {

std::string newRequestId() {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The system's entropy source, not a seeded engine: ids of two terminals started at the
    // same moment must not meet.
    std::random_device source;
    std::string id;
    id.reserve(32);
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = source();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4)
            id += kDigits[bits & 0xF];
    }
    return id;
}

bool isRequestId(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace service
