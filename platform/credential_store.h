#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The platform's protected store of the remembered passwords, one per terminal identity, so
// that a second identity on the same machine never starts with another's password.
// The passwords may be read, written and removed from any thread (the login form reads on a
// worker, since a keyring may take a while to answer); the choices belong to the GUI thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Nothing when the store holds no password for `identity` or cannot be read.
    virtual std::optional<QByteArray> read(const QString &identity) = 0;
    virtual bool write(const QString &identity, const QByteArray &password) = 0;
    // Removing what is not there changes nothing (and creates no keyring to delete nothing).
    virtual bool remove(const QString &identity) = 0;
    // The clerk's "don't remember" (the box unticked at the last login), kept beside the
    // password so that no file can tick the box again.
    virtual bool declined(const QString &identity) = 0;
    virtual bool setDeclined(const QString &identity, bool declined) = 0;
};

// The real store: QtKeychain (Secret Service on Linux, the Keychain on Apple platforms) for the
// passwords, its jobs run on a thread of their own; the unticked box is no secret and is kept
// in the user's settings, so that a terminal that was never asked to remember anything never
// opens (or creates) a keyring.
std::unique_ptr<CredentialStore> makeKeychainStore(const QString &service = "voucher-terminal",
                                                   const QString &key = "terminal-password");

// A store that lives only as long as the object, for tests. `kept` and
// `declinedFlag` are the entry of the first identity that uses the store (a test may fill them
// in beforehand); other identities have entries of their own.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::optional<QByteArray> read(const QString &identity) override {
        std::lock_guard lock(mutex_);
        return entry(identity).password;
    }
    bool write(const QString &identity, const QByteArray &password) override {
        std::lock_guard lock(mutex_);
        ++writes;
        entry(identity).password = password;
        return true;
    }
    bool remove(const QString &identity) override {
        std::lock_guard lock(mutex_);
        Entry e = entry(identity);
        if (e.password) {
            ++removals;
            e.password.reset();
        }
        return true;
    }
    bool declined(const QString &identity) override {
        std::lock_guard lock(mutex_);
        return entry(identity).declined;
    }
    bool setDeclined(const QString &identity, bool d) override {
        std::lock_guard lock(mutex_);
        entry(identity).declined = d;
        return true;
    }

    std::optional<QByteArray> kept;
    bool declinedFlag = false;
    std::optional<QString> owner; // the identity `kept` belongs to, once one used the store
    int writes = 0;               // passwords written
    int removals = 0;             // passwords removed (removing nothing is not counted)

private:
    struct Entry {
        std::optional<QByteArray> &password;
        bool &declined;
    };
    struct Other {
        std::optional<QByteArray> password;
        bool declined = false;
    };
    Entry entry(const QString &identity) {
        if (!owner)
            owner = identity;
        if (*owner == identity)
            return {kept, declinedFlag};
        Other &o = others_[identity];
        return {o.password, o.declined};
    }
    std::map<QString, Other> others_;
    std::mutex mutex_; // the calls may come from a worker and the GUI thread
};
