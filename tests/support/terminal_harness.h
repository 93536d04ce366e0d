#pragma once

// Runs the whole terminal offscreen against a ScriptedService, as a clerk would use it.

#include "app/TarnelAppDelegate.h"
#include "platform/credential_store.h"
#include "scan/camera_reader.h"
#include "terminal/login_ViewController.h"
#include "tests/support/scripted_service.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <array>
#include <memory>
#include <optional>

// An interface query that answers from given bytes instead of the system.
class FakeInterfaceQuery final : public InterfaceQuery {
public:
    std::string name = "en0";
    std::optional<std::array<unsigned char, 6>> address =
        std::array<unsigned char, 6>{0x00, 0x1A, 0x2B, 0x3D, 0x4E, 0x5F};
    unsigned indexOf(const std::string &n) override { return n == name && address ? 4 : 0; }
    bool interfaceList(unsigned index, unsigned char *buffer, std::size_t *size) override;
};

struct HarnessOptions {
    std::shared_ptr<CredentialStore> credentials; // default: an empty memory store
    std::shared_ptr<FakeInterfaceQuery> interfaces;
    long timeoutMs = 3000;
    CounterConfig counter; // scanners, feedback and printer: none unless a test asks
};

// A transport through which no answer ever arrives, as when no service can be reached.
service::Transport unreachableService();

class TerminalHarness {
public:
    explicit TerminalHarness(const ScriptedService &service, const HarnessOptions &options = {});
    // Over HTTP to a base address (a real or hostile server).
    explicit TerminalHarness(const std::string &baseAddress, const HarnessOptions &options = {});
    // Through any transport.
    explicit TerminalHarness(service::Transport transport, const HarnessOptions &options = {});
    ~TerminalHarness();

    login_ViewController *c = nullptr; // the controller
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<FakeInterfaceQuery> interfaces;
    QTemporaryDir documents;     // the documents directory ("Pass.txt")
    QStringList openedAddresses; // what the upgrade offer handed to the platform
    int exitCalls = 0;           // how often "退出" ended the process
    // Called with every camera reader the terminal creates, after it is set to take only
    // the frames a test feeds it.
    std::function<void(CameraReader *)> onReaderCreated;

    void start();
    // Closing the window, Ctrl+Q and SIGTERM end the process, as in the program.
    void endProgramOnClose();
    // Closes the window and ends the terminal as the program does once its window is closed:
    // the delegate goes, and the controller with it. `c` is then null.
    void closeWindow();
    bool waitForLoginForm(int timeoutMs = 5000);
    bool waitForFailureState(int timeoutMs = 5000);
    // Types the password, taps "登入" and waits for the main menu.
    bool login(const QString &password = "1234", int timeoutMs = 5000);

    // Taps a button as a clerk would (a hidden or disabled button ignores the tap).
    static void tap(QWidget *button);
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

    // The alerts shown and not yet dismissed, oldest first.
    QList<QMessageBox *> alerts() const;
    QMessageBox *lastAlert() const;
    static QString title(QMessageBox *alert);
    static QString message(QMessageBox *alert);
    bool waitForAlert(const QString &message, int timeoutMs = 5000) const;
    // Taps the alert's button with this title.
    static void press(QMessageBox *alert, const QString &buttonTitle);
    void dismissAlerts();

    // Waits until every worker of the controller has ended.
    bool waitForWorkers(int timeoutMs = 15000) const;

private:
    void init(const std::string &baseAddress, const HarnessOptions &options);
    std::unique_ptr<TarnelAppDelegate> delegate;
    LaunchOptions launch;
};
