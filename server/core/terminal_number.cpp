#include "server/core/terminal_number.h"

namespace vserver {

std::optional<std::string> normalizeTerminalNumber(std::string_view typed) {
    constexpr std::size_t kDigits = 12;
    std::string number;
    for (const char c : typed) {
        if (c == ':' || c == '-' || c == ' ' || c == '\t')
            continue;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            number += c;
        else if (c >= 'a' && c <= 'f')
            number += static_cast<char>(c - 'a' + 'A');
        else
            return std::nullopt;
        if (number.size() > kDigits)
            return std::nullopt;
    }
    if (number.size() != kDigits)
        return std::nullopt;
    return number;
}

} // namespace vserver
