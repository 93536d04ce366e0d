/*
 * Opens, finds and closes operator sessions. The browser holds a random cookie value while the
 * store is keyed by its hash, so a copy of the store does not yield usable cookies. Each lookup
 * checks the age, the idle time and the operator again, and removes a session that no longer
 * qualifies.
 */
#include "server/management/operator_sessions.h"

#include "server/core/request_values.h"

#include <sodium.h>

#include <stdexcept>

namespace vserver::management {

namespace {

std::string hex(const unsigned char *bytes, std::size_t size) {
    // One byte more than the digits, because sodium_bin2hex also writes a closing NUL; pop_back
    // drops it again.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, size);
    out.pop_back();
    return out;
}

// Only what a token can look like reaches the store.
bool looksLikeToken(std::string_view text) {
    return text.size() == 64 && isLowerHex(text);
}

} // namespace

std::string randomToken() {
    // sodium_init may be called repeatedly; it returns 1 when the library is already running, and
    // only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

// The comparison takes the same time wherever the first difference lies. Lengths must match first
// because sodium_memcmp reads a.size() bytes from both, and two empty tokens count as different,
// so a missing one never passes.
bool sameToken(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string OperatorSessions::digestOf(std::string_view cookieValue) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char *>(cookieValue.data()),
                       cookieValue.size(), nullptr, 0);
    return hex(digest, sizeof digest);
}

OperatorSessions::Opened OperatorSessions::open(std::int64_t operatorId,
                                                std::optional<std::string_view> previousCookie,
                                                std::time_t now) {
    // A login replaces the browser's earlier session instead of leaving it valid beside the new
    // one.
    if (previousCookie)
        close(*previousCookie);
    // Expired sessions of anyone are cleared now and then: at every login is often enough.
    store_.removeExpiredSessions(now - kAbsoluteSeconds, now - kIdleSeconds);
    Opened opened;
    opened.cookieValue = randomToken();
    // The record gets the digest and a second random token of its own; the cookie value itself
    // leaves only through Opened.
    opened.record = {digestOf(opened.cookieValue), operatorId, randomToken(), now, now, {}};
    store_.addSession(opened.record);
    return opened;
}

std::optional<ActiveSession> OperatorSessions::find(std::string_view cookieValue, std::time_t now) {
    if (!looksLikeToken(cookieValue))
        return std::nullopt;
    const std::string digest = digestOf(cookieValue);
    auto record = store_.findSession(digest);
    if (!record)
        return std::nullopt;
    // A creation time in the future means the clock was set back; such a session is ended, as its
    // age cannot be judged.
    if (now - record->createdAt >= kAbsoluteSeconds || now - record->lastSeenAt >= kIdleSeconds ||
        now < record->createdAt) {
        store_.removeSession(digest);
        return std::nullopt;
    }
    auto op = store_.findOperatorById(record->operatorId);
    // A disabled operator's sessions end with the change; one made meanwhile ends here.
    if (!op || op->disabled) {
        store_.removeSession(digest);
        return std::nullopt;
    }
    // Writing at most once per kTouchSeconds spares the store an update on every page, at the
    // price of a last-seen time that may lag by that much.
    if (now - record->lastSeenAt >= kTouchSeconds) {
        store_.touchSession(digest, now);
        record->lastSeenAt = now;
    }
    return ActiveSession{std::move(*record), std::move(*op)};
}

void OperatorSessions::close(std::string_view cookieValue) {
    if (looksLikeToken(cookieValue))
        store_.removeSession(digestOf(cookieValue));
}

} // namespace vserver::management
