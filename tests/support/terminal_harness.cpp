/*
 * Builds a terminal around a chosen transport, drives its widgets while the Qt event loop runs,
 * and takes it down in a fixed order. The constructors only fill the launch options; start()
 * creates the delegate from them and publishes its controller as `c`, which the waiting, tapping
 * and alert methods then read. Whatever a test wants changed in the options must therefore be
 * given before start(), and logins or form waits come after it. `c` lives no longer than the
 * delegate, so it is cleared whenever the delegate is dropped before the harness itself.
 */
#include "tests/support/terminal_harness.h"

#include "scan/live_camera_reader.h"
#include "scan/media_module.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <cstring>

// Answers in two calls: a null buffer only yields the size needed, and a second call with that
// much room gets the record.
bool FakeInterfaceQuery::interfaceList(unsigned index, unsigned char *buffer, std::size_t *size) {
    // 4 is the index that indexOf() gives out for the fake interface; without an address both
    // methods report failure.
    if (index != 4 || !address)
        return false;
    // For "en0" this is kNameOffset + 3 + 6: the name, then the six address bytes.
    const std::size_t needed = kNameOffset + name.size() + 6;
    if (!buffer) {
        *size = needed;
        return true;
    }
    if (*size < needed)
        return false;
    // Clears the header fields that are not filled in below, so the reader never sees leftover
    // bytes.
    std::memset(buffer, 0, needed);
    buffer[kNameLengthOffset] = static_cast<unsigned char>(name.size());
    std::memcpy(buffer + kNameOffset, name.data(), name.size());
    // The address starts right behind the name, so a reader finds it only by adding the stored
    // name length to kNameOffset.
    std::memcpy(buffer + kNameOffset + name.size(), address->data(), 6);
    *size = needed;
    return true;
}

TerminalHarness::TerminalHarness(const ScriptedService &service, const HarnessOptions &options) {
    // init() must run first: it stores the timeout in the limits that the next line hands to the
    // scripted transport.
    init("http://scripted.invalid", options);
    launch.terminal.transport = service.transport(launch.terminal.limits);
}

TerminalHarness::TerminalHarness(const std::string &baseAddress, const HarnessOptions &options) {
    init(baseAddress, options);
}

TerminalHarness::TerminalHarness(service::Transport transport, const HarnessOptions &options) {
    init("http://scripted.invalid", options);
    launch.terminal.transport = std::move(transport);
}

service::Transport unreachableService() {
    return [](const service::Request &) { return service::Body(); };
}

void TerminalHarness::init(const std::string &baseAddress, const HarnessOptions &options) {
    // The stores are shared, not copied, so a test can give one store to two harnesses and see
    // what the first terminal kept.
    credentials =
        options.credentials ? options.credentials : std::make_shared<MemoryCredentialStore>();
    interfaces = options.interfaces ? options.interfaces : std::make_shared<FakeInterfaceQuery>();
    launch.terminal.serviceBaseAddress = baseAddress;
    launch.terminal.interfaceName = "en0";
    launch.terminal.limits.totalTimeoutMs = options.timeoutMs;
    launch.terminal.credentials = credentials;
    launch.terminal.interfaces = interfaces;
    launch.terminal.documentsDirectory = documents.path();
    launch.terminal.counter = options.counter;
    launch.analyticsKey = QString(); // the reporter stays unstarted in tests
    // Records the address and reports success, so nothing is really opened.
    launch.terminal.openAddress = [this](const QString &address) {
        openedAddresses << address;
        return true;
    };
    // These callbacks hold `this`; the destructor drops the delegate while the members they write
    // to still exist.
    launch.terminal.exit = [this] { ++exitCalls; };
    // The reader is linked into the tests; the loaded module has tests of its own.
    useCameraReaderFactory(&createLiveCameraReader);
}

TerminalHarness::~TerminalHarness() {
    // Alerts and workers are dealt with while the controller still exists; after closeWindow() `c`
    // is null and both calls do nothing.
    dismissAlerts();
    waitForWorkers();
    delegate.reset();
}

