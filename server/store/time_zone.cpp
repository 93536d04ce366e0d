/*
 * Checks, finds and applies time zone names, using the system's zone files and the TZ variable.
 * useCommandTimeZone picks a name, checks it with isKnownTimeZone and only then hands it to
 * applyTimeZone, which changes the zone for the whole process. An empty name passes unchecked and
 * means the machine's own zone.
 */
#include "server/store/time_zone.h"

#include "server/store/operator_store.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace vserver {

namespace {

constexpr std::string_view kZoneDirectory = "/usr/share/zoneinfo/";

} // namespace

bool isKnownTimeZone(std::string_view zone) {
    if (zone == "UTC")
        return true;
    // The name becomes part of a path below, and ".." could lead it out of the zone directory.
    if (zone.empty() || zone.front() == '/' || zone.find("..") != std::string_view::npos)
        return false;
    for (const char c : zone)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
              c == '+'))
            return false;
    std::error_code error;
    // With an error code the test answers false instead of throwing; a directory such as "Asia" is
    // no zone either.
    return std::filesystem::is_regular_file(std::string(kZoneDirectory) + std::string(zone), error);
}

void applyTimeZone(const std::string &zone) {
    if (zone.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

std::string machineTimeZone() {
    if (const char *tz = std::getenv("TZ"); tz && *tz)
        return tz[0] == ':' ? tz + 1 : tz;
    std::error_code error;
    const std::string target = std::filesystem::read_symlink("/etc/localtime", error).string();
    // Without its leading slash the directory is also found in a relative link: in
    // "../usr/share/zoneinfo/Asia/Shanghai" it starts at 3 and is 19 long, so the zone starts at
    // 22.
    const auto at = target.find(kZoneDirectory.substr(1)); // "usr/share/zoneinfo/"
    if (error || at == std::string::npos)
        return {};
    const std::string zone = target.substr(at + kZoneDirectory.size() - 1);
    return zone == "Etc/UTC" ? "UTC" : zone;
}

std::variant<std::string, TimeZoneError> useCommandTimeZone(const std::optional<std::string> &given,
                                                            OperatorStore &store) {
    const std::string zone =
        given ? *given : store.setting(kTimeZoneSetting).value_or(machineTimeZone());
    if (!zone.empty() && !isKnownTimeZone(zone)) {
        return TimeZoneError{
            given
                ? "--time-zone " + zone + " is not a known time zone (such as Asia/Shanghai)"
                : "the server recorded the time zone " + zone + ", unknown here: give --time-zone"};
    }
    applyTimeZone(zone);
    return zone;
}

} // namespace vserver
