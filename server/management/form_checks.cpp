/*
 * Turns raw form fields into trimmed, range-checked values. Each check hands its complaint to
 * fail, which keeps the first one, and still returns a value, so a handler can run several checks
 * in a row and then ask ok() before it uses the results.
 */
#include "server/management/form_checks.h"

#include "server/core/local_time.h"
#include "server/core/request_values.h"

namespace vserver::management {

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\n");
    // Text of blanks alone ends here; substr with npos as its start would throw.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::string FormChecks::text(const char *name, const char *label, std::size_t maxBytes,
                             bool required) {
    std::string value = trimmed(fields_.text(name));
    if (value.empty() && required)
        fail(std::string("请填写“") + label + "”。");
    else if (value.size() > maxBytes)
        fail(std::string("“") + label + "”太长：最多 " + std::to_string(maxBytes) + " 字节。");
    return value;
}

std::int64_t FormChecks::number(const char *name, const char *label, std::int64_t min,
                                std::int64_t max, std::optional<std::int64_t> fallback) {
    std::string value = trimmed(fields_.text(name));
    // The fallback is returned as given, without a check against min and max.
    if (value.empty() && fallback)
        return *fallback;
    const auto n = parseConsumeCount(value);
    if (!n || *n < min || *n > max) {
        fail(std::string("“") + label + "”必须是 " + std::to_string(min) + " 到 " +
             std::to_string(max) + " 的整数。");
        // A placeholder in range, so the caller must look at ok() before trusting the number.
        return min;
    }
    return *n;
}

std::optional<std::time_t> FormChecks::dateEnd(const char *name, const char *label, bool required) {
    std::string value = trimmed(fields_.text(name));
    if (value.empty()) {
        if (required)
            fail(std::string("请填写“") + label + "”。");
        return std::nullopt;
    }
    const auto end = endOfDay(value);
    if (!end)
        fail(std::string("“") + label + "”不是有效日期（格式 YYYY-MM-DD，例如 2027-02-28）。");
    return end;
}

std::optional<std::int64_t> idOf(std::string_view text) {
    // Eighteen digits make at most 999999999999999999, which fits in 64 signed bits, so the loop
    // below cannot overflow.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    std::int64_t id = 0;
    for (const char c : text)
        id = id * 10 + (c - '0');
    return id;
}

} // namespace vserver::management
