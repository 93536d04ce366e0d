// Start-up: the start view, the hello probe, the upgrade offer, and the way out.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "platform/system_actions.h"
#include "service/startup_messages.h"
#include "toolkit/alerts.h"
#include "toolkit/root_view.h"
#include "toolkit/toolkit.h"

using namespace toolkit;

// The window is the QObject parent and deletes the controller with itself. viewDidLoad() comes
// afterwards, since it adds to `view`.
login_ViewController::login_ViewController(TerminalConfig cfg, QWidget *window)
    : QObject(window), config(std::move(cfg)) {
    view = new RootView(window);
    view->setObjectName("rootView");
    view->setGeometry(0, 0, 320, 480);
    view->show();
}

// Ended in the destructor's body, while `config` and the other members that workers reach through
// `this` still exist.
login_ViewController::~login_ViewController() {
    endWorkers();
}

void login_ViewController::viewDidLoad() {
    back_image = addImageView(view, QRect(0, 0, 320, 640), "bg2");
    TimeArray = {};
    NumArray = {};
    TitleArray = {};
    NArray = {};
    tableView1 = nullptr;
    makeBusyOverlay(QRect(50, 200, 180, 50), tr("正在加载中........."));
    // The records screen first opens in record mode.
    bhistory = 1;
    startCounterDevices();
    startWorker(&login_ViewController::addle);
}

// Without a yes to the hello, the start ends in quit_show(): no upgrade check and no pro_show().
void login_ViewController::addle(const WorkerInputs &) {
    if (!service::isHelloYes(send(*this, service::helloRequest()))) {
        onMain([this] { quit_show(); });
        return;
    }
    // The start view may still be drawing its first paint: the upgrade check goes on meanwhile.
    postToMain([this] {
        hideBusyOverlay();
        Bhistory = 0;
    });

    // An absent identity is still sent, as the text "(null)".
    const QString identity = macaddress();
    const auto offer =
        service::readUpgrade(send(*this, service::upgradeRequest(textOf(identity).toStdString())));
    const QString download = offer ? fromUtf8(offer->downloadAddress) : QString();
    // onMain() returns once its block has run, so the locals can be captured by reference; the
    // posted block above captures only `this`.
    onMain([&] {
        if (offer) {
            // Set before the question is shown, because the answer to it opens this address.
            strdown = download;
            xia();
        }
        pro_show();
    });
}

void login_ViewController::xia() {
    showAlert(view, tr("提示"), tr("检测有最新版本，是否需要更新软件？"), tr("否"), tr("是"),
              [this](QMessageBox *box, int index) { alertView_clickedButtonAtIndex(box, index); });
}

// Index 1 is "是", the second button; "否" is 0 and changes nothing.
void login_ViewController::alertView_clickedButtonAtIndex(QMessageBox *, int buttonIndex) {
    // Only http and https addresses are handed on; anything else opens nothing.
    if (buttonIndex == 1)
        platform::openAddress(strdown, config.openAddress);
}

// `exit` must be filled by now: calling an empty std::function throws.
void login_ViewController::quit() {
    config.exit();
}

void login_ViewController::quit111() {
    config.exit();
}
