// Every message against a service that misbehaves: trickles, a gigabyte body, redirect
// loops, a redirect off HTTP, a reset half-way, invalid UTF-8, deep nesting and a 400-digit
// number. Each must end as that message's "no answer" or "no outcome", with bounded memory,
// and the terminal must work once the service behaves again. The request bound cuts the
// transfers short; how long a whole answer takes to decode is measured in answers_bench.

#include "tests/hostile/hostile_service.h"
#include "tests/support/terminal_harness.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

// Harness options with the request bound of this test.
HarnessOptions requestBound(long ms) {
    HarnessOptions options;
    options.timeoutMs = ms;
    return options;
}

// The request bound of these tests, short so that the trickle ends quickly.
constexpr int kBoundMs = 1500;
// How long an outcome may take to show: the bound, then decoding a hostile answer (300,000
// levels of nesting take seconds under ASan on a loaded machine), the hand-over and event
// delivery. Generous for sanitizer builds, and still far below the hundred seconds a
// trickled answer would take if the bound did not cut it short.
constexpr int kOutcomeMs = 60000;
// Well under the gigabyte the service offers: the terminal keeps at most its 64 MiB cap.
constexpr long kPeakBoundKiB = 640 * 1024;

const std::string kHello = "/client/hello";
const std::string kUpgrade = "/client/upgrade";
const std::string kLogin = "/client/getDeviceConf";
const std::string kInfo = "/client/getVoucherInfo";
const std::string kConsume = "/client/setVoucherConsume";
const std::string kRecord = "/client/getConsumeRecord";

const char *kRefused = "用户或者密码错误！请重新输入！";
const char *kNoVoucher = "没有此凭证号";
const char *kUnconfirmed = "网络异常，本次消费结果未确认。请先用“凭证查询”核对剩余次数";
const char *kNoRecords = "没有相关记录";
const char *kFetchFailed = "网络连接失败，请稍后再试";

// The hostilities that leave the terminal without an answer, and those whose answer
// arrives whole but decodes to nothing.
bool givesNoAnswer(Hostility h) {
    return h == Hostility::Trickle || h == Hostility::GigabyteBody ||
           h == Hostility::RedirectLoop || h == Hostility::RedirectFile ||
           h == Hostility::ResetHalfway;
}

enum class Step { Hello, Upgrade, Login, Lookup, Query, Consume, RecordsToday, RecordsWeek };

const char *nameOf(Step s) {
    switch (s) {
    case Step::Hello:
        return "Hello";
    case Step::Upgrade:
        return "Upgrade";
    case Step::Login:
        return "Login";
    case Step::Lookup:
        return "Lookup";
    case Step::Query:
        return "Query";
    case Step::Consume:
        return "Consume";
    case Step::RecordsToday:
        return "RecordsToday";
    case Step::RecordsWeek:
        return "RecordsWeek";
    }
    return "?";
}

class Hostile : public ::testing::TestWithParam<std::tuple<Step, Hostility>> {
protected:
    void SetUp() override {
        service.answer(kHello, "YES");
        service.answer(kUpgrade, R"({"result":0,"data":{}})");
        service.answer(kLogin,
                       R"({"result":1,"data":{"DeviceName":"一号店","SupportTel":"400-800"}})");
        service.answer(kInfo, R"({"result":1,"data":{"Title":"午餐","Remaining":5,"Remark":"A",)"
                              R"("DefaultConsumeNumber":1,"ConsumeType":"次"}})");
        service.answer(kConsume, R"({"result":1,"data":{"PrintText":"已消费 1 次"}})");
        service.answer(kRecord, R"({"result":1,"data":[{"ConsumedTime":"03-14 15:09",)"
                                R"("VoucherNo":"V1","Title":"午餐","ConsumedNumber":1}]})");
    }
    void TearDown() override {
        const long peak = peakRssKiB();
        RecordProperty("peak_rss_kib", std::to_string(peak));
        std::cout << "peak RSS " << nameOf(step()) << "/" << nameOf(hostility()) << ": "
                  << peak / 1024 << " MiB\n";
        EXPECT_LT(peak, kPeakBoundKiB);
    }

    Step step() const { return std::get<0>(GetParam()); }
    Hostility hostility() const { return std::get<1>(GetParam()); }
    bool noAnswer() const { return givesNoAnswer(hostility()); }

