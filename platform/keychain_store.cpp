#include "platform/credential_store.h"

#include <QEventLoop>
#include <QSettings>
#include <qt6keychain/keychain.h>

namespace {

// QtKeychain's jobs finish asynchronously; the terminal reads and writes on the main
// thread at two fixed moments, so each job is waited for in a local event loop.
template <class Job> bool runJob(Job &job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}

std::optional<QByteArray> readKey(const QString &service, const QString &key) {
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    if (!runJob(job))
        return std::nullopt;
    return job.binaryData();
}

bool writeKey(const QString &service, const QString &key, const QByteArray &value) {
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setBinaryData(value);
    return runJob(job);
}

bool removeKey(const QString &service, const QString &key) {
    QKeychain::DeletePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    return runJob(job);
}

class KeychainStore final : public CredentialStore {
public:
    KeychainStore(QString service, QString key)
        : service(std::move(service)), key(std::move(key)),
          choices(QSettings::IniFormat, QSettings::UserScope, "voucher-terminal",
                  this->service + "-choices") {}

    std::optional<QByteArray> read(const QString &identity) override {
        return readKey(service, keyOf(identity));
    }
    bool write(const QString &identity, const QByteArray &password) override {
        return writeKey(service, keyOf(identity), password);
    }
    // Deleting from a Secret Service without a keyring creates one (and asks the clerk for
    // its password): only what is there is deleted.
    bool remove(const QString &identity) override {
        if (!readKey(service, keyOf(identity)))
            return true;
        return removeKey(service, keyOf(identity));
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
        choices.sync();
        return choices.status() == QSettings::NoError;
    }

private:
    QString keyOf(const QString &identity) const { return key + ":" + identity; }
    static QString choiceOf(const QString &identity) {
        return "declined/" + (identity.isEmpty() ? QStringLiteral("none") : identity);
    }

    QString service;
    QString key;
    QSettings choices;
};

} // namespace

std::unique_ptr<CredentialStore> makeKeychainStore(const QString &service, const QString &key) {
    return std::make_unique<KeychainStore>(service, key);
}
