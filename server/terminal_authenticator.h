#pragma once

#include "password_hash.h"
#include "voucher_store.h"

#include <array>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vserver {

// Checks a terminal's device id and password against its stored Argon2 hash. A terminal
// sends its password with every request, so a successful check is remembered as a keyed
// digest of the password (never the password itself) until the stored hash changes.
class TerminalAuthenticator final {
public:
    // The decoy hash stands in for unknown devices; its cost should match the stored hashes'.
    TerminalAuthenticator(VoucherStore &store, PasswordHashCost decoyCost);

    // The bound terminal with this id and password; nothing otherwise.
    std::optional<TerminalRecord> authenticate(std::string_view deviceId,
                                               std::string_view password);
    // The same check for a terminal already read from the store (nothing: not bound).
    bool passwordMatches(const std::optional<TerminalRecord> &terminal, std::string_view password);

private:
    using Digest = std::array<unsigned char, 32>;
    struct Remembered {
        std::string passwordHash;
        Digest digest;
    };

    Digest digestOf(std::string_view deviceId, std::string_view password) const;
    bool isRemembered(const TerminalRecord &terminal, const Digest &digest);
    bool slowVerify(const std::string &hash, std::string_view password);

    VoucherStore &store_;
    std::array<unsigned char, 32> key_;
    std::string decoyHash_;
    // Each Argon2 check holds 64 MiB: bound how many run at once.
    std::counting_semaphore<4> verifySlots_{4};
    // Requests of one terminal check its password one at a time, so a burst of them costs one
    // slow check, not one each; other terminals go on meanwhile.
    std::array<std::mutex, 64> terminalLocks_;
    std::mutex mutex_;
    std::unordered_map<std::string, Remembered> remembered_;
};

} // namespace vserver
