/*
 * Starts the terminal: it answers help and version requests on a console application, and
 * otherwise builds the configuration and runs the window. Values flow from the parser into
 * LaunchOptions, with the counter's part checked by CounterCommandLine, and from there into the
 * delegate. The order matters: the application object exists before anything asks for its
 * arguments or style, and the language and look are set before the first widget is made.
 */
#include "app/TarnelAppDelegate.h"
#include "app/counter_options.h"
#include "app/settings_file.h"
#include "peripherals/cups_printer.h"
#include "peripherals/feedback_player.h"
#include "platform/translation.h"
#include "project_version.h"
#include "scan/media_module.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>

#include <cstdio>

#include <string_view>

namespace {

// The analytics application key of this build; --analytics-key replaces it.
constexpr const char *kDefaultAnalyticsKey = "5f3a9c1e7b2d4a6f8e0c1b3d";

// Keeps the parser together with its option objects, because main reads each value by handing the
// same object back to the parser. Constructing it registers them, so it is ready to process
// arguments.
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
    const CounterCommandLine counter;

    CommandLine() {
        parser.setApplicationDescription(
            "Voucher redemption terminal\n\n"
            "Settings are read at start from /etc/voucher-terminal/terminal.conf, then from\n"
            "~/.config/voucher-terminal/terminal.conf (INI files; the keys are the long\n"
            "options' names, such as service-url = http://shop:8471 or fullscreen = true).\n"
            "An option given on the command line wins over both files.");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions(ownOptions());
        counter.addTo(parser);
    }
    QList<QCommandLineOption> ownOptions() const {
        return {serviceUrl, analyticsKey, interfaceName, fullScreen};
    }
    // Help and version are absent here because the parser adds those itself; a settings key named
    // "help" therefore matches none of these.
    QList<QCommandLineOption> allOptions() const { return ownOptions() + counter.options(); }
};

// Help and the version are answered before any window system is needed, so they work over a
// plain terminal.
bool asksForHelpOrVersion(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

// Runs before the parser processes its arguments, since the version output prints this name and
// version.
void nameApplication() {
    QCoreApplication::setApplicationName("voucher-terminal");
    QCoreApplication::setOrganizationName("voucher-terminal");
    QCoreApplication::setApplicationVersion(kProjectVersion);
}

// The tones come with the media module, loaded at the first outcome.
std::unique_ptr<peripherals::TonePlayer> tonesFromMediaModule() {
    using Create = peripherals::TonePlayer *(*)();
    // The cast is unchecked: the module's function must take no arguments and return a player that
    // the caller owns. If the function is not found, the result is a null player.
    const auto create = reinterpret_cast<Create>(mediaModuleFunction("voucher_media_create_tones"));
    return std::unique_ptr<peripherals::TonePlayer>(create ? create() : nullptr);
}

} // namespace

// An exception that escapes here ends the terminal as any crash would; nothing is left to save.
int main(int argc, char *argv[]) { // NOLINT(bugprone-exception-escape)
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication console(argc, argv);
        nameApplication();
        CommandLine line;
        line.parser.process(console); // prints the help or the version and exits
        return 0;
    }

    // QApplication removes the arguments meant for Qt itself, such as -platform, so
    // app.arguments() does not show them to the parser.
    QApplication app(argc, argv);
    nameApplication();

    CommandLine line;
    const SettingsArguments settings =
        withSettings(app.arguments(), settingsFiles(), line.allOptions());
    for (const QString &setting : settings.ignored)
        std::fprintf(stderr, "voucher-terminal: unknown setting ignored: %s\n",
                     qPrintable(setting));
    line.parser.process(settings.arguments);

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

    const auto read = line.counter.read(line.parser, QLocale::system());
    // A refused value ends the program with status 2 before any window appears.
    if (const auto *refused = std::get_if<QString>(&read)) {
        std::fprintf(stderr, "voucher-terminal: %s\n", qPrintable(*refused));
        return 2;
    }
    // Points into read, which has to stay alive as long as counter is used.
    const auto *counter = &std::get<CounterOptions>(read);
    // Has to precede the delegate's launch, where the window title is translated once, as it is
    // set.
    platform::useLanguage(counter->language);
    CounterConfig &devices = options.terminal.counter;
    devices.keyboardScanner = counter->keyboardScanner;
    devices.burst = counter->burst;
    devices.scannerDevice = counter->scannerDevice;
    // Runs later, when the root widget exists, so quiet is captured by value. The tone function is
    // handed over without being called, which keeps the media module unloaded at this point; with
    // quiet set the factory stays empty.
    devices.feedback = [quiet = counter->quiet](QWidget *root) {
        peripherals::TonePlayerFactory tones;
        if (!quiet)
            tones = tonesFromMediaModule;
        return std::make_unique<peripherals::FeedbackPlayer>(root, std::move(tones));
    };
    if (counter->receiptPrinter)
        devices.receiptPrinter = peripherals::makeReceiptPrinter(*counter->receiptPrinter);

    applyTerminalLook();
    // Declared after app and so destroyed before it: the window is deleted while the QApplication
    // still exists, as widgets require.
    TarnelAppDelegate delegate(options);
    delegate.application_didFinishLaunchingWithOptions();
    delegate.endProgramOnClose();
    return app.exec();
}
