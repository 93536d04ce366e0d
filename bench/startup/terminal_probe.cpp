// The terminal as voucher-terminal starts it, which reports the moment its login form is
// first drawn. Same launch as the program's own main, with the service address given.
//
//   startup_terminal_probe --service-url http://127.0.0.1:PORT [--interface NAME]

#include "app/TarnelAppDelegate.h"
#include "shown_signal.h"
#include "terminal/login_ViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QStandardPaths>

int main(int argc, char *argv[]) {
    (void)startup_bench::mainStarted;
    QApplication app(argc, argv);
    QApplication::setApplicationName("voucher-terminal");
    QApplication::setOrganizationName("voucher-terminal");

    QCommandLineParser parser;
    const QCommandLineOption serviceUrl("service-url", "Voucher service base address.", "url",
                                        "http://127.0.0.1:8471");
    const QCommandLineOption interfaceName("interface", "Interface of the identity.", "name",
                                           "en0");
    parser.addOptions({serviceUrl, interfaceName});
    parser.process(app);

    LaunchOptions options;
    options.terminal.serviceBaseAddress = parser.value(serviceUrl).toStdString();
    options.terminal.interfaceName = parser.value(interfaceName).toStdString();
    options.terminal.credentials = makeKeychainStore();
    options.terminal.interfaces = makeSystemInterfaceQuery();
    options.terminal.documentsDirectory =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    options.analyticsKey = "5f3a9c1e7b2d4a6f8e0c1b3d";

    applyTerminalLook();
    TarnelAppDelegate delegate(options);
    startup_bench::FirstPaint shown([&delegate]() -> QWidget * {
        login_ViewController *c = delegate.controller();
        return c ? c->PassWord_Text : nullptr;
    });
    app.installEventFilter(&shown);
    startup_bench::mark("look_ms");
    delegate.application_didFinishLaunchingWithOptions();
    startup_bench::mark("launched_ms"); // window, controller and start view built
    return app.exec();
}
