// The terminal, offscreen, against the real voucher-server on a free port, alone or behind a
// load balancer.

#include "nginx_front.h"
#include "server_fixture.h"
#include "server_process.h"
#include "service/http_get.h"
#include "tests/support/terminal_harness.h"

#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vserver;
using namespace vserver::test;

namespace {

// The identity the harness's interface query reports.
constexpr const char *kTerminalId = "001A2B3D4E5F";

// The server of this build, or the command in VOUCHER_SERVER_UNDER_TEST (the installed
// package's server, started as its own user).
std::string serverCommand() {
    const char *command = std::getenv("VOUCHER_SERVER_UNDER_TEST");
    return command && *command ? command : VOUCHER_SERVER_EXECUTABLE;
}

// How the terminal reaches the service: one server on a SQLite file, or as a chain runs it,
// nginx with the repository's sample configuration in front of two servers that share one
// PostgreSQL database (successive requests of one terminal land on either).
enum class Deployment { singleServer, twoServersBehindNginx };

std::string deploymentName(Deployment d) {
    return d == Deployment::singleServer ? "OneServerOnSqlite" : "TwoServersOnPostgresBehindNginx";
}

void PrintTo(Deployment d, std::ostream *out) {
    *out << deploymentName(d);
}

class EndToEndTest : public ::testing::TestWithParam<Deployment> {
protected:
    void SetUp() override {
        const bool chain = GetParam() == Deployment::twoServersBehindNginx;
        place.emplace(chain ? Backend::postgres : Backend::sqlite);
        {
            const auto store = openVoucherStore(place->location(), {.create = true});
            const auto merchant = store->ensureMerchant("演示商户");
            store->bindTerminal({kTerminalId, merchant, "qr_iphone", "收银台一号", "400-800-0000",
                                 hashPassword("p&w=1 密", PasswordHashCost::minimal())});
            store->addVoucher({"900000000001", merchant, "午餐券", "工作日", "次", 5, 2,
                               std::nullopt, std::nullopt, std::nullopt});
            store->publishRelease("qr_iphone", {"1.1", "https://example.invalid/terminal-1.1"},
                                  std::time(nullptr));
        }
        for (int i = 0; i < (chain ? 2 : 1); ++i) {
            servers.push_back(std::make_unique<ServerProcess>(serverCommand(), place->location()));
            ASSERT_TRUE(servers.back()->port()) << servers.back()->banner();
        }
        if (chain) {
            front.emplace(std::vector<int>{*servers[0]->port(), *servers[1]->port()});
            ASSERT_TRUE(front->port()) << front->errorLog();
        }
    }

    std::string baseAddress() const {
        return "http://127.0.0.1:" + std::to_string(front ? *front->port() : *servers[0]->port());
    }

    std::optional<StoreLocation> place;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::optional<NginxFront> front;
};

TEST_P(EndToEndTest, StartsOffersTheNewerClientAndLogsIn) {
    TerminalHarness t(baseAddress());
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    EXPECT_EQ(t.c->Lable_zhongON->text(), kTerminalId);
    ASSERT_TRUE(t.waitForAlert("检测有最新版本，是否需要更新软件？"));
    t.dismissAlerts();

    // A wrong password is refused; the right one, with its query signs, opens the main menu.
    t.c->PassWord_Text->setText("p&w=1");
    TerminalHarness::tap(t.c->login_btn);
    ASSERT_TRUE(t.waitForAlert("用户或者密码错误！请重新输入！"));
    t.dismissAlerts();
    ASSERT_TRUE(t.login("p&w=1 密"));
    EXPECT_EQ(t.c->Pro_Lable->text(), "版权所有:收银台一号");
    EXPECT_EQ(t.c->Say_Lable->text(), "联系电话:400-800-0000");
    EXPECT_TRUE(t.waitForWorkers());
}

// A clerk's round: look a voucher up and redeem two uses, query it, then find the consumption
// in the records, all answered by the real server from its database.
TEST_P(EndToEndTest, RedeemsQueriesAndFindsTheConsumptionInTheRecords) {
    TerminalHarness t(baseAddress());
    t.start();
    ASSERT_TRUE(t.waitForAlert("检测有最新版本，是否需要更新软件？"));
    t.dismissAlerts();
    ASSERT_TRUE(t.login("p&w=1 密"));
    login_ViewController *c = t.c;
    // A voucher screen opens under the camera reader; the clerk cancels it to type.
    const auto cancelReader = [c] {
        for (QPushButton *button : c->view->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "取消")
                TerminalHarness::tap(button);
    };
    const auto lookUp = [c](const QString &number) {
        c->ID_Text->setText(number);
        TerminalHarness::tap(c->Yan_Btn);
    };

    TerminalHarness::tap(c->Yan_btn);
    cancelReader();
    lookUp("900000000999");
    ASSERT_TRUE(t.waitForAlert("没有此凭证号"));
    t.dismissAlerts();

    lookUp(" 900000000001 ");
    ASSERT_TRUE(TerminalHarness::waitFor([c] { return c->login_btn->isVisible(); }));
    EXPECT_EQ(c->tiaojiao_label1->text(), "标题为：午餐券");
    EXPECT_EQ(c->tiaojiao_label2->text(), "剩余次为：5");
    EXPECT_EQ(c->tiaojiao_text1->text(), "2");
    TerminalHarness::tap(c->login_btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&t] { return t.lastAlert() != nullptr; }));
    EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提交成功");
    const QString receipt = TerminalHarness::message(t.lastAlert());
    EXPECT_TRUE(receipt.startsWith("终端：收银台一号\n凭证号：900000000001\n标题：午餐券\n"
                                   "本次消费：2次\n剩余：3次\n时间："))
        << receipt.toStdString();
    TerminalHarness::press(t.lastAlert(), "确定");

    // Three uses are left: four are refused, and nothing changes.
    c->tiaojiao_text1->setText("4");
    TerminalHarness::tap(c->login_btn);
    ASSERT_TRUE(t.waitForAlert("输入不正确、剩余消费次数0次，或者消费次数不能为空！"));
    t.dismissAlerts();
    TerminalHarness::tap(c->quit_btn_tijiao);
    TerminalHarness::tap(c->Btn_quit);

    TerminalHarness::tap(c->Select_btn);
    cancelReader();
    lookUp("900000000001");
    ASSERT_TRUE(t.waitForAlert("次 剩下:3,凭证的标题:午餐券,说明:工作日,消费数量:2"));
    t.dismissAlerts();
    TerminalHarness::tap(c->Btn_quit);

    // The records screen opens with today's itemised records.
    TerminalHarness::tap(c->Record_btn);
    ASSERT_TRUE(TerminalHarness::waitFor([c] { return c->NArray.size() == 1; }));
    EXPECT_EQ(c->NArray, QStringList{"900000000001"});
    EXPECT_EQ(c->TitleArray, QStringList{"午餐券"});
    EXPECT_EQ(c->NumArray, QStringList{"2"});
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d-\\d\\d \\d\\d:\\d\\d$").match(c->TimeArray.value(0)).hasMatch())
        << c->TimeArray.value(0).toStdString();
    EXPECT_TRUE(t.waitForWorkers());

    EXPECT_EQ(openVoucherStore(place->location())->findVoucher("900000000001")->usesLeft, 3);
}

