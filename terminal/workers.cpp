// Workers and busy overlays: how every worker of the controller is started with what it
// needs, how the controller waits for them at its end, and the overlay shown while one runs.

#include "terminal/workers.h"

#include "terminal/login_ViewController.h"
#include "terminal/screen_support.h"

#include "toolkit/focus_moves.h"
#include "toolkit/toolkit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace toolkit;

void login_ViewController::endWorkers() {
    // The request bound is 10 s; the last hand-over and its decoding get two more.
    constexpr std::chrono::milliseconds kBound(12000);
    if (workers.waitForAll(this, kBound))
        return;
    std::fputs("voucher-terminal: a worker did not end in time; leaving at once\n", stderr);
    std::_Exit(EXIT_FAILURE);
}

void login_ViewController::startWorker(Worker worker) {
    WorkerInputs in;
    in.deviceId = textOf(IDstr).toStdString();
    in.password = textOf(Str_PassWord).toStdString();
    in.voucherNumber = ID_Text ? ID_Text->text().toStdString() : std::string();
    in.count = tiaojiao_text1 ? tiaojiao_text1->text().toStdString() : std::string();
    in.mode = bhistory;
    in.requestId = consumptionRequestId;
    in.identity = Lable_zhongON ? Lable_zhongON->text().toStdString() : std::string();
    in.overlay = {tableView1, Lable_load};
    workers.start([this, worker, in = std::move(in)] { (this->*worker)(in); });
}

void login_ViewController::makeBusyOverlay(const QRect &frame, const QString &text) {
    renew(tableView1, addPanel(view, frame));
    setBackground(tableView1, clear());
    setAlpha(tableView1, 0.5);
    renew(Lable_load, addLabel(tableView1, QRect(1, 5, 180, 50), text));
    setSystemFont(Lable_load, 16);
    setTextColor(Lable_load, white());
    setBackground(Lable_load, clear());
    announceBusy(tableView1, Lable_load);
}

void login_ViewController::hideBusyOverlay() {
    hide(tableView1);
    hide(Lable_load);
}
