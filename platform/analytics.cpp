/*
 * Appends one line per process launch to a log in the application's local data directory, on a
 * detached thread.
 */
#include "platform/analytics.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <thread>

namespace analytics {

bool isValidApplicationKey(const QString &key) {
    if (key.size() != 24)
        return false;
    for (QChar c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool startReporter(const QString &applicationKey, const QDateTime &launchedAt) {
    static std::atomic<bool> started{false};
    // The key is checked first, so an invalid one doesn't use up the single start. The exchange
    // lets just one of several simultaneous callers through.
    if (!isValidApplicationKey(applicationKey) || started.exchange(true))
        return false;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString line =
        launchedAt.toUTC().toString(Qt::ISODate) + " launch " + applicationKey + "\n";
    // The terminal does not wait for the reporter.
    std::thread([dir, line] {
        // Failures here stay silent, as the caller may already have its true.
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return;
        QFile log(dir + "/launches.log");
        if (log.open(QIODevice::Append | QIODevice::WriteOnly))
            log.write(line.toUtf8());
    }).detach();
    return true;
}

} // namespace analytics
