/*
 * Builds the terminal's window, places the root controller in it and takes both down again.
 * Launching has to come first, because endProgramOnClose hooks the window it made. From then on
 * the close event, the shortcut and the termination request all lead to closeProgram, which either
 * lets the event loop finish or leaves the process directly.
 */
#include "app/TarnelAppDelegate.h"

#include "platform/analytics.h"
#include "terminal/login_ViewController.h"

#include "platform/termination.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QShortcut>

#include <chrono>
#include <cstdio>
#include <cstdlib>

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
        // The controller is a child of this window and is deleted with it, so the pointer is
        // cleared before it can dangle.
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

    // Comes before the reporter and the controller, since both are given what this completes.
    options.terminal.completeWithSystem();
    analytics::startReporter(options.analyticsKey, options.terminal.clock());

    rootController = new login_ViewController(options.terminal, _window);

    QPalette palette = _window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    _window->setPalette(palette);
    _window->setAutoFillBackground(true);
    // eglfs and linuxfb draw to the display without a window manager, so they get full screen even
    // when the option is off.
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

void TarnelAppDelegate::endProgramOnClose() {
    // The filter and the shortcut belong to this window alone: one set later through setWindow
    // would have neither.
    _window->installEventFilter(this);
    auto *quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), _window);
    quitKey->setContext(Qt::ApplicationShortcut); // from an open alert too
    connect(quitKey, &QShortcut::activated, this, &TarnelAppDelegate::closeProgram);
    platform::onTerminationRequest(this, [this] { closeProgram(); });
}

bool TarnelAppDelegate::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && event->type() == QEvent::Close) {
        closeProgram();
        event->accept();
        return true;
    }
    return false;
}

void TarnelAppDelegate::closeProgram() {
    // A close event that arrives during the shutdown stops here, so the steps below run once.
    if (closing)
        return;
    closing = true;
    for (QWidget *w : QApplication::topLevelWidgets()) // the window and any alert over it
        w->hide();
    // Only asks the event loop to stop: the call returns, and the rest of this method still runs
    // first.
    QCoreApplication::quit();
    if (!rootController)
        return;
    rootController->abandonWorkers();
    // A worker that returns now ends here; one still waiting for its answer (up to the
    // request bound) is left behind: nothing of it is needed, and it would touch nothing.
    constexpr std::chrono::milliseconds kGrace(250);
    if (rootController->workers.waitForAll(rootController, kGrace))
        return;
    // _Exit runs no destructors or exit handlers, so buffered output is written out beforehand.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

// Needs an existing QApplication. Only buttons whose object name is roundedRect get the rounded
// look, with 15px text instead of the general 17px.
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
        QPushButton#roundedRect:disabled { color: rgb(112, 112, 112); }
        QMessageBox QPushButton {
            background: white; color: black; min-width: 64px; min-height: 26px;
            border: 1px solid rgb(118, 118, 118); border-radius: 4px; padding: 0px 12px;
        }
        QMessageBox QPushButton:focus { border: 2px solid rgb(60, 120, 230); }
        QMessageBox QPushButton:pressed { background: rgb(60, 120, 230); color: white; }
    )");
}
