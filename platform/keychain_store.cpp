#include "platform/credential_store.h"

#include <QEventLoop>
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
        : service(std::move(service)), key(std::move(key)), declinedKey(this->key + "-declined") {}

    std::optional<QByteArray> read() override { return readKey(service, key); }
    bool write(const QByteArray &password) override { return writeKey(service, key, password); }
    bool remove() override { return removeKey(service, key); }
    // An absent entry is no choice made yet.
    bool declined() override { return readKey(service, declinedKey) == QByteArray("1"); }
    bool setDeclined(bool d) override {
        return d ? writeKey(service, declinedKey, "1") : removeKey(service, declinedKey);
    }

private:
    QString service;
    QString key;
    QString declinedKey;
};

} // namespace

std::unique_ptr<CredentialStore> makeKeychainStore(const QString &service, const QString &key) {
    return std::make_unique<KeychainStore>(service, key);
}
