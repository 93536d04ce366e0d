#include "app/TarnelAppDelegate.h"

#include "platform/analytics.h"
#include "terminal/login_ViewController.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>

TarnelAppDelegate::TarnelAppDelegate(LaunchOptions opts, QObject *parent)
    : QObject(parent), options(std::move(opts)) {}

TarnelAppDelegate::~TarnelAppDelegate() {
    setWindow(nullptr);
}

void TarnelAppDelegate::setWindow(QWidget *window) {
    if (_window == window)
        return;
    // The controller's workers hand over to it and its views: they end first, while the
    // window is still whole.
    if (rootController && rootController->parent() == _window) {
        rootController->endWorkers();
        rootController = nullptr;
    }
    delete _window;
    _window = window;
}

bool TarnelAppDelegate::application_didFinishLaunchingWithOptions() {
    auto *window = new QWidget;
    window->setWindowTitle(tr("凭证验证终端"));
    window->setFixedSize(320, 480);
    setWindow(window);

    options.terminal.completeWithSystem();
    analytics::startReporter(options.analyticsKey, options.terminal.clock());

    rootController = new login_ViewController(options.terminal, _window);

    QPalette palette = _window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    _window->setPalette(palette);
    _window->setAutoFillBackground(true);
    const QString platform = QGuiApplication::platformName();
    if (options.fullScreen || platform == "eglfs" || platform == "linuxfb")
        _window->showFullScreen();
    else
        _window->show();
    _window->activateWindow();

    // Installing the root controller loads its view.
    rootController->viewDidLoad();
    return true;
}

void applyTerminalLook() {
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(17);
    QApplication::setFont(font);
    qApp->setStyleSheet(R"(
        QPushButton#roundedRect {
            background: white; color: rgb(50, 79, 133);
            border: 1px solid rgb(150, 150, 150); border-radius: 8px;
            font-weight: bold; font-size: 15px; padding: 0px;
        }
        QPushButton#roundedRect:pressed { background: rgb(60, 120, 230); color: white; }
        QPushButton#roundedRect:disabled { color: rgb(150, 150, 150); }
    )");
}
