#include "server/core/request_values.h"

#include <algorithm>
#include <charconv>

namespace vserver {

namespace {

constexpr std::int64_t kMaxCount = 1'000'000'000;

// Digits only: from_chars alone would take a leading minus sign.
std::optional<std::int64_t> decimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

std::optional<std::int64_t> parseConsumeCount(std::string_view text) {
    const auto value = decimal(text, 18);
    if (!value || *value < 1 || *value > kMaxCount)
        return std::nullopt;
    return value;
}

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isRequestId(std::string_view text) {
    return text.size() == 32 && isLowerHex(text);
}

std::optional<int> parseDays(std::string_view text) {
    const auto value = decimal(text, 9);
    if (!value || *value < 1 || *value > 366)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<ClientVersion> parseClientVersion(std::string_view text) {
    ClientVersion parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const auto part = decimal(text.substr(start, dot - start), 9);
        if (!part || parts.size() == 8)
            return std::nullopt;
        parts.push_back(*part);
        if (dot == text.size())
            return parts;
        start = dot + 1;
    }
}

int compareVersions(const ClientVersion &a, const ClientVersion &b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace vserver