    // Waits for `condition` from now on; the time it took, or -1 past the bound.
    static qint64 within(const std::function<bool()> &condition) {
        QElapsedTimer clock;
        clock.start();
        if (!TerminalHarness::waitFor(condition, kOutcomeMs))
            return -1;
        return clock.elapsed();
    }
    // An ending that shows nothing: the worker ends.
    qint64 workersEnd() const {
        const qint64 ms = within([this] { return t.c->allWorkersDone(); });
        QTest::qWait(50); // a hand-over queued at the very end gets its turn
        return ms;
    }
    bool alertShown(const char *message) const {
        for (QMessageBox *box : t.alerts())
            if (TerminalHarness::message(box) == message)
                return true;
        return false;
    }
    qint64 alertWithin(const char *message) const {
        return within([&] { return alertShown(message); });
    }

    bool loggedIn() {
        if (!t.login("1234", kOutcomeMs))
            return false;
        return true;
    }
    bool menuShown() const { return t.c->Yan_btn && t.c->Yan_btn->isVisible(); }
    bool dialogShown() const {
        return t.c->login_btn && t.c->login_btn->text() == "提交" && t.c->login_btn->isVisible();
    }
    int rows() const { return t.c->tableView3->model()->rowCount(); }

    void openVerification() {
        TerminalHarness::tap(t.c->Yan_btn);
        ASSERT_TRUE(t.c->ID_Text && t.c->ID_Text->isVisible());
        t.c->ID_Text->setText("V1");
    }
    void openQuery() {
        TerminalHarness::tap(t.c->Select_btn);
        ASSERT_TRUE(t.c->ID_Text && t.c->ID_Text->isVisible());
        t.c->ID_Text->setText("V1");
    }
    void choosePeriod(QPushButton *login_ViewController::*period) {
        TerminalHarness::tap(t.c->Yan_Btn); // "选择时间"
        ASSERT_TRUE(t.c->*period && (t.c->*period)->isVisible());
        TerminalHarness::tap(t.c->*period);
    }

    HostileService service;
    TerminalHarness t{service.baseAddress(), requestBound(kBoundMs)};
};

