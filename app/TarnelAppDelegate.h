#pragma once

#include "terminal/terminal_config.h"

#include <QObject>
#include <QString>
#include <QWidget>

class login_ViewController;

struct LaunchOptions {
    TerminalConfig terminal;
    QString analyticsKey;
    bool fullScreen = false;
};

class TarnelAppDelegate final : public QObject {
    Q_OBJECT
public:
    explicit TarnelAppDelegate(LaunchOptions options, QObject *parent = nullptr);
    ~TarnelAppDelegate() override;

    bool application_didFinishLaunchingWithOptions();
    // Going to the background and back neither stops a worker nor repeats the probe.
    void applicationWillResignActive() {}
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}
    void applicationDidBecomeActive() {}
    void applicationWillTerminate() {}

    QWidget *window() const { return _window; }
    void setWindow(QWidget *window);
    login_ViewController *controller() const { return rootController; }

    // Closing the window, Ctrl+Q and SIGTERM end the program at once, whatever is in flight
    // (the program asks for this; a test that closes the window keeps its process).
    void endProgramOnClose();
    // Hides the window now, leaves the workers to end without touching it, and ends the
    // program: through the event loop when no worker is left, else at once.
    void closeProgram();

private:
    LaunchOptions options;
    QWidget *_window = nullptr;
    login_ViewController *rootController = nullptr;
    bool closing = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The look every screen shares: CJK font and iOS-like rounded-rect buttons.
void applyTerminalLook();
