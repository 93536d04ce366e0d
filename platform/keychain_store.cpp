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

class KeychainStore final : public CredentialStore {
public:
    KeychainStore(QString service, QString key)
        : service(std::move(service)), key(std::move(key)) {}

    std::optional<QByteArray> read() override {
        QKeychain::ReadPasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        if (!runJob(job))
            return std::nullopt;
        return job.binaryData();
    }

    bool write(const QByteArray &password) override {
        QKeychain::WritePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setBinaryData(password);
        return runJob(job);
    }

    bool remove() override {
        QKeychain::DeletePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        return runJob(job);
    }

private:
    QString service;
    QString key;
};

} // namespace

std::unique_ptr<CredentialStore> makeKeychainStore(const QString &service, const QString &key) {
    return std::make_unique<KeychainStore>(service, key);
}
