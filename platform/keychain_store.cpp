/*
 * Keeps a password in the keychain and the declined choice in an ini file, both filed under the
 * identity. The password calls block until their keychain job has ended and use just the two
 * strings set at construction, while the choice calls share one QSettings object.
 */
#include "platform/credential_store.h"
#include "platform/keychain_jobs.h"

#include <QSettings>

namespace {

class KeychainStore final : public CredentialStore {
public:
    KeychainStore(QString service, QString key)
        : service(std::move(service)), key(std::move(key)),
          choices(QSettings::IniFormat, QSettings::UserScope, "voucher-terminal",
                  this->service + "-choices") {}

    std::optional<QByteArray> read(const QString &identity) override {
        return platform::readKeychainKey(service, keyOf(identity));
    }
    bool write(const QString &identity, const QByteArray &password) override {
        return platform::writeKeychainKey(service, keyOf(identity), password);
    }
    // Deleting from a Secret Service without a keyring creates one (and asks the clerk for
    // its password): only what is there is deleted.
    bool remove(const QString &identity) override {
        if (!platform::readKeychainKey(service, keyOf(identity)))
            return true;
        return platform::removeKeychainKey(service, keyOf(identity));
    }
    // An absent entry is no choice made yet.
    bool declined(const QString &identity) override {
        return choices.value(choiceOf(identity)).toBool();
    }
    bool setDeclined(const QString &identity, bool d) override {
        if (d)
            choices.setValue(choiceOf(identity), true);
        else
            choices.remove(choiceOf(identity));
        // Writing the file now lets status() report a failed write to the caller.
        choices.sync();
        return choices.status() == QSettings::NoError;
    }

private:
    // With the key "terminal-password", identity "A1" is filed as "terminal-password:A1".
    QString keyOf(const QString &identity) const { return key + ":" + identity; }
    static QString choiceOf(const QString &identity) {
        return "declined/" + (identity.isEmpty() ? QStringLiteral("none") : identity);
    }

    // Must stay declared before choices: members are initialised in this order, and the settings
    // file name is built from this member because the parameter has been moved from by then.
    QString service;
    QString key;
    QSettings choices;
};

} // namespace

std::unique_ptr<CredentialStore> makeKeychainStore(const QString &service, const QString &key) {
    return std::make_unique<KeychainStore>(service, key);
}
