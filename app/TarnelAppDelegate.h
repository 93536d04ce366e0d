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

private:
    LaunchOptions options;
    QWidget *_window = nullptr;
    login_ViewController *rootController = nullptr;
};

// The look every screen shares: CJK font and iOS-like rounded-rect buttons.
void applyTerminalLook();