void TerminalHarness::start() {
    applyTerminalLook();
    delegate = std::make_unique<TarnelAppDelegate>(launch);
    delegate->application_didFinishLaunchingWithOptions();
    c = delegate->controller();
    // Readers in tests take the frames a test gives them, never the machine's camera.
    c->readerCreated = [this](CameraReader *reader) {
        // Set before the test's own callback runs, so the callback can feed frames at once.
        reader->setFramesFedOnly();
        if (onReaderCreated)
            onReaderCreated(reader);
    };
}

void TerminalHarness::endProgramOnClose() {
    delegate->endProgramOnClose();
}

void TerminalHarness::closeWindow() {
    if (!delegate)
        return;
    delegate->window()->close();
    // Cleared before the delegate goes, so that nothing run during its destruction finds a
    // dangling controller here.
    c = nullptr;
    delegate.reset();
}

bool TerminalHarness::waitFor(const std::function<bool()> &condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

bool TerminalHarness::waitForLoginForm(int timeoutMs) {
    // The form is complete once the remembered password, read on a worker, is filled in.
    return waitFor(
        [this] {
            return c->PassWord_Text && c->PassWord_Text->isVisible() && !c->keptPasswordPending;
        },
        timeoutMs);
}

bool TerminalHarness::waitForFailureState(int timeoutMs) {
    // The login form has a quit button too; the missing password field is what tells the failure
    // screen apart.
    return waitFor([this] { return c->quit_btn && c->quit_btn->isVisible() && !c->PassWord_Text; },
                   timeoutMs);
}

bool TerminalHarness::login(const QString &password, int timeoutMs) {
    // The timeout bounds each of the two waits, so a login may take up to twice as long: 10 s with
    // the default 5000.
    if (!waitForLoginForm(timeoutMs))
        return false;
    c->PassWord_Text->setText(password);
    tap(c->login_btn);
    return waitFor([this] { return c->Yan_btn && c->Yan_btn->isVisible(); }, timeoutMs);
}

void TerminalHarness::tap(QWidget *button) {
    if (!button)
        return;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

QList<QMessageBox *> TerminalHarness::alerts() const {
    QList<QMessageBox *> shown;
    if (!c)
        return shown;
    // Closed boxes may still be children of the view, hence the visibility check in the loop.
    for (QMessageBox *box : c->view->findChildren<QMessageBox *>("alert"))
        if (box->isVisible())
            shown << box;
    return shown;
}

QMessageBox *TerminalHarness::lastAlert() const {
    const auto shown = alerts();
    return shown.isEmpty() ? nullptr : shown.last();
}

QString TerminalHarness::title(QMessageBox *alert) {
    return alert ? alert->property("alertTitle").toString() : QString();
}

QString TerminalHarness::message(QMessageBox *alert) {
    return alert ? alert->property("alertMessage").toString() : QString();
}

bool TerminalHarness::waitForAlert(const QString &text, int timeoutMs) const {
    return waitFor(
        [&] {
            // The list is fetched anew on each poll, and the whole message must match, not a part
            // of it.
            for (QMessageBox *box : alerts())
                if (message(box) == text)
                    return true;
            return false;
        },
        timeoutMs);
}

void TerminalHarness::press(QMessageBox *alert, const QString &buttonTitle) {
    if (!alert)
        return;
    for (QAbstractButton *b : alert->buttons())
        if (b->text() == buttonTitle) {
            b->click();
            // Leaves at once, because the click may close the alert and its buttons with it. A
            // title that matches no button presses nothing.
            return;
        }
}

void TerminalHarness::dismissAlerts() {
    for (QMessageBox *box : alerts())
        box->close();
    // Lets events posted by the closing run before the caller goes on.
    QApplication::processEvents();
}

bool TerminalHarness::waitForWorkers(int timeoutMs) const {
    return !c || QTest::qWaitFor([this] { return c->allWorkersDone(); }, timeoutMs);
}
