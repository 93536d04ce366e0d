// A redemption is charged once: one consumption at a time, each named by a request id that
// the tap after a lost answer sends again, and an alert that tells the truth when the outcome
// is not known.

#include "tests/voucher/voucher_fixture.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

const char *kUnconfirmedCheck = "网络异常，本次消费结果未确认。请先用“凭证查询”核对剩余次数";
const char *kUnconfirmedRetry = "网络异常，本次消费结果未确认。请再次点击“提交”确认，不会重复扣次";

// An answer of a service that keeps request ids: it echoes the one sent.
ScriptedAnswer echoing(const RecordedRequest &r, const std::string &remaining = "4") {
    return ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":"已消费","Remaining":)" +
                                remaining + R"(,"RequestId":")" + requestIdOf(r.query) + "\"}}");
}

class Redemption : public VoucherScreen {
protected:
    void SetUp() override {
        VoucherScreen::SetUp();
        service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
    }
    void openDialog() {
        TerminalHarness::tap(c()->Yan_btn);
        cancelReader();
        c()->ID_Text->setText("V1");
        TerminalHarness::tap(c()->Yan_Btn);
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return c()->login_btn->isVisible(); }));
    }
    // Taps "提交" and waits for the alert with `message`; the id the consumption was sent with.
    std::string submit(const char *message) {
        const size_t before = service.requestsTo(kConsume).size();
        TerminalHarness::tap(c()->login_btn);
        EXPECT_TRUE(requestsArrived(kConsume, before + 1));
        EXPECT_TRUE(t.waitForAlert(message)) << message;
        EXPECT_TRUE(t.waitForWorkers());
        t.dismissAlerts();
        return requestIdOf(service.requestsTo(kConsume).back().query);
    }
    // The lost answers of the tests: none in time, an empty body, a proxy's error page.
    void loseAnswers(int how) {
        const ScriptedAnswer lost[] = {ScriptedAnswer::json(R"({"result":1})", 5000),
                                       {500, "", 0, "text/plain"},
                                       {502, "<html>Bad Gateway</html>", 0, "text/html"}};
        service.handle(kConsume, [answer = lost[how]](const RecordedRequest &) { return answer; });
    }
};

TEST_F(Redemption, ALostAnswerIsToldAsUnconfirmedAndNothingIsSentWithoutATap) {
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        openDialog();
        loseAnswers(how);
        const size_t before = service.requestsTo(kConsume).size();
        // Until the service has echoed an id in this run, the clerk is sent to check.
        const std::string id = submit(how == 0 ? kUnconfirmedCheck : kUnconfirmedRetry);
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(visibleBusyTexts(), 0);
        EXPECT_TRUE(c()->login_btn->isVisible()); // the dialog stays for the clerk's next tap
        QApplication::processEvents();
        EXPECT_EQ(service.requestsTo(kConsume).size(), before + 1);

        // The next "提交" asks for the same consumption again.
        service.handle(kConsume, [](const RecordedRequest &r) { return echoing(r); });
        EXPECT_EQ(submit("已消费"), id);
        TerminalHarness::tap(c()->quit_btn_tijiao);
    }
}

TEST_F(Redemption, OnceTheServiceEchoedIdsALostAnswerAsksForAnotherTap) {
    service.handle(kConsume, [](const RecordedRequest &r) { return echoing(r); });
    openDialog();
    const std::string first = submit("已消费");
    loseAnswers(1);
    const std::string lost = submit(kUnconfirmedRetry);
    EXPECT_NE(lost, first); // a consumption after a success is a new one
    service.handle(kConsume, [](const RecordedRequest &r) { return echoing(r); });
    EXPECT_EQ(submit("已消费"), lost);
}

TEST_F(Redemption, AnotherCountOrAnotherDialogIsANewConsumption) {
    openDialog();
    struct Step {
        const char *what;
        std::function<void()> meanwhile;
        bool sameId;
    };
    const std::vector<Step> steps = {
        {"nothing changed", [] {}, true},
        {"the count typed anew",
         [&] {
             c()->tiaojiao_text1->setFocus();
             QTest::keyClick(c()->tiaojiao_text1, Qt::Key_Backspace);
             QTest::keyClicks(c()->tiaojiao_text1, "2");
         },
         false},
        {"the dialog left and opened again",
         [&] {
             TerminalHarness::tap(c()->quit_btn_tijiao);
             TerminalHarness::tap(c()->Yan_Btn);
             ASSERT_TRUE(TerminalHarness::waitFor([&] { return c()->login_btn->isVisible(); }));
         },
         false},
    };
    loseAnswers(1);
    std::string last = submit(kUnconfirmedCheck);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.meanwhile();
        const std::string id = submit(kUnconfirmedCheck);
        EXPECT_EQ(id == last, step.sameId);
        last = id;
    }
}

TEST_F(Redemption, TapsWhileAConsumptionIsOnItsWaySendNothing) {
    service.handle(kConsume, [](const RecordedRequest &r) { return echoing(r); });
    openDialog();
    service.holdAnswers();
    for (int tap = 0; tap < 5; ++tap)
        TerminalHarness::tap(c()->login_btn);
    ASSERT_TRUE(requestsArrived(kConsume, 1));
    QApplication::processEvents();
    EXPECT_EQ(service.requestsTo(kConsume).size(), 1u);
    EXPECT_EQ(visibleBusyTexts(), 1);
    service.release();
    ASSERT_TRUE(t.waitForAlert("已消费"));
    ASSERT_TRUE(t.waitForWorkers());
    EXPECT_EQ(service.requestsTo(kConsume).size(), 1u);
    EXPECT_EQ(t.alerts().size(), 1);
    // Once it has ended, "提交" works again.
    t.dismissAlerts();
    TerminalHarness::tap(c()->login_btn);
    EXPECT_TRUE(requestsArrived(kConsume, 2));
}

TEST_F(Redemption, TheRemainingLineShowsTheUsesLeftAfterASuccessWhenTold) {
    openDialog();
    ASSERT_EQ(c()->tiaojiao_label2->text(), "剩余次为：5");
    service.handle(kConsume, [](const RecordedRequest &r) { return echoing(r, "3"); });
    submit("已消费");
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：3");
    // A service that tells no count leaves the line as it was.
    service.answer(kConsume, ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":"ok"}})"));
    submit("ok");
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：3");
}

} // namespace
