// Start-up, login form, failure state and main menu, driven by taps against a scripted service.

#include "controls/UICheckBox.h"
#include "tests/support/terminal_harness.h"
#include "toolkit/alerts.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// These tests start a terminal against a scripted service and check what start-up and login put on
// screen, which alerts appear and the exact queries sent. Answers are set before start(), which
// begins the chain of hello, upgrade check and login form; a test may replace one of the default
// answers to force another branch. Exits and opened addresses are recorded by the harness, so the
// tests can count them. The remembered-password tests hand a credential store to the terminal, and
// one shares it between two terminals to stand for a restart.
const char *kHello = "/client/hello";
const char *kUpgrade = "/client/upgrade";
const char *kLogin = "/client/getDeviceConf";

// The store is shared, so the test can look into it after a login and pass it on to a second
// terminal.
HarnessOptions withStore(std::shared_ptr<CredentialStore> store) {
    HarnessOptions options;
    options.credentials = std::move(store);
    return options;
}

TEST(Startup, HelloYesLeadsThroughTheUpgradeCheckToTheLoginForm) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());

    const auto upgrade = service.requestsTo(kUpgrade);
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(upgrade.size(), 1u);
    // The whole query is compared, order of parameters included. The device number comes from the
    // network interface the harness supplies, and the same number must show on the form.
    EXPECT_EQ(upgrade[0].query, "device_id=001A2B3D4E5F&device_type=qr_iphone&client_version=1.0");
    EXPECT_EQ(t.c->Lable_zhongON->text(), "001A2B3D4E5F");
    EXPECT_TRUE(t.c->Say_Lable->text().contains("将设置号001A2B3D4E5F绑定"));
    EXPECT_FALSE(t.c->tableView1->isVisible());
    // bhistory and Bhistory are two members that differ only in case, and they start with
    // different values.
    EXPECT_EQ(t.c->bhistory, 1);
    EXPECT_EQ(t.c->Bhistory, 0);
    EXPECT_TRUE(t.c->TimeArray.isEmpty() && t.c->NArray.isEmpty());
    EXPECT_TRUE(t.alerts().isEmpty());
}

// The answer is compared exactly: lower case, a trailing space, a trailing line break and an empty
// body all fail. Nothing is trimmed or folded to one case.
TEST(Startup, AnythingButExactlyYesIsTheFailureState) {
    for (const char *body : {"yes", "YES ", "YES\n", ""}) {
        ScriptedService service;
        service.answer(kHello, ScriptedAnswer::text(body));
        TerminalHarness t(service);
        t.start();
        ASSERT_TRUE(t.waitForFailureState()) << body;
        EXPECT_TRUE(t.waitForAlert("初始化失败！网络连接有问题？"));
        // The login form uses the same quit_btn at another place, (190, 255, 50, 35), so the
        // geometry also shows which state was built.
        EXPECT_EQ(t.c->quit_btn->geometry(), QRect(100, 320, 100, 35));
        EXPECT_EQ(t.c->quit_btn->text(), "退出");
        // The chain stops at the failed hello; the upgrade check is not sent.
        EXPECT_TRUE(service.requestsTo(kUpgrade).empty());
        // The alert stands over the view, so it is closed before the button below it is tapped.
        t.dismissAlerts();
        TerminalHarness::tap(t.c->quit_btn);
        EXPECT_EQ(t.exitCalls, 1);
    }
}

TEST(Startup, NoServiceIsTheFailureState) {
    TerminalHarness t(unreachableService());
    t.start();
    ASSERT_TRUE(t.waitForFailureState());
    EXPECT_TRUE(t.waitForAlert("初始化失败！网络连接有问题？"));
}

