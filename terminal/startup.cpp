// Start-up: the start view, the hello probe, the upgrade offer, and the way out.

#include "terminal/login_ViewController.h"

#include "platform/alerts.h"
#include "platform/system_actions.h"
#include "platform/toolkit.h"
#include "service/startup_messages.h"

using namespace toolkit;

login_ViewController::login_ViewController(TerminalConfig cfg, QWidget *window)
    : QObject(window), config(std::move(cfg)) {
    view = new QWidget(window);
    view->setObjectName("rootView");
    view->setGeometry(0, 0, 320, 480);
    view->show();
}

login_ViewController::~login_ViewController() = default;

service::Body login_ViewController::send(const service::Request &request) const {
    return service::httpGet(request.address(config.serviceBaseAddress), config.limits);
}

void login_ViewController::makeBusyOverlay(const QRect &frame, const QString &text) {
    tableView1 = addPanel(view, frame);
    setBackground(tableView1, clear());
    setAlpha(tableView1, 0.5);
    Lable_load = addLabel(tableView1, QRect(1, 5, 180, 50), text);
    setSystemFont(Lable_load, 16);
    setTextColor(Lable_load, white());
    setBackground(Lable_load, clear());
}

void login_ViewController::hideBusyOverlay() {
    hide(tableView1);
    hide(Lable_load);
}

void login_ViewController::viewDidLoad() {
    back_image = addImageView(view, QRect(0, 0, 320, 640), "bg2");
    TimeArray = {};
    NumArray = {};
    TitleArray = {};
    NArray = {};
    tableView1 = nullptr;
    makeBusyOverlay(QRect(50, 200, 180, 50), "正在加载中.........");
    bhistory = 1;
    startWorker([this] { addle(); });
}

void login_ViewController::addle() {
    if (!service::isHelloYes(send(service::helloRequest()))) {
        onMain([this] { quit_show(); });
        return;
    }
    onMain([this] { hideBusyOverlay(); });
    Bhistory = 0;

    const QString identity = macaddress();
    const auto offer =
        service::readUpgrade(send(service::upgradeRequest(textOf(identity).toStdString())));
    if (offer) {
        strdown = fromUtf8(offer->downloadAddress);
        onMain([this] { xia(); });
    }
    onMain([this] { pro_show(); });
}

void login_ViewController::xia() {
    showAlert(view, "提示", "检测有最新版本，是否需要更新软件？", "否", "是",
              [this](QMessageBox *box, int index) { alertView_clickedButtonAtIndex(box, index); });
}

void login_ViewController::alertView_clickedButtonAtIndex(QMessageBox *, int buttonIndex) {
    // Only http and https addresses are handed on; anything else opens nothing.
    if (buttonIndex == 1)
        openAddress(strdown);
}

void login_ViewController::quit() {
    exitProcess();
}

void login_ViewController::quit111() {
    exitProcess();
}