// The first consumption's answer is lost on its way back after the server committed it: the
// clerk is told the outcome is unconfirmed, taps "提交" again, and the server answers the
// first consumption instead of charging a second time (behind nginx, on the other server).
TEST_P(EndToEndTest, ALostAnswerAndTheTapAfterItChargeOnce) {
    std::atomic<int> consumptions{0};
    const service::Transport http = service::httpTransport(baseAddress(), {});
    TerminalHarness t([&](const service::Request &request) {
        service::Body answer = http(request);
        if (request.path == "/client/setVoucherConsume" && consumptions++ == 0)
            return service::Body(); // committed, but the terminal never hears of it
        return answer;
    });
    t.start();
    ASSERT_TRUE(t.waitForAlert("检测有最新版本，是否需要更新软件？"));
    t.dismissAlerts();
    ASSERT_TRUE(t.login("p&w=1 密"));
    login_ViewController *c = t.c;
    TerminalHarness::tap(c->Yan_btn);
    for (QPushButton *button : c->view->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == "取消")
            TerminalHarness::tap(button);
    c->ID_Text->setText("900000000001");
    TerminalHarness::tap(c->Yan_Btn);
    ASSERT_TRUE(TerminalHarness::waitFor([c] { return c->login_btn->isVisible(); }));

    TerminalHarness::tap(c->login_btn);
    TerminalHarness::tap(c->login_btn); // a double tap: one consumption
    ASSERT_TRUE(t.waitForAlert("网络异常，本次消费结果未确认。请先用“凭证查询”核对剩余次数"));
    EXPECT_EQ(consumptions, 1);
    t.dismissAlerts();
    EXPECT_EQ(openVoucherStore(place->location())->findVoucher("900000000001")->usesLeft, 3);

    TerminalHarness::tap(c->login_btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&t] { return t.lastAlert() != nullptr; }));
    EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提交成功");
    EXPECT_TRUE(TerminalHarness::message(t.lastAlert()).contains("剩余：3次"));
    EXPECT_EQ(c->tiaojiao_label2->text(), "剩余次为：3");
    t.dismissAlerts();
    EXPECT_EQ(openVoucherStore(place->location())->findVoucher("900000000001")->usesLeft, 3);

    // The next tap is a new consumption.
    TerminalHarness::tap(c->login_btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&t] { return t.lastAlert() != nullptr; }));
    EXPECT_TRUE(TerminalHarness::message(t.lastAlert()).contains("剩余：1次"));
    EXPECT_EQ(c->tiaojiao_label2->text(), "剩余次为：1");
    EXPECT_TRUE(t.waitForWorkers());
    EXPECT_EQ(consumptions, 3);
    EXPECT_EQ(openVoucherStore(place->location())->findVoucher("900000000001")->usesLeft, 1);
}

INSTANTIATE_TEST_SUITE_P(Deployments, EndToEndTest,
                         ::testing::Values(Deployment::singleServer,
                                           Deployment::twoServersBehindNginx),
                         [](const ::testing::TestParamInfo<Deployment> &info) {
                             return deploymentName(info.param);
                         });

} // namespace
