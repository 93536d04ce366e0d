#include "terminal_authenticator.h"

#include <sodium.h>

namespace vserver {

namespace {

constexpr std::size_t kMaxRemembered = 10000;

} // namespace

TerminalAuthenticator::TerminalAuthenticator(VoucherStore &store, PasswordHashCost decoyCost)
    : store_(store), decoyHash_(hashPassword(generatePassword(), decoyCost)) {
    randombytes_buf(key_.data(), key_.size());
}

std::optional<TerminalRecord> TerminalAuthenticator::authenticate(std::string_view deviceId,
                                                                  std::string_view password) {
    auto terminal = store_.findTerminal(deviceId);
    if (!terminal) {
        // An unknown device costs as much as a wrong password, so ids cannot be probed by time.
        slowVerify(decoyHash_, password);
        return std::nullopt;
    }
    const Digest digest = digestOf(deviceId, password);
    {
        std::lock_guard lock(mutex_);
        const auto it = remembered_.find(terminal->deviceId);
        if (it != remembered_.end() && it->second.passwordHash == terminal->passwordHash &&
            sodium_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0)
            return terminal;
    }
    if (!slowVerify(terminal->passwordHash, password))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (remembered_.size() >= kMaxRemembered)
        remembered_.clear();
    remembered_[terminal->deviceId] = Remembered{terminal->passwordHash, digest};
    return terminal;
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
    verifySlots_.acquire();
    const bool ok = verifyPassword(hash, password);
    verifySlots_.release();
    return ok;
}

} // namespace vserver
