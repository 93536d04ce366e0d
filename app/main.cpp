#include "TarnelAppDelegate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>

#include <cstdio>

namespace {
// The analytics application key of this build; --analytics-key replaces it.
constexpr const char *kDefaultAnalyticsKey = "5f3a9c1e7b2d4a6f8e0c1b3d";
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("voucher-terminal");
    QApplication::setOrganizationName("voucher-terminal");
    QApplication::setApplicationVersion("1.0");

    QCommandLineParser parser;
    parser.setApplicationDescription("Voucher redemption terminal");
    parser.addHelpOption();
    const QCommandLineOption serviceUrl(
        "service-url", "Base address of the voucher service (default http://127.0.0.1:8471).",
        "url", "http://127.0.0.1:8471");
    const QCommandLineOption analyticsKey("analytics-key",
                                          "Analytics application key (24 lowercase hex digits).",
                                          "key", kDefaultAnalyticsKey);
    const QCommandLineOption interfaceName(
        "interface", "Network interface whose hardware address is the terminal identity.", "name",
        "en0");
    const QCommandLineOption fullScreen("fullscreen", "Fill the whole screen.");
    parser.addOptions({serviceUrl, analyticsKey, interfaceName, fullScreen});
    parser.process(app);

    LaunchOptions options;
    QString base = parser.value(serviceUrl);
    while (base.endsWith('/'))
        base.chop(1);
    options.terminal.serviceBaseAddress = base.toStdString();
    options.terminal.interfaceName = parser.value(interfaceName).toStdString();
    options.terminal.credentials = makeKeychainStore();
    options.terminal.interfaces = makeSystemInterfaceQuery();
    options.terminal.documentsDirectory =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    options.analyticsKey = parser.value(analyticsKey);
    options.fullScreen = parser.isSet(fullScreen);

    applyTerminalLook();
    TarnelAppDelegate delegate(options);
    delegate.application_didFinishLaunchingWithOptions();
    return app.exec();
}