TEST(Startup, UpgradeOfferOpensOnlyOnYes) {
    ScriptedService service;
    service.answerStartupAndLogin();
    // The result is the text "1" here and the number 1 in the next test; both count as an offer.
    service.answer(kUpgrade,
                   ScriptedAnswer::json(
                       R"({"result":"1","data":{"DownloadFiles":"https://example.org/t.deb"}})"));
    {
        // The inner block ends this terminal before the second one starts on the same service.
        TerminalHarness t(service);
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        ASSERT_TRUE(t.waitForAlert("检测有最新版本，是否需要更新软件？"));
        TerminalHarness::press(t.lastAlert(), "否");
        EXPECT_TRUE(t.openedAddresses.isEmpty());
    }
    {
        TerminalHarness t(service);
        t.start();
        // Waits for the alert and then the form, the reverse of the first block: the offer and the
        // login form do not wait for each other.
        ASSERT_TRUE(t.waitForAlert("检测有最新版本，是否需要更新软件？"));
        ASSERT_TRUE(t.waitForLoginForm());
        TerminalHarness::press(t.lastAlert(), "是");
        EXPECT_EQ(t.openedAddresses, QStringList{"https://example.org/t.deb"});
        // Accepting the offer leaves the login form in use.
        EXPECT_TRUE(t.c->PassWord_Text->isVisible());
    }
}

// The offer itself still appears in these cases; it is the "是" that must open nothing, whether the
// address has another scheme or is missing.
TEST(Startup, UpgradeAddressThatIsNotHttpOpensNothing) {
    // The second text contains a bracket followed by a quote, which would end a plain raw string,
    // hence the delimiter j.
    for (const char *data : {R"({"DownloadFiles":"file:///etc/passwd"})",
                             R"j({"DownloadFiles":"javascript:alert(1)"})j", R"({})"}) {
        ScriptedService service;
        service.answerStartupAndLogin();
        service.answer(kUpgrade,
                       ScriptedAnswer::json(std::string(R"({"result":1,"data":)") + data + "}"));
        TerminalHarness t(service);
        t.start();
        ASSERT_TRUE(t.waitForAlert("检测有最新版本，是否需要更新软件？"));
        TerminalHarness::press(t.lastAlert(), "是");
        EXPECT_TRUE(t.openedAddresses.isEmpty()) << data;
    }
}

// Zero, an empty body and a body that is not JSON are all no offer. "01" shows that a textual
// result is compared as text: read as a number it would be 1.
TEST(Startup, NoOfferForAnyOtherUpgradeAnswer) {
    for (const char *body : {R"({"result":0})", "", "<html>", R"({"result":"01"})"}) {
        ScriptedService service;
        service.answerStartupAndLogin();
        service.answer(kUpgrade, ScriptedAnswer::json(body));
        TerminalHarness t(service);
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        EXPECT_TRUE(t.alerts().isEmpty()) << body;
    }
}

TEST(Startup, NoIdentityLeavesTheNumberEmptyAndSendsNull) {
    ScriptedService service;
    service.answerStartupAndLogin();
    HarnessOptions options;
    options.interfaces = std::make_shared<FakeInterfaceQuery>();
    // An interface query whose address is empty gives the terminal no device number.
    options.interfaces->address.reset();
    TerminalHarness t(service, options);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    // The field for the number stays empty, while the sentence and the queries carry "(null)". In
    // a query the brackets are encoded, giving %28null%29.
    EXPECT_TRUE(t.c->Lable_zhongON->text().isEmpty());
    EXPECT_TRUE(t.c->Say_Lable->text().contains("将设置号(null)绑定"));
    EXPECT_EQ(service.requestsTo(kUpgrade).at(0).query,
              "device_id=%28null%29&device_type=qr_iphone&client_version=1.0");
    ASSERT_TRUE(t.login("pw"));
    EXPECT_EQ(service.requestsTo(kLogin).at(0).query,
              "device_id=%28null%29&device_type=qr_iphone&password=pw");
}

// Pins the texts and positions of the form. Geometry is relative to the parent, so the icon and
// label of the check box are measured inside the box: the label starts at 27, 7 after the icon,
// and ends at 101 of the width of 104.
TEST(Login, FormLayout) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    auto *c = t.c;
    EXPECT_EQ(c->ID_Lable->text(), "终端编号");
    EXPECT_EQ(c->PassWord_Lable->text(), "密码");
    EXPECT_EQ(c->PassWord_Text->geometry(), QRect(90, 150, 175, 40));
    EXPECT_EQ(c->PassWord_Text->echoMode(), QLineEdit::Password);
    EXPECT_EQ(c->login_btn->text(), "登入");
    EXPECT_EQ(c->login_btn->geometry(), QRect(80, 255, 50, 35));
    EXPECT_EQ(c->quit_btn->geometry(), QRect(190, 255, 50, 35));
    EXPECT_EQ(c->Pro_Lable->text(), "温馨提示:");
    EXPECT_EQ(c->Say_Lable->text(),
              "   密码获取，请到“管理网站平台”,进入“终端设置管理”,在“终端增加”中,"
              "将设置号001A2B3D4E5F绑定,密码会在绑定时提供。");
    ASSERT_NE(c->checkBoxButton, nullptr);
    EXPECT_EQ(c->checkBoxButton->geometry(), QRect(50, 220, 104, 20));
    EXPECT_EQ(c->checkBoxButton->icon->geometry(), QRect(0, 0, 20, 20));
    EXPECT_EQ(c->checkBoxButton->label->geometry(), QRect(27, 0, 74, 20));
    EXPECT_EQ(c->checkBoxButton->label->text(), "记住密码");
    EXPECT_EQ(c->checkBoxButton->getCode(), "aaa");
    // The state is a number, 0 or 1, and one tap turns it over.
    EXPECT_EQ(c->checkBoxButton->isChecked(), 0);
    TerminalHarness::tap(c->checkBoxButton);
    EXPECT_EQ(c->checkBoxButton->isChecked(), 1);
}

// The check comes before anything is sent: no busy panel and no request.
TEST(Login, EmptyPasswordIsRefusedLocally) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    TerminalHarness::tap(t.c->login_btn);
    EXPECT_TRUE(t.waitForAlert("密码不能为空！"));
    EXPECT_FALSE(t.c->tableView1->isVisible());
    EXPECT_TRUE(service.requestsTo(kLogin).empty());
}

