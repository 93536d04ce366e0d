/*
 * Turns the options of one operator command into checked values without stopping at the first
 * mistake. Each getter writes its complaint, clears ok_ and still returns something, so a command
 * reads its options first, calls finish last, and uses the values only when that returns true.
 */
#include "server/commands/operator_options.h"

#include "server/core/query_string.h"
#include "server/core/request_values.h"

#include <algorithm>

namespace vserver {

std::string OperatorOptions::required(std::string_view name) {
    auto value = line_.option(name);
    if (!value) {
        complain("--" + std::string(name) + " is required");
        return {};
    }
    return text(name, *value);
}

std::string OperatorOptions::optional(std::string_view name, const std::string &fallback) {
    auto value = line_.option(name);
    return value ? text(name, *value) : fallback;
}

std::int64_t OperatorOptions::number(std::string_view name, std::int64_t fallback, std::int64_t min,
                                     std::int64_t max) {
    auto value = line_.option(name);
    if (!value)
        return fallback;
    // Text that does not parse becomes -1, which fails the range check for a min of 0 or more. The
    // number is returned even after a complaint; the fallback is returned unchecked.
    const std::int64_t n = parseConsumeCount(*value).value_or(-1);
    if (n < min || n > max)
        complain("--" + std::string(name) + " must be a whole number from " + std::to_string(min) +
                 " to " + std::to_string(max));
    return n;
}

bool OperatorOptions::finish(std::initializer_list<std::string_view> known,
                             std::initializer_list<std::string_view> knownFlags) {
    for (const auto &[name, value] : line_.options)
        if (std::find(known.begin(), known.end(), name) == known.end())
            complain("unknown option --" + name + " for " + line_.command);
    for (const auto &name : line_.flags)
        if (std::find(knownFlags.begin(), knownFlags.end(), name) == knownFlags.end())
            complain("unknown option --" + name + " for " + line_.command);
    return ok_;
}

void OperatorOptions::complain(const std::string &message) {
    err_ << message << "\n";
    ok_ = false;
}

std::string OperatorOptions::text(std::string_view name, const std::string &value) {
    // The cast matters where char is signed: the bytes of é, 0xC3 0xA9, would be negative there
    // and count as below 0x20. Tabs and carriage returns are refused.
    const bool clean = isValidUtf8(value) && std::none_of(value.begin(), value.end(), [](char c) {
                           const auto b = static_cast<unsigned char>(c);
                           return (b < 0x20 && c != '\n') || b == 0x7f;
                       });
    if (!clean)
        complain("--" + std::string(name) + " must be UTF-8 text");
    return value;
}

} // namespace vserver
