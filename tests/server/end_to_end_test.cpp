// The terminal, offscreen, against the real voucher-server on a free port.

#include "server_fixture.h"
#include "server_process.h"
#include "terminal_harness.h"

#include <gtest/gtest.h>

using namespace vserver;
using namespace vserver::test;

namespace {

// The identity the harness's interface query reports.
constexpr const char *kTerminalId = "001A2B3D4E5F";

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        VoucherStore store(db.path());
        const auto merchant = store.ensureMerchant("演示商户");
        store.bindTerminal({kTerminalId, merchant, "qr_iphone", "收银台一号", "400-800-0000",
                            hashPassword("p&w=1 密", PasswordHashCost::minimal())});
        store.addVoucher({"900000000001", merchant, "午餐券", "工作日", "次", 5, 2, std::nullopt});
        store.publishRelease("qr_iphone", {"1.1", "https://example.invalid/terminal-1.1"},
                             std::time(nullptr));
        server.emplace(VOUCHER_SERVER_EXECUTABLE, db.path());
        ASSERT_TRUE(server->port()) << server->banner();
    }

    std::string baseAddress() const {
        return "http://127.0.0.1:" + std::to_string(*server->port());
    }

    TempDatabase db;
    std::optional<ServerProcess> server;
};

TEST_F(EndToEndTest, StartsOffersTheNewerClientAndLogsIn) {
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
    EXPECT_TRUE(TerminalHarness::waitForWorkers());
}

} // namespace