TEST(Login, RefusalAndUnreachableServiceGiveTheSameAlert) {
    for (bool unreachable : {false, true}) {
        ScriptedService service;
        service.answerStartupAndLogin();
        // The second round gives an empty body, which holds no result, and it must end in the same
        // alert as a result of 0.
        service.answer(kLogin, unreachable ? ScriptedAnswer{200, "", 0, "text/plain"}
                                           : ScriptedAnswer::json(R"({"result":0})"));
        TerminalHarness t(service);
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        t.c->PassWord_Text->setText("wrong");
        TerminalHarness::tap(t.c->login_btn);
        ASSERT_TRUE(t.waitForAlert("用户或者密码错误！请重新输入！"));
        EXPECT_FALSE(t.c->tableView1->isVisible());
        // The typed password stays, so it can be corrected instead of entered again.
        EXPECT_EQ(t.c->PassWord_Text->text(), "wrong");
        EXPECT_TRUE(t.c->PassWord_Text->isVisible());
        // The harness holds its store by the base type. The cast relies on the harness using a
        // MemoryCredentialStore when a test passes none.
        EXPECT_FALSE(std::static_pointer_cast<MemoryCredentialStore>(t.credentials)->kept);
    }
}

// "01" is neither success nor refusal. The terminal then says nothing, but it must take the
// overlay away and leave the button enabled for another try.
TEST(Login, AnswerWithoutOutcomeHidesTheOverlayAndKeepsTheForm) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer(kLogin, ScriptedAnswer::json(R"({"result":"01"})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    t.c->PassWord_Text->setText("1234");
    TerminalHarness::tap(t.c->login_btn);
    // Waiting for the request first keeps the checks below from passing before the login was sent
    // at all.
    ASSERT_TRUE(service.waitForRequests(kLogin, 1));
    ASSERT_TRUE(t.waitForWorkers());
    EXPECT_TRUE(TerminalHarness::waitFor([&] { return !t.c->tableView1->isVisible(); }));
    EXPECT_TRUE(t.alerts().isEmpty());
    EXPECT_TRUE(t.c->login_btn->isEnabled());
}

TEST(Login, SuccessShowsTheMenuAndKeepsThePasswordWhenTicked) {
    ScriptedService service;
    service.answerStartupAndLogin("收银台&1", "021-555");
    // The status is 500 with a body that reports success, which shows that the outcome is taken
    // from the body and not from the status.
    service.answer("/client/getDeviceConf",
                   {500, R"({"result":1,"data":{"DeviceName":"收银台&1","SupportTel":"021-555"}})",
                    0, "application/json"});
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    TerminalHarness::tap(t.c->checkBoxButton);
    ASSERT_TRUE(t.login("p&w=1 密"));
    // Each character with a meaning in a query is encoded: & as %26, = as %3D, the space as %20
    // and not as a plus, and 密 as its three UTF-8 bytes %E5%AF%86.
    EXPECT_EQ(service.requestsTo(kLogin).at(0).query,
              "device_id=001A2B3D4E5F&device_type=qr_iphone&password=p%26w%3D1%20%E5%AF%86");

    auto *c = t.c;
    EXPECT_EQ(c->Pro_Lable->text(), "版权所有:收银台&1");
    EXPECT_EQ(c->Say_Lable->text(), "联系电话:021-555");
    // Buttons, images and labels have different types, so the list names QWidget * as their common
    // one.
    for (QWidget *w : std::initializer_list<QWidget *>{c->Yan_btn, c->yan_image, c->Lable_Y,
                                                       c->Select_btn, c->select_image, c->Lable_S,
                                                       c->Record_btn, c->Roce_image, c->Lable_R})
        EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(c->Lable_Y->text(), "凭证验证");
    EXPECT_EQ(c->Lable_S->text(), "凭证查询");
    EXPECT_EQ(c->Lable_R->text(), "交易记录");
    EXPECT_EQ(c->Yan_btn->geometry(), QRect(120, 90, 60, 60));
    EXPECT_FALSE(c->tableView1->isVisible());
    EXPECT_FALSE(c->PassWord_Text->isVisible());
    EXPECT_FALSE(c->checkBoxButton->isVisible());
    // The dialog exists hidden, and login_btn now names its "提交".
    EXPECT_EQ(c->login_btn->text(), "提交");
    EXPECT_FALSE(c->login_btn->isVisible());
    EXPECT_FALSE(c->tiaojiao_text1->isVisible());
    EXPECT_EQ(c->Tijiao_image->geometry(), QRect(158, 305, 80, 35));
    // What is stored is the password itself in UTF-8, not the encoded form from the query.
    EXPECT_EQ(std::static_pointer_cast<MemoryCredentialStore>(t.credentials)->kept,
              QByteArray("p&w=1 密"));
}

TEST(Login, MissingMembersShowNull) {
    ScriptedService service;
    service.answerStartupAndLogin();
    // true counts as success like 1. The data is an array and not an object, so neither the name
    // nor the telephone number can be found in it, and both are shown as "(null)".
    service.answer(kLogin, ScriptedAnswer::json(R"({"result":true,"data":[1,2]})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login("1234"));
    EXPECT_EQ(t.c->Pro_Lable->text(), "版权所有:(null)");
    EXPECT_EQ(t.c->Say_Lable->text(), "联系电话:(null)");
}

TEST(Login, ServiceTextsAreShownAsTextNotMarkup) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer(kLogin, ScriptedAnswer::json(R"({"result":0})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    QMessageBox *box = toolkit::showAlert(t.c->view, "提示", "<b>粗体</b>\n第二行 & more", "确定");
    // Qt gives this object name to the label for a message box's informative text, so the lookup
    // also pins where showAlert puts the message.
    const auto *shown = box->findChild<QLabel *>("qt_msgbox_informativelabel");
    ASSERT_NE(shown, nullptr);
    // By default Qt guesses the format and would show this message in bold; plain text keeps the
    // tags and the & visible as sent.
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text(), "<b>粗体</b>\n第二行 & more");
}

TEST(Login, SecondTapWhileRunningStartsNothing) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    // With the answer held, the second tap is certain to fall while the first login is still
    // running.
    service.holdAnswers();
    t.c->PassWord_Text->setText("1234");
    TerminalHarness::tap(t.c->login_btn);
    TerminalHarness::tap(t.c->login_btn);
    ASSERT_TRUE(service.waitForRequests(kLogin, 1));
    service.release();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->Yan_btn != nullptr; }));
    ASSERT_TRUE(t.waitForWorkers());
    // Counted after all work has ended, so that a late second request would be seen too.
    EXPECT_EQ(service.requestsTo(kLogin).size(), 1u);
}

