// The terminal as the program runs it, with twenty lookups waiting on a service that never
// answers; then closed as asked on the command line ("close", "ctrl-q", or "sigterm", which
// waits for the signal). It prints "ready" once the lookups are in flight and "closing" as it
// closes, for closing_process_test to time.

#include "tests/support/terminal_harness.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

const char *kInfo = "/client/getVoucherInfo";

void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QString how = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("close");

    ScriptedService service;
    service.answerStartupAndLogin();
    service.handle(kInfo, [](const RecordedRequest &) {
        std::this_thread::sleep_for(std::chrono::seconds(60)); // silent
        return ScriptedAnswer::json(R"({"result":0})");
    });
    HarnessOptions options;
    options.timeoutMs = 60000;
    TerminalHarness t(service, options);
    t.start();
    t.endProgramOnClose();
    if (!t.login())
        return 3;
    TerminalHarness::tap(t.c->Yan_btn);
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b);
    t.c->ID_Text->setText("V1");
    for (int i = 0; i < 20; ++i)
        t.c->YanBtn(); // what a scanned code does: one more lookup each time
    if (!service.waitForRequests(kInfo, 20))
        return 4;
    say("ready");

    QWidget *window = t.c->view->window();
    QTimer::singleShot(0, &app, [&] {
        if (how == "close") {
            say("closing");
            window->close(); // as the window manager's close button does
        } else if (how == "ctrl-q") {
            say("closing");
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        }
    });
    const int status = app.exec();
    say("left the event loop"); // only when no worker was left running
    return status;
}
