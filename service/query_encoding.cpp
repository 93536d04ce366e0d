/*
 * Joins a base, a path and parameters into the address of a request, passing each value through
 * percentEncode while the base, path and keys go in exactly as given.
 */
#include "service/query_encoding.h"

namespace service {

namespace {
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}
} // namespace

std::string percentEncode(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // Read as unsigned: where char is signed, a byte of 0x80 or more would otherwise give a
    // negative index into `hex`.
    for (unsigned char c : value) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high four bits pick the first digit, the low four the second: a space, 0x20,
            // becomes %20.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string buildAddress(std::string_view base, std::string_view path,
                         const std::vector<QueryParam> &params) {
    std::string address;
    address.reserve(base.size() + path.size() + 64);
    address.append(base);
    address.append(path);
    char separator = '?';
    for (const QueryParam &param : params) {
        address.push_back(separator);
        address.append(param.key);
        address.push_back('=');
        address.append(percentEncode(param.value));
        separator = '&';
    }
    return address;
}

} // namespace service
