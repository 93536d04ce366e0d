#include "service/shown_text.h"

namespace service {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// How many bytes the character starting at `at` takes: its lead byte and as many of the
// continuation bytes it announces as follow. Any other byte is a character of its own.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t announced = lead >= 0xF0 && lead < 0xF8   ? 4
                                  : lead >= 0xE0 && lead < 0xF0 ? 3
                                  : lead >= 0xC0 && lead < 0xE0 ? 2
                                                                : 1;
    std::size_t length = 1;
    while (length < announced && at + length < text.size() &&
           isContinuation(static_cast<unsigned char>(text[at + length])))
        ++length;
    return length;
}

} // namespace

std::string shownText(std::string_view text, std::size_t limit) {
    // At most `limit` bytes: at most `limit` characters too.
    if (text.size() <= limit)
        return std::string(text);
    if (limit == 0)
        return std::string();
    std::size_t keep = 0; // bytes of the first `limit - 1` characters
    std::size_t at = 0;
    for (std::size_t n = 0; at < text.size(); ++n) {
        if (n == limit)
            return std::string(text.substr(0, keep)) + "\u2026";
        at += characterLength(text, at);
        if (n + 1 == limit - 1)
            keep = at;
    }
    return std::string(text);
}

} // namespace service
