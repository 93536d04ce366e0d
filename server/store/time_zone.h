#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vserver {

class OperatorStore;

// The key under which the server records the time zone it runs in, so that operator commands
// compute expiry dates and record days in the same zone as the server.
inline constexpr std::string_view kTimeZoneSetting = "time_zone";

// True for "UTC" and for a zone name of the system's time zone database, such as
// "Asia/Shanghai".
bool isKnownTimeZone(std::string_view zone);

// Makes `zone` the process's local time zone (every local time of the server, SQLite's
// 'localtime' included); an empty zone is the machine's own.
void applyTimeZone(const std::string &zone);

// The zone the machine's local time follows ($TZ, else /etc/localtime), or empty when it
// cannot be named.
std::string machineTimeZone();

struct TimeZoneError {
    std::string message;
};

// For an operator command: the zone given with --time-zone, else the one the server recorded
// in the store, else the machine's. Returns the zone applied, or what is wrong with an unknown
// zone.
std::variant<std::string, TimeZoneError> useCommandTimeZone(const std::optional<std::string> &given,
                                                            OperatorStore &store);

} // namespace vserver
