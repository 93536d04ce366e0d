/*
 * Checks an address before it reaches the desktop: openAddress calls its opener only for an http
 * or https address with a host, and openInDesktop can serve as that opener.
 */
#include "platform/system_actions.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>

namespace platform {

bool isOpenableAddress(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

// An empty opener gives false instead of throwing.
bool openAddress(const QString &address, const std::function<bool(const QString &)> &opener) {
    return isOpenableAddress(address) && opener && opener(address);
}

bool openInDesktop(const QString &address) {
    return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void exitNow() {
    std::exit(0);
}

} // namespace platform
