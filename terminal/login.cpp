// The login form, the login flow and the failure state.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "controls/UICheckBox.h"
#include "service/startup_messages.h"
#include "toolkit/alerts.h"
#include "toolkit/focus_moves.h"
#include "toolkit/toolkit.h"

using namespace toolkit;

void login_ViewController::pro_show() {
    renew(ID_Lable, addLabel(view, QRect(40, 100, 75, 40), tr("终端编号")));
    setTextColor(ID_Lable, white());
    setBackground(ID_Lable, black());

    renew(Lable_zhongON, addLabel(view, QRect(115, 100, 150, 40), macaddress()));
    setTextColor(Lable_zhongON, white());
    setBackground(Lable_zhongON, black());

    renew(PassWord_Lable, addLabel(view, QRect(40, 150, 50, 40), tr("密码")));
    setBackground(PassWord_Lable, lightGrey());

    renew(PassWord_Text, addTextField(view, QRect(90, 150, 175, 40)));
    PassWord_Text->setEchoMode(QLineEdit::Password);
    PassWord_Lable->setBuddy(PassWord_Text); // assistive technology names the field by it
    setBackground(PassWord_Text, lightGrey());

    renew(login_btn, addRoundedRectButton(view, QRect(80, 255, 50, 35), tr("登入")));
    connect(login_btn, &QPushButton::clicked, this, &login_ViewController::addLogin);

    renew(quit_btn, addRoundedRectButton(view, QRect(190, 255, 50, 35), tr("退出")));
    connect(quit_btn, &QPushButton::clicked, this, &login_ViewController::quit);

    connect(PassWord_Text, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(PassWord_Text); });

    const QString number = Lable_zhongON->text().isEmpty() ? QString() : Lable_zhongON->text();
    const QString help =
        tr("   密码获取，请到“管理网站平台”,进入“终端设置管理”,在“终端增加”中,将设置号%1绑定,"
           "密码会在绑定时提供。")
            .arg(textOf(number));

    renew(Pro_Lable, addLabel(view, QRect(2, 335, 75, 25), tr("温馨提示:")));
    setSystemFont(Pro_Lable, 16);
    // A light red: the pure red of the pictures' era reads at 3.5:1 on the dark background.
    setTextColor(Pro_Lable, QColor(255, 112, 112));
    setBackground(Pro_Lable, clear());

    renew(Say_Lable, addLabel(view, QRect(20, 380, 260, 80), help));
    setLines(Say_Lable, 4);
    setSystemFont(Say_Lable, 14);
    setTextColor(Say_Lable, white());
    setBackground(Say_Lable, clear());

    check();
    Vfile(1);
    announceScreen(view, tr("登入"), PassWord_Text);
}

void login_ViewController::check() {
    setCheckBoxButton(new UICheckBox(view, QRect(50, 220, 104, 20)));
    checkBoxButton->setDelegate(this);
    checkBoxButton->setValue(tr("记住密码"), "aaa");
    checkBoxButton->show();
    checkBoxButton->raise();
    // Read before the help beneath it, though made after it.
    if (Pro_Lable)
        checkBoxButton->stackUnder(Pro_Lable);
}

void login_ViewController::setCheckBoxButton(UICheckBox *box) {
    // The box stays a child of the root view; the field names the newest one.
    checkBoxButton = box;
}

void login_ViewController::addLogin() {
    // One login at a time, so the credentials and the answer texts are never written by two.
    if (loginRunning)
        return;
    makeBusyOverlay(QRect(100, 210, 180, 50), tr("登入中，请稍等......."));
    if (PassWord_Text->text().isEmpty()) {
        hideBusyOverlay();
        showAlert(view, tr("提示"), tr("密码不能为空！"), tr("确定"));
        return;
    }
    IDstr = Lable_zhongON->text().isEmpty() ? QString() : Lable_zhongON->text();
    Str_PassWord = PassWord_Text->text();
    loginRunning = true;
    loginOverlays << tableView1 << Lable_load;
    startWorker(&login_ViewController::Login_pro);
}

void login_ViewController::Login_pro(const WorkerInputs &in) {
    const service::Body body = send(*this, service::loginRequest(in.deviceId, in.password));
    const auto refused = [this] {
        loginRunning = false;
        hideLoginOverlays();
        passeor();
    };
    if (!service::hasContent(body)) {
        onMain(refused);
        return;
    }
    const auto answer = service::readJson(body);
    const std::string result = service::resultText(answer);
    if (result == "0") {
        onMain(refused);
    } else if (result == "1") {
        service::LoginLabels labels;
        labels.deviceName = tr("版权所有:").toStdString();
        labels.supportTel = tr("联系电话:").toStdString();
        const service::LoginTexts texts = service::readLoginTexts(service::dataOf(answer), labels);
        onMain([&] {
            DeviceName = fromUtf8(texts.deviceNameLine);
            SupportTel = fromUtf8(texts.supportTelLine);
            loginRunning = false;
            hideLoginOverlays();
            UIshow();
        });
    } else {
        // No outcome: no alert, the form stays usable, and the login's overlay goes with it.
        onMain([this] {
            loginRunning = false;
            hideLoginOverlays();
        });
    }
}

void login_ViewController::hideLoginOverlays() {
    hideBusyOverlay();
    for (const QPointer<QWidget> &w : std::as_const(loginOverlays))
        hide(w);
    loginOverlays.clear();
}

void login_ViewController::passeor() {
    showAlert(view, tr("提示"), tr("用户或者密码错误！请重新输入！"), tr("确定"));
}

void login_ViewController::quit_show() {
    hideBusyOverlay();
    showAlert(view, tr("提示"), tr("初始化失败！网络连接有问题？"), tr("确定"));
    renew(quit_btn, addRoundedRectButton(view, QRect(100, 320, 100, 35), tr("退出")));
    connect(quit_btn, &QPushButton::clicked, this, &login_ViewController::quit111);
    giveFocus(quit_btn); // the one thing left to do, once the alert is closed
}

bool login_ViewController::textFieldShouldReturn(QLineEdit *textField) {
    if (!textField)
        return true;
    // The keyboard closes; the focus goes to the button that acts on what was typed.
    textField->clearFocus();
    // login_btn is "登入" on the login screen and "提交" in the consumption dialog.
    if (textField == PassWord_Text || textField == tiaojiao_text1)
        giveFocus(login_btn);
    else if (textField == ID_Text)
        giveFocus(Yan_Btn);
    return true;
}
