/*
 * Turns a device id and password into an accepted, refused or busy answer. check() tries the
 * remembered digest first; otherwise it joins or starts a slow check in underWay_, asks the
 * throttle for a delay and passes a job through submit() to the hashing pool, where verifySlowly()
 * decides and finish() answers everyone waiting under the key. One mutex guards remembered_,
 * underWay_ and queuedByAddress_, and it is not held during callbacks, store calls or password
 * hashing.
 */
#include "server/protocol/terminal_authenticator.h"

#include <sodium.h>

#include <ctime>
#include <exception>

namespace vserver {

namespace {

// When the map holds this many terminals, remember() empties it whole, so each of them goes
// through one slow check again.
constexpr std::size_t kMaxRemembered = 10000;
// Bound ids' lanes: beyond this, the check is refused as busy all the same, but the server's
// connection limit is reached long before.
constexpr std::size_t kBoundLaneCapacity = 100000;
// Checks of a bound id from a new address that one address may have queued or running before
// its further ones go to the last lane.
constexpr unsigned kSecondLanePlacesPerAddress = 4;

bool isBound(const std::optional<TerminalRecord> &terminal) {
    return terminal && !terminal->passwordHash.empty();
}

AuthResult busy(std::string why) {
    return {AuthOutcome::busy, std::nullopt, std::move(why)};
}

} // namespace

TerminalAuthenticator::TerminalAuthenticator(TerminalStore &store, PasswordHashCost cost,
                                             AuthenticatorLimits limits)
    : store_(store), cost_(cost), decoyHash_(hashPassword(generatePassword(), cost)),
      throttle_(limits.throttle),
      hashing_(limits.hashThreads, {kBoundLaneCapacity, kBoundLaneCapacity, limits.hashQueue}) {
    // The digest key is random for each object, so digests mean nothing outside it and no
    // remembered check outlives it.
    randombytes_buf(key_.data(), key_.size());
}

TerminalAuthenticator::~TerminalAuthenticator() = default;

void TerminalAuthenticator::stop() {
    // Delayed checks stop first, because one that comes due is submitted to hashing_.
    delayed_.stop();
    hashing_.stop();
}

void TerminalAuthenticator::authenticate(std::string_view deviceId, std::string password,
                                         const std::string &peer, Done done) {
    check(store_.findTerminal(deviceId), deviceId, std::move(password), peer, std::move(done));
}

void TerminalAuthenticator::check(std::optional<TerminalRecord> terminal, std::string_view deviceId,
                                  std::string password, const std::string &peer, Done done) {
    const Digest digest = digestOf(deviceId, password);
    // The digest covers the requested id while the lookup goes by the record's own id, so the two
    // must be equal before a remembered check counts.
    if (terminal && terminal->deviceId == deviceId && isRemembered(*terminal, digest)) {
        done({AuthOutcome::accepted, std::move(terminal), {}});
        return;
    }
    // The id followed by the 32 raw digest bytes: requests of one terminal with different
    // passwords are checked apart.
    std::string key(deviceId);
    key.append(reinterpret_cast<const char *>(digest.data()), digest.size());
    {
        // The first caller under a key goes on to start the check, later ones only leave their
        // callback: three equal requests make one job and three answers. From here each path has
        // to end in finish(), or the key stays and later requests with it would wait without an
        // answer.
        std::lock_guard lock(mutex_);
        auto &waiting = underWay_[key];
        waiting.push_back(std::move(done));
        if (waiting.size() > 1)
            return;
    }
    const bool knownAddress = isKnownAddress(terminal, peer);
    const auto wait = throttle_.waitFor(deviceId, peer, LoginThrottle::Clock::now(), knownAddress);
    using Lane = BoundedPool::Lane;
    // Chosen before the job below moves `terminal` away. Suspicion outweighs a known address.
    const Lane lane = !isBound(terminal) || wait.suspect ? Lane::third
                      : knownAddress                     ? Lane::first
                                                         : Lane::second;
    BoundedPool::Job job = [this, terminal = std::move(terminal), id = std::string(deviceId),
                            password = std::move(password), peer, key, knownAddress](bool run) {
        const AuthResult result =
            run ? verifySlowly(terminal, id, password, peer, knownAddress) : busy("stopping");
        {
            // Takes back the place counted in submit(), also when the pool stops without running
            // the check. Erasing at zero limits the map to addresses with checks queued or
            // running.
            std::lock_guard lock(mutex_);
            if (--queuedByAddress_[peer] == 0)
                queuedByAddress_.erase(peer);
        }
        finish(key, result);
    };
    if (wait.delay.count() == 0) {
        submit(std::move(job), key, peer, lane);
        return;
    }
    // The wait holds no thread: the check joins the hashing queue when it is due.
    delayed_.after(wait.delay, [this, job = std::move(job), key, peer, lane](bool run) mutable {
        if (run)
            submit(std::move(job), key, peer, lane);
        else
            finish(key, busy("stopping"));
    });
}

bool TerminalAuthenticator::isKnownAddress(const std::optional<TerminalRecord> &terminal,
                                           const std::string &peer) {
    // Without a peer there is no address to look up, and verifySlowly() notes none either.
    if (!isBound(terminal) || peer.empty())
        return false;
    try {
        return store_.isLoginAddress(terminal->deviceId, peer);
    } catch (const StoreError &) {
        return false; // checked all the same, in a later lane
    }
}

void TerminalAuthenticator::submit(BoundedPool::Job job, const std::string &key,
                                   const std::string &peer, BoundedPool::Lane lane) {
    {
        std::lock_guard lock(mutex_);
        // Checks of all lanes count, but only one meant for the second lane is moved: with 4
        // places, an address's fifth check under way goes to the third.
        unsigned &queued = queuedByAddress_[peer];
        if (lane == BoundedPool::Lane::second && queued >= kSecondLanePlacesPerAddress)
            lane = BoundedPool::Lane::third;
        ++queued; // before the job can run and count itself out
    }
    // A check refused by its own lane gets one more try in the third. If that fails too, the job
    // will not run, so its place is given back here.
    if (hashing_.trySubmit(job, lane) ||
        (lane != BoundedPool::Lane::third && hashing_.trySubmit(job, BoundedPool::Lane::third)))
        return;
    {
        std::lock_guard lock(mutex_);
        if (--queuedByAddress_[peer] == 0)
            queuedByAddress_.erase(peer);
    }
    finish(key, busy("password checks queue full"));
}

// The list is taken out under the lock and called outside it, since a callback may start another
// check and need the same mutex. An accepted check is remembered before this runs, so a request
// arriving after the key is gone can be answered from memory.
void TerminalAuthenticator::finish(const std::string &key, const AuthResult &result) {
    std::vector<Done> waiting;
    {
        std::lock_guard lock(mutex_);
        const auto it = underWay_.find(key);
        if (it == underWay_.end())
            return;
        waiting = std::move(it->second);
        underWay_.erase(it);
    }
    for (const Done &done : waiting)
        done(result);
}

AuthResult TerminalAuthenticator::verifySlowly(const std::optional<TerminalRecord> &terminal,
                                               const std::string &deviceId,
                                               const std::string &password, const std::string &peer,
                                               bool knownAddress) {
    // An unknown device costs as much as a wrong password, so ids cannot be probed by time.
    const bool matches =
        verifyPassword(isBound(terminal) ? terminal->passwordHash : decoyHash_, password);
    // A match alone is not enough: an unbound id was compared with the decoy hash and is refused
    // whatever the outcome.
    if (isBound(terminal) && matches) {
        // The renewed record is the one to remember. isRemembered() compares hashes, so keeping
        // the old hash would send the next request through the slow check again.
        const TerminalRecord stored = renewedHash(*terminal, password);
        remember(stored, digestOf(stored.deviceId, password));
        throttle_.succeeded(deviceId, peer);
        if (!knownAddress && !peer.empty()) {
            try {
                store_.noteLoginAddress(terminal->deviceId, peer, std::time(nullptr));
            } catch (const StoreError &) {
                // The login stands; the address is noted at a later one.
            }
        }
        return {AuthOutcome::accepted, stored, {}};
    }
    const auto failures = throttle_.failed(deviceId, peer, LoginThrottle::Clock::now());
    return {AuthOutcome::refused, std::nullopt,
            "wrong password: " + std::to_string(failures.fromAddress) + " from this address, " +
                std::to_string(failures.forDevice) + " for this device id"};
}

TerminalRecord TerminalAuthenticator::renewedHash(TerminalRecord terminal,
                                                  const std::string &password) {
    if (!needsRehash(terminal.passwordHash, cost_))
        return terminal;
    try {
        std::string renewed = hashPassword(password, cost_);
        // The store gets the old hash along with the new one, and the record changes only when it
        // reports success. Otherwise the remembered hash could differ from the stored one.
        if (store_.renewPasswordHash(terminal.deviceId, terminal.passwordHash, renewed))
            terminal.passwordHash = std::move(renewed);
    } catch (const std::exception &) {
        // The login stands with the old hash; it is renewed at a later one.
    }
    return terminal;
}

// Needs both the same stored hash and the same digest: once the store holds another hash, the old
// password is no longer answered from memory. The digests are compared in constant time.
bool TerminalAuthenticator::isRemembered(const TerminalRecord &terminal, const Digest &digest) {
    std::lock_guard lock(mutex_);
    const auto it = remembered_.find(terminal.deviceId);
    return it != remembered_.end() && it->second.terminal.passwordHash == terminal.passwordHash &&
           sodium_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0;
}

void TerminalAuthenticator::remember(const TerminalRecord &terminal, const Digest &digest) {
    std::lock_guard lock(mutex_);
    if (remembered_.size() >= kMaxRemembered)
        remembered_.clear();
    remembered_[terminal.deviceId] = Remembered{terminal, digest};
}

// Unlike isRemembered(), this has no fresh record to compare with, so it still returns the old one
// after the hash changed in the store. The caller must confirm it there.
std::optional<TerminalRecord> TerminalAuthenticator::rememberedTerminal(std::string_view deviceId,
                                                                        std::string_view password) {
    const Digest digest = digestOf(deviceId, password);
    std::lock_guard lock(mutex_);
    const auto it = remembered_.find(std::string(deviceId));
    if (it == remembered_.end() ||
        sodium_memcmp(it->second.digest.data(), digest.data(), digest.size()) != 0)
        return std::nullopt;
    return it->second.terminal;
}

// One keyed hash over the id's length, the id and the password. The password comes last and needs
// no length of its own.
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

} // namespace vserver
