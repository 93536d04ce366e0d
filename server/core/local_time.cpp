#include "server/core/local_time.h"

#include <charconv>

namespace vserver {

namespace {

std::string format(std::time_t t, const char *pattern) {
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, n);
}

std::time_t localMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1; // let the C library decide across daylight-saving changes
    return std::mktime(&tm);
}

bool number(std::string_view text, int &out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string recordTimeText(std::time_t t) {
    return format(t, "%m-%d %H:%M");
}

std::string dayText(std::time_t t) {
    return format(t, "%Y-%m-%d");
}

std::string receiptTimeText(std::time_t t) {
    return format(t, "%Y-%m-%d %H:%M:%S");
}

std::time_t periodStart(std::time_t now, int days) {
    std::tm local{};
    localtime_r(&now, &local);
    return localMidnight(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday - (days - 1));
}

std::optional<std::time_t> endOfDay(std::string_view date) {
    int year = 0, month = 0, day = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !number(date.substr(0, 4), year) ||
        !number(date.substr(5, 2), month) || !number(date.substr(8, 2), day))
        return std::nullopt;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // mktime moves 31 April to 1 May: such a date does not exist.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    if (tm.tm_mday != day || tm.tm_mon != month - 1)
        return std::nullopt;
    return localMidnight(year, month, day + 1);
}

} // namespace vserver
