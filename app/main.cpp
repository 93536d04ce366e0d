#include "TarnelAppDelegate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>

#include <string_view>

namespace {

// The analytics application key of this build; --analytics-key replaces it.
constexpr const char *kDefaultAnalyticsKey = "5f3a9c1e7b2d4a6f8e0c1b3d";

struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption serviceUrl{
        "service-url", "Base address of the voucher service (default http://127.0.0.1:8471).",
        "url", "http://127.0.0.1:8471"};
    const QCommandLineOption analyticsKey{"analytics-key",
                                          "Analytics application key (24 lowercase hex digits).",
                                          "key", kDefaultAnalyticsKey};
    const QCommandLineOption interfaceName{
        "interface",
        "Network interface whose hardware address is the terminal identity (default en0).", "name",
        "en0"};
    const QCommandLineOption fullScreen{"fullscreen", "Fill the whole screen."};

    CommandLine() {
        parser.setApplicationDescription("Voucher redemption terminal");
        parser.addHelpOption();
        parser.addOptions({serviceUrl, analyticsKey, interfaceName, fullScreen});
    }
};

// Help is answered before any window system is needed, so it works over a plain terminal.
bool asksForHelp(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    if (asksForHelp(argc, argv)) {
        QCoreApplication console(argc, argv);
        CommandLine line;
        line.parser.process(console); // prints the help and exits
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("voucher-terminal");
    QApplication::setOrganizationName("voucher-terminal");
    QApplication::setApplicationVersion("1.0");

    CommandLine line;
    line.parser.process(app);

    LaunchOptions options;
    QString base = line.parser.value(line.serviceUrl);
    while (base.endsWith('/'))
        base.chop(1);
    options.terminal.serviceBaseAddress = base.toStdString();
    options.terminal.interfaceName = line.parser.value(line.interfaceName).toStdString();
    options.terminal.credentials = makeKeychainStore();
    options.terminal.interfaces = makeSystemInterfaceQuery();
    options.terminal.documentsDirectory =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    options.analyticsKey = line.parser.value(line.analyticsKey);
    options.fullScreen = line.parser.isSet(line.fullScreen);

    applyTerminalLook();
    TarnelAppDelegate delegate(options);
    delegate.application_didFinishLaunchingWithOptions();
    return app.exec();
}
