#pragma once

#include <QString>

#include <functional>

namespace platform {

// Whether an address may be handed to the desktop: http or https with a host.
bool isOpenableAddress(const QString &address);

// Hands an openable address to `opener` as one address (no shell); any other scheme, or an
// address that does not parse, opens nothing.
bool openAddress(const QString &address, const std::function<bool(const QString &)> &opener);

// The desktop's own opener.
bool openInDesktop(const QString &address);

// Ends the process at once with status 0.
[[noreturn]] void exitNow();

} // namespace platform