TEST(Login, ReturnOnlyClosesTheKeyboard) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    t.c->PassWord_Text->setText("1234");
    // Return is tried in two ways, by calling the handler directly and by the field's own signal.
    // Events are then processed, so that a queued login would have started before the requests are
    // looked at.
    EXPECT_TRUE(t.c->textFieldShouldReturn(t.c->PassWord_Text));
    emit t.c->PassWord_Text->returnPressed();
    QApplication::processEvents();
    EXPECT_TRUE(service.requestsTo(kLogin).empty());
    TerminalHarness::tap(t.c->quit_btn);
    EXPECT_EQ(t.exitCalls, 1);
}

// Two terminals in turn share one store. The first saves the password, the second must fill it in
// again; the long text with Chinese characters shows that nothing is cut off.
TEST(RememberedPassword, RestoredWholeOnTheNextStartWithTheBoxTicked) {
    auto store = std::make_shared<MemoryCredentialStore>();
    ScriptedService service;
    service.answerStartupAndLogin();
    {
        TerminalHarness t(service, withStore(store));
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        EXPECT_TRUE(t.c->PassWord_Text->text().isEmpty());
        TerminalHarness::tap(t.c->checkBoxButton);
        ASSERT_TRUE(t.login("长密码longer-than-4"));
    }
    {
        TerminalHarness t(service, withStore(store));
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        EXPECT_EQ(t.c->PassWord_Text->text(), "长密码longer-than-4");
        EXPECT_EQ(t.c->checkBoxButton->isChecked(), 1);
        // Unticked now: a successful login forgets the password.
        TerminalHarness::tap(t.c->checkBoxButton);
        ASSERT_TRUE(t.login(t.c->PassWord_Text->text()));
        EXPECT_FALSE(store->kept);
    }
}

