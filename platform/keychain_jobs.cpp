#include "platform/keychain_jobs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// QtKeychain queues every job on an object of the thread that started its first one, and the
// Secret Service connection beneath answers on the event loop of the thread that opened it:
// jobs started on threads that come and go (the workers) find either gone. So every job runs
// on this one thread, which keeps its event loop until the application goes.
struct KeychainThread {
    std::mutex mutex;
    QThread *thread = nullptr;
    QObject *home = nullptr; // lives on the thread: the target of the calls queued to it
};

KeychainThread &keychainThread() {
    static KeychainThread shared;
    return shared;
}

// Run as the application goes (a post routine): the thread ends before Qt's own objects do.
void endKeychainThread() {
    KeychainThread &k = keychainThread();
    QThread *thread = nullptr;
    QObject *home = nullptr;
    {
        std::lock_guard lock(k.mutex);
        thread = std::exchange(k.thread, nullptr);
        home = std::exchange(k.home, nullptr);
    }
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete home;
    delete thread;
}

// The thread's object, the thread started at the first job.
QObject *keychainHome() {
    KeychainThread &k = keychainThread();
    std::lock_guard lock(k.mutex);
    if (!k.thread) {
        k.thread = new QThread;
        k.thread->setObjectName("keychain");
        // The first job may come from a worker that ends soon: the thread object belongs to
        // the main thread, which ends it.
        k.thread->moveToThread(QCoreApplication::instance()->thread());
        k.home = new QObject;
        k.home->moveToThread(k.thread);
        k.thread->start();
        qAddPostRoutine(endKeychainThread);
    }
    return k.home;
}

// What a job came to, told by the keychain thread to the thread waiting for it.
struct Outcome {
    std::mutex mutex;
    bool ended = false;
    bool ok = false;
    QByteArray data;               // what a read found
    QEventLoop *waiting = nullptr; // the waiting thread's loop, only while it waits
};

// Runs the job `make` creates (on the keychain thread, which deletes it once it has
// finished) and waits for its end. A wait cut short (the application quitting) is a failure.
std::shared_ptr<Outcome> run(std::function<QKeychain::Job *()> make) {
    auto outcome = std::make_shared<Outcome>();
    if (!QCoreApplication::instance())
        return outcome;
    QMetaObject::invokeMethod(
        keychainHome(),
        [outcome, make = std::move(make)] {
            QKeychain::Job *job = make();
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job *j) {
                std::lock_guard lock(outcome->mutex);
                outcome->ended = true;
                outcome->ok = j->error() == QKeychain::NoError;
                if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j))
                    outcome->data = read->binaryData();
                // Queued, so it is taken inside the wait even when it comes before it starts.
                if (outcome->waiting)
                    QMetaObject::invokeMethod(outcome->waiting, &QEventLoop::quit,
                                              Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);

    QEventLoop loop;
    {
        std::lock_guard lock(outcome->mutex);
        if (outcome->ended)
            return outcome;
        outcome->waiting = &loop;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::lock_guard lock(outcome->mutex);
    outcome->waiting = nullptr;
    return outcome;
}

bool succeeded(const Outcome &outcome) {
    return outcome.ended && outcome.ok;
}

} // namespace

std::optional<QByteArray> readKeychainKey(const QString &service, const QString &key) {
    const auto outcome = run([service, key] {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    });
    std::lock_guard lock(outcome->mutex);
    if (!succeeded(*outcome))
        return std::nullopt;
    return outcome->data;
}

bool writeKeychainKey(const QString &service, const QString &key, const QByteArray &value) {
    const auto outcome = run([service, key, value] {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setBinaryData(value);
        return job;
    });
    std::lock_guard lock(outcome->mutex);
    return succeeded(*outcome);
}

bool removeKeychainKey(const QString &service, const QString &key) {
    const auto outcome = run([service, key] {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
    });
    std::lock_guard lock(outcome->mutex);
    return succeeded(*outcome);
}

} // namespace platform
