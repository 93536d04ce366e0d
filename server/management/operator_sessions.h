#pragma once

#include "server/store/management_store.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vserver::management {

// An operator's signed-in session: the operator as stored now (a removed operator has none).
struct ActiveSession {
    SessionRecord record;
    OperatorRecord op;
};

// Sessions kept in the store, so that every instance serving one database knows them. The
// cookie carries 256 random bits; the store keeps only their digest.
class OperatorSessions final {
public:
    static constexpr std::time_t kIdleSeconds = 30 * 60;
    static constexpr std::time_t kAbsoluteSeconds = 12 * 60 * 60;
    // A session's last-seen time is written at most this often, not at every page.
    static constexpr std::time_t kTouchSeconds = 60;

    explicit OperatorSessions(ManagementStore &store) : store_(store) {}

    struct Opened {
        std::string cookieValue;
        SessionRecord record;
    };
    // A new session for the operator; the one the browser came with (if any) is dropped, so
    // a session id known before the login is worth nothing after it.
    Opened open(std::int64_t operatorId, std::optional<std::string_view> previousCookie,
                std::time_t now);

    // The live session of this cookie value; an expired one is removed and counts as none.
    std::optional<ActiveSession> find(std::string_view cookieValue, std::time_t now);

    void close(std::string_view cookieValue);

    static std::string digestOf(std::string_view cookieValue);

private:
    ManagementStore &store_;
};

// Tokens are 32 random bytes as 64 lower-case hex digits.
std::string randomToken();

// Compares two tokens in time that does not depend on where they differ.
bool sameToken(std::string_view a, std::string_view b);

} // namespace vserver::management
