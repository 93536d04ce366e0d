#pragma once

#include <QDateTime>
#include <QString>

namespace analytics {

// A valid application key is 24 lowercase hexadecimal digits.
bool isValidApplicationKey(const QString &key);

// Starts the usage reporter once per process. It records the launch on this machine
// only and sends nothing anywhere. An invalid key leaves it unstarted. Never blocks.
bool startReporter(const QString &applicationKey, const QDateTime &launchedAt);

} // namespace analytics
