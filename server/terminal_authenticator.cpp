/*
 * Checks a terminal's password, with a fast path for one that has already passed. passwordMatches
 * first compares a keyed digest with the remembered one and falls back to the slow hash check,
 * whose success it remembers for next time. Two kinds of lock are at work: a per-terminal one held
 * during the slow check, and mutex_, held only briefly around the remembered entries.
 */
#include "terminal_authenticator.h"

#include <sodium.h>

#include <functional>

namespace vserver {

namespace {

constexpr std::size_t kMaxRemembered = 10000;

} // namespace

TerminalAuthenticator::TerminalAuthenticator(VoucherStore &store, PasswordHashCost decoyCost)
    : store_(store), decoyHash_(hashPassword(generatePassword(), decoyCost)) {
    // The key is drawn anew for each instance, so digests from one instance match nothing in
    // another.
    randombytes_buf(key_.data(), key_.size());
}

std::optional<TerminalRecord> TerminalAuthenticator::authenticate(std::string_view deviceId,
                                                                  std::string_view password) {
    auto terminal = store_.findTerminal(deviceId);
    if (!passwordMatches(terminal, password))
        return std::nullopt;
    return terminal;
}

bool TerminalAuthenticator::passwordMatches(const std::optional<TerminalRecord> &terminal,
                                            std::string_view password) {
    if (!terminal) {
        // An unknown device costs as much as a wrong password, so ids cannot be probed by time.
        slowVerify(decoyHash_, password);
        return false;
    }
    const Digest digest = digestOf(terminal->deviceId, password);
    if (isRemembered(*terminal, digest))
        return true;
    // Terminals share a fixed set of locks by the hash of their id. Two ids that fall on the same
    // lock merely wait for each other.
    std::lock_guard terminalLock(
        terminalLocks_[std::hash<std::string>()(terminal->deviceId) % terminalLocks_.size()]);
    if (isRemembered(*terminal, digest)) // checked by the request we waited for
        return true;
    if (!slowVerify(terminal->passwordHash, password))
        return false;
    std::lock_guard lock(mutex_);
    // Dropping everything keeps the memory bounded without tracking age; each terminal then pays
    // for one slow check again. Failed checks never get here, so wrong passwords cannot fill the
    // map.
    if (remembered_.size() >= kMaxRemembered)
        remembered_.clear();
    remembered_[terminal->deviceId] = Remembered{terminal->passwordHash, digest};
    return true;
}

bool TerminalAuthenticator::isRemembered(const TerminalRecord &terminal, const Digest &digest) {
    std::lock_guard lock(mutex_);
    const auto it = remembered_.find(terminal.deviceId);
    // A rebound terminal has a new stored hash, so its old entry stops matching without being
    // removed. The digests are compared in constant time.
    return it != remembered_.end() && it->second.passwordHash == terminal.passwordHash &&
           sodium_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0;
}

TerminalAuthenticator::Digest TerminalAuthenticator::digestOf(std::string_view deviceId,
                                                              std::string_view password) const {
    Digest digest;
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), digest.size());
    // The length prefix keeps ("ab", "c") and ("a", "bc") apart.
    const std::uint64_t idLength = deviceId.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(&idLength),
                              sizeof idLength);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(deviceId.data()),
                              deviceId.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(password.data()),
                              password.size());
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

bool TerminalAuthenticator::slowVerify(const std::string &hash, std::string_view password) {
    // A fifth caller waits here until one of the four running checks is done.
    verifySlots_.acquire();
    const bool ok = verifyPassword(hash, password);
    verifySlots_.release();
    return ok;
}

} // namespace vserver
