#pragma once

#include "server/core/bounded_pool.h"
#include "server/core/password_hash.h"
#include "server/protocol/login_throttle.h"
#include "server/store/terminal_store.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vserver {

struct AuthenticatorLimits {
    unsigned hashThreads = 2; // each Argon2 check holds its hash's memory while it runs
    // Checks of unbound ids and of suspect addresses waiting for a thread; beyond, the answer
    // is "busy". Checks of bound ids queue in lanes of their own that are never refused.
    std::size_t hashQueue = 32;
    ThrottlePolicy throttle;
};

enum class AuthOutcome { accepted, refused, busy };

struct AuthResult {
    AuthOutcome outcome = AuthOutcome::refused;
    std::optional<TerminalRecord> terminal; // when accepted
    std::string note;                       // for the log: why refused or busy
};

// Checks a terminal's device id and password against its stored Argon2 hash. A terminal
// sends its password with every request, so a successful check is remembered as a keyed
// digest of the password (never the password itself) until the stored hash changes: a
// remembered terminal is answered at once, on the caller's thread. Every other check runs on
// a small hashing pool after the throttle's delay, in one of three lanes by what the store
// knows (so after a restart too, and on every instance):
//  1. a bound id from an address it gave its right password from before;
//  2. a bound id from another address;
//  3. everything else: unbound ids, addresses that gave wrong passwords lately, and an
//     address's checks beyond its first few under way.
// A free thread always takes lane 1 first, then 2, then 3. Lanes 1 and 2 queue every check
// (their size is bounded by the connections); only lane 3 is bounded by the hash queue, and a
// check that finds it full is answered busy at once.
class TerminalAuthenticator final {
public:
    using Done = std::function<void(AuthResult)>;

    // `cost` is the terminals' hash cost: the decoy hash that stands in for unknown devices is
    // made with it, and a right password whose stored hash has another cost is hashed again
    // with it, so hashes of an older cost give way at each terminal's next login.
    TerminalAuthenticator(TerminalStore &store, PasswordHashCost cost,
                          AuthenticatorLimits limits = {});
    ~TerminalAuthenticator();
    TerminalAuthenticator(const TerminalAuthenticator &) = delete;
    TerminalAuthenticator &operator=(const TerminalAuthenticator &) = delete;

    // Checks a terminal already read from the store (nothing: not bound). `done` runs once,
    // before this returns or later on a hashing thread.
    void check(std::optional<TerminalRecord> terminal, std::string_view deviceId,
               std::string password, const std::string &peer, Done done);
    // The terminal as its last successful check with this password found it, while that
    // check is remembered: for a message that confirms in its own store call that the
    // terminal is still bound with the hash it had (nothing: check it as usual).
    std::optional<TerminalRecord> rememberedTerminal(std::string_view deviceId,
                                                     std::string_view password);
    // Reads the terminal from the store first.
    void authenticate(std::string_view deviceId, std::string password, const std::string &peer,
                      Done done);
    // At shutdown: every waiting check is answered busy at once and no new one is queued.
    void stop();

private:
    using Digest = std::array<unsigned char, 32>;
    struct Remembered {
        TerminalRecord terminal;
        Digest digest;
    };

    Digest digestOf(std::string_view deviceId, std::string_view password) const;
    bool isRemembered(const TerminalRecord &terminal, const Digest &digest);
    void remember(const TerminalRecord &terminal, const Digest &digest);
    // The terminal as stored after a right password: with its hash renewed if it was due.
    TerminalRecord renewedHash(TerminalRecord terminal, const std::string &password);
    AuthResult verifySlowly(const std::optional<TerminalRecord> &terminal,
                            const std::string &deviceId, const std::string &password,
                            const std::string &peer, bool knownAddress);
    bool isKnownAddress(const std::optional<TerminalRecord> &terminal, const std::string &peer);
    void submit(BoundedPool::Job job, const std::string &key, const std::string &peer,
                BoundedPool::Lane lane);
    // Answers every check waiting on the one slow check under this key.
    void finish(const std::string &key, const AuthResult &result);

    TerminalStore &store_;
    std::array<unsigned char, 32> key_;
    PasswordHashCost cost_;
    std::string decoyHash_;
    LoginThrottle throttle_;
    std::mutex mutex_;
    std::unordered_map<std::string, Remembered> remembered_;
    // Checks under way, by device id and digest: a burst of one terminal's requests with the
    // same password waits on one slow check instead of each queueing its own.
    std::unordered_map<std::string, std::vector<Done>> underWay_;
    // Checks queued or running per address: one address gets only a few places in the first
    // lane, so a burst from it cannot crowd out everybody else's logins.
    std::unordered_map<std::string, unsigned> queuedByAddress_;
    // Last, so that they stop (and answer what they hold) before the rest goes.
    BoundedPool hashing_;
    DelayedJobs delayed_;
};

} // namespace vserver
