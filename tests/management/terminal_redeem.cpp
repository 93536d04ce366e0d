// The real terminal, offscreen, for the browser test: logs in to a running voucher-server
// with a password read from the platform, looks a voucher up and redeems one use.
//   terminal_redeem BASE_ADDRESS PASSWORD VOUCHER
// Prints the outcome; exit 0 when redeemed, 3 when the service refused the consumption,
// 1 when the login or the lookup failed.

#include "app/TarnelAppDelegate.h"
#include "tests/support/terminal_harness.h"

#include <QApplication>
#include <QPushButton>

#include <iostream>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTerminalLook();
    if (argc != 4) {
        std::cerr << "usage: terminal_redeem BASE_ADDRESS PASSWORD VOUCHER\n";
        return 2;
    }
    HarnessOptions options;
    options.timeoutMs = 30000;
    TerminalHarness t(argv[1], options);
    t.start();
    if (!t.waitForLoginForm(60000)) {
        std::cout << "no login form\n";
        return 1;
    }
    t.dismissAlerts(); // an upgrade offer, if any
    if (!t.login(QString::fromUtf8(argv[2]), 60000)) {
        std::cout << "login failed\n";
        return 1;
    }
    login_ViewController *c = t.c;
    TerminalHarness::tap(c->Yan_btn);
    // The voucher screen opens under the camera reader; the clerk cancels it to type.
    for (QPushButton *button : c->view->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == "取消")
            TerminalHarness::tap(button);
    c->ID_Text->setText(QString::fromUtf8(argv[3]));
    TerminalHarness::tap(c->Yan_Btn);
    if (!TerminalHarness::waitFor([c] { return c->login_btn->isVisible(); }, 60000)) {
        std::cout << "lookup failed\n";
        return 1;
    }
    std::cout << c->tiaojiao_label1->text().toStdString() << "\n"
              << c->tiaojiao_label2->text().toStdString() << "\n";
    c->tiaojiao_text1->setText("1");
    TerminalHarness::tap(c->login_btn);
    if (!TerminalHarness::waitFor([&t] { return t.lastAlert() != nullptr; }, 60000)) {
        std::cout << "no answer\n";
        return 1;
    }
    const QString title = TerminalHarness::title(t.lastAlert());
    std::cout << title.toStdString() << "\n"
              << TerminalHarness::message(t.lastAlert()).toStdString() << "\n";
    t.waitForWorkers();
    return title == "提交成功" ? 0 : 3;
}