TEST(RememberedPassword, InvalidUtf8GivesAnEmptyField) {
    auto store = std::make_shared<MemoryCredentialStore>();
    // The first two bytes of a character that needs three in UTF-8, with the length given
    // explicitly. They cannot be decoded, so the stored value is treated as no password and the
    // box stays unticked.
    store->kept = QByteArray("\xE5\xAF", 2);
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service, withStore(store));
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    EXPECT_TRUE(t.c->PassWord_Text->text().isEmpty());
    EXPECT_EQ(t.c->checkBoxButton->isChecked(), 0);
}

TEST(RememberedPassword, PassFileIsReadOnlyWhenTheStoreHoldsNone) {
    ScriptedService service;
    service.answerStartupAndLogin();
    auto store = std::make_shared<MemoryCredentialStore>();
    // The harness is built first because the file belongs in its documents folder, but start() has
    // to wait until the file is written, as the password is looked for during start-up.
    TerminalHarness t(service, withStore(store));
    const QString path = t.documents.path() + "/Pass.txt";
    {
        // The block closes the file, so its content is written out before the terminal reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("9876");
    }
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    EXPECT_EQ(t.c->PassWord_Text->text(), "9876");
    // A password from the file ticks the box just as one from the store does, and so the next
    // login keeps it.
    EXPECT_EQ(t.c->checkBoxButton->isChecked(), 1);
    ASSERT_TRUE(t.login("9876"));
    // The login copies the password into the store, and the file is left as it was.
    EXPECT_EQ(store->kept, QByteArray("9876"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("9876"));
}

} // namespace
