#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The platform's protected store holding the one remembered password.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Nothing when the store holds no password or cannot be read.
    virtual std::optional<QByteArray> read() = 0;
    virtual bool write(const QByteArray &password) = 0;
    virtual bool remove() = 0;
    // The clerk's "don't remember" (the box unticked at the last login), kept beside the
    // password so that no file can tick the box again.
    virtual bool declined() = 0;
    virtual bool setDeclined(bool declined) = 0;
};

// The real store: QtKeychain (Secret Service on Linux, the Keychain on Apple platforms).
std::unique_ptr<CredentialStore> makeKeychainStore(const QString &service = "voucher-terminal",
                                                   const QString &key = "terminal-password");

// A store that lives only as long as the object, for tests and for --no-keychain.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::optional<QByteArray> read() override { return kept; }
    bool write(const QByteArray &password) override {
        kept = password;
        return true;
    }
    bool remove() override {
        kept.reset();
        return true;
    }
    bool declined() override { return declinedFlag; }
    bool setDeclined(bool d) override {
        declinedFlag = d;
        return true;
    }
    std::optional<QByteArray> kept;
    bool declinedFlag = false;
};
