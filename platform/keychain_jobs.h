#pragma once

// QtKeychain's jobs, run where they work from any thread: on the keychain's own thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Each runs one job on the keychain thread and waits for its end, running the calling
// thread's own events meanwhile (user input excepted), as a job on the calling thread would.
// Any thread may call them, a worker without an event loop of its own included.
std::optional<QByteArray> readKeychainKey(const QString &service, const QString &key);
bool writeKeychainKey(const QString &service, const QString &key, const QByteArray &value);
bool removeKeychainKey(const QString &service, const QString &key);

} // namespace platform