TEST_P(Hostile, EndsAsNoAnswerOrNoOutcomeAndStaysUsable) {
    const Hostility h = hostility();
    switch (step()) {
    case Step::Hello: {
        service.misbehave(kHello, h);
        t.start();
        EXPECT_GE(within([&] {
                      return t.c->quit_btn && t.c->quit_btn->isVisible() && !t.c->PassWord_Text;
                  }),
                  0);
        EXPECT_GE(alertWithin("初始化失败！网络连接有问题？"), 0);
        EXPECT_EQ(t.c->PassWord_Text, nullptr);
        EXPECT_EQ(service.requestsTo(kUpgrade), 0);
        // The failure state offers one way on, and it works.
        t.dismissAlerts();
        TerminalHarness::tap(t.c->quit_btn);
        EXPECT_EQ(t.exitCalls, 1);
        break;
    }
    case Step::Upgrade: {
        service.misbehave(kUpgrade, h);
        t.start();
        EXPECT_GE(within([&] { return t.c->PassWord_Text && t.c->PassWord_Text->isVisible(); }), 0);
        EXPECT_TRUE(t.alerts().isEmpty()); // no offer
        EXPECT_TRUE(loggedIn());
        break;
    }
    case Step::Login: {
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        service.misbehave(kLogin, h);
        t.c->PassWord_Text->setText("1234");
        TerminalHarness::tap(t.c->login_btn);
        if (noAnswer()) {
            EXPECT_GE(alertWithin(kRefused), 0);
        } else {
            EXPECT_GE(workersEnd(), 0);
            EXPECT_TRUE(t.alerts().isEmpty());
            EXPECT_FALSE(menuShown());
        }
        EXPECT_EQ(t.c->PassWord_Text->text(), "1234");
        service.misbehave(kLogin, Hostility::None);
        t.dismissAlerts();
        EXPECT_TRUE(loggedIn());
        break;
    }
    case Step::Lookup: {
        t.start();
        ASSERT_TRUE(loggedIn());
        openVerification();
        service.misbehave(kInfo, h);
        TerminalHarness::tap(t.c->Yan_Btn);
        if (noAnswer()) {
            EXPECT_GE(alertWithin(kNoVoucher), 0);
            EXPECT_TRUE(t.c->Yan_Btn->isEnabled());
        } else {
            EXPECT_GE(workersEnd(), 0);
            EXPECT_TRUE(t.alerts().isEmpty());
            // No outcome strands nothing: the screen is ready for another try.
            EXPECT_GE(within([&] { return t.c->Yan_Btn->isEnabled(); }), 0);
        }
        EXPECT_FALSE(dialogShown());
        service.misbehave(kInfo, Hostility::None);
        t.dismissAlerts();
        TerminalHarness::tap(t.c->Yan_Btn);
        EXPECT_GE(within([&] { return dialogShown(); }), 0);
        EXPECT_EQ(t.c->tiaojiao_label1->text(), "标题为：午餐");
        break;
    }
    case Step::Query: {
        t.start();
        ASSERT_TRUE(loggedIn());
        openQuery();
        service.misbehave(kInfo, h);
        TerminalHarness::tap(t.c->Yan_Btn);
        if (noAnswer()) {
            EXPECT_GE(alertWithin(kNoVoucher), 0);
        } else {
            EXPECT_GE(workersEnd(), 0);
            EXPECT_TRUE(t.alerts().isEmpty());
        }
        service.misbehave(kInfo, Hostility::None);
        t.dismissAlerts();
        if (t.c->Yan_Btn->isEnabled())
            TerminalHarness::tap(t.c->Yan_Btn);
        else
            t.c->select_Btn(); // what a scanned code does
        EXPECT_GE(alertWithin("次 剩下:5,凭证的标题:午餐,说明:A,消费数量:1"), 0);
        break;
    }
    case Step::Consume: {
        t.start();
        ASSERT_TRUE(loggedIn());
        openVerification();
        TerminalHarness::tap(t.c->Yan_Btn);
        ASSERT_GE(within([&] { return dialogShown(); }), 0);
        service.misbehave(kConsume, h);
        TerminalHarness::tap(t.c->login_btn);
        // No answer and no verdict alike: the consumption may have happened, and the clerk
        // is told so instead of being told of a typing mistake.
        EXPECT_GE(alertWithin(kUnconfirmed), 0);
        EXPECT_TRUE(dialogShown());
        service.misbehave(kConsume, Hostility::None);
        t.dismissAlerts();
        TerminalHarness::tap(t.c->login_btn);
        EXPECT_GE(alertWithin("已消费 1 次"), 0);
        break;
    }
    case Step::RecordsToday: {
        t.start();
        ASSERT_TRUE(loggedIn());
        service.misbehave(kRecord, h);
        TerminalHarness::tap(t.c->Record_btn);
        // The one-day fetch hides its loading panel; an answer that does not decode is told
        // as a failed fetch, like the longer periods.
        if (h == Hostility::DeepNesting) {
            EXPECT_GE(workersEnd(), 0);
            EXPECT_TRUE(t.alerts().isEmpty());
        } else {
            EXPECT_GE(alertWithin(kFetchFailed), 0);
        }
        EXPECT_EQ(rows(), 0);
        EXPECT_GE(within([&] { return !t.c->Lable_load || !t.c->Lable_load->isVisible(); }), 0);
        t.dismissAlerts();
        service.misbehave(kRecord, Hostility::None);
        TerminalHarness::tap(t.c->History_Btn); // the mode button fetches the day again
        EXPECT_GE(within([&] { return rows() == 1; }), 0);
        break;
    }
    case Step::RecordsWeek: {
        t.start();
        ASSERT_TRUE(loggedIn());
        TerminalHarness::tap(t.c->Record_btn);
        ASSERT_GE(within([&] { return rows() == 1; }), 0);
        service.misbehave(kRecord, h);
        choosePeriod(&login_ViewController::History_WeekBtn);
        if (h == Hostility::DeepNesting) {
            // The only hostile answer that still decodes: a result without rows.
            EXPECT_GE(alertWithin(kNoRecords), 0);
            EXPECT_EQ(rows(), 0);
        } else {
            // No answer is a failed fetch: the rows stay.
            EXPECT_GE(alertWithin(kFetchFailed), 0);
            EXPECT_EQ(rows(), 1);
        }
        service.misbehave(kRecord, Hostility::None);
        t.dismissAlerts();
        choosePeriod(&login_ViewController::History_WeekBtn);
        EXPECT_GE(within([&] { return rows() == 1; }), 0);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMessage, Hostile,
    ::testing::Combine(::testing::Values(Step::Hello, Step::Upgrade, Step::Login, Step::Lookup,
                                         Step::Query, Step::Consume, Step::RecordsToday,
                                         Step::RecordsWeek),
                       ::testing::Values(Hostility::Trickle, Hostility::GigabyteBody,
                                         Hostility::RedirectLoop, Hostility::RedirectFile,
                                         Hostility::ResetHalfway, Hostility::InvalidUtf8,
                                         Hostility::DeepNesting, Hostility::LongNumber)),
    [](const auto &info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + nameOf(std::get<1>(info.param));
    });

} // namespace
