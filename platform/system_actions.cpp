#include "platform/system_actions.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>

namespace toolkit {

namespace {
std::function<bool(const QString &)> &opener() {
    static std::function<bool(const QString &)> f;
    return f;
}
std::function<void()> &exitHandler() {
    static std::function<void()> f;
    return f;
}
} // namespace

bool isOpenableAddress(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

bool openAddress(const QString &address) {
    if (!isOpenableAddress(address))
        return false;
    if (opener())
        return opener()(address);
    return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void exitProcess() {
    if (exitHandler()) {
        exitHandler()();
        return;
    }
    std::exit(0);
}

void setAddressOpener(std::function<bool(const QString &)> f) {
    opener() = std::move(f);
}
void setExitHandler(std::function<void()> f) {
    exitHandler() = std::move(f);
}

} // namespace toolkit
