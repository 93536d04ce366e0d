// The query screen against a scripted service.

#include "tests/voucher/voucher_fixture.h"

#include <QApplication>

namespace {

// Takes the query screen from the menu through a lookup to its alert and back. `open` taps the
// menu entry and cancels the reader, then `query` fills in the number and taps the button that
// sends it. The scripted service decides the outcome, and holding its answers makes the busy state
// observable. Whatever the outcome, the screen must end up usable, with the number still in its
// field.
class Query : public VoucherScreen {
protected:
    void open() {
        TerminalHarness::tap(c()->Select_btn);
        ASSERT_TRUE(c()->ID_Text && c()->ID_Text->isVisible());
        cancelReader();
    }
    void query(const QString &number) {
        c()->ID_Text->setText(number);
        TerminalHarness::tap(c()->Yan_Btn);
    }
};

TEST_F(Query, ScreenHasTheQueryButtonOverTheSharedElements) {
    open();
    // `Bzab` is 0 on this screen and 1 on verification.
    EXPECT_EQ(c()->Bzab, 0);
    EXPECT_TRUE(menuHidden());
    EXPECT_EQ(c()->Yan_Btn->text(), "查询");
    EXPECT_EQ(c()->Yan_Btn->geometry(), QRect(60, 360, 80, 35));
    EXPECT_EQ(c()->s1_image->geometry(), QRect(60, 360, 80, 35));
    EXPECT_EQ(c()->s1_image->property("imageName").toString(), "s1");
    EXPECT_TRUE(c()->s1_image->isVisible());
    EXPECT_EQ(c()->ID_Lable->text(), "凭证号:");
    EXPECT_EQ(c()->Scan_Btn->geometry(), QRect(130, 80, 60, 60));
    EXPECT_TRUE(picturesOverTheirButtons({{c()->Yan_Btn, c()->s1_image}}));
    EXPECT_TRUE(c()->ID_Text->text().isEmpty());
}

TEST_F(Query, SuccessShowsTheSummaryAndLeavesTheScreenReady) {
    service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
    // Held before the query is sent; otherwise the answer could arrive before the busy text and
    // the disabled buttons are checked.
    service.holdAnswers();
    open();
    // The blanks around the number are left out of the request, which carries `voucher_no=V9`, but
    // stay in the field.
    query(" V9 ");
    ASSERT_TRUE(requestsArrived(kInfo, 1));
    EXPECT_EQ(c()->Lable_load->text(), "查询中，请稍后....");
    EXPECT_FALSE(c()->Yan_Btn->isEnabled());
    EXPECT_FALSE(c()->Btn_quit->isEnabled());
    service.release();

    const QString summary = "次 剩下:5,凭证的标题:午餐,说明:A,消费数量:1";
    ASSERT_TRUE(t.waitForAlert(summary));
    EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提示");
    EXPECT_EQ(t.lastAlert()->buttons().size(), 1);
    EXPECT_EQ(c()->str_Info123, summary);
    EXPECT_TRUE(c()->Yan_Btn->isEnabled());
    EXPECT_TRUE(c()->Btn_quit->isEnabled());
    EXPECT_EQ(c()->ID_Text->text(), " V9 ");
    EXPECT_EQ(visibleBusyTexts(), 0);
    EXPECT_FALSE(c()->login_btn->isVisible()); // no dialog, nothing consumed
    EXPECT_TRUE(service.requestsTo(kConsume).empty());

    // With the first alert gone, the same summary can only be found again if the second query
    // shows it.
    t.dismissAlerts();
    TerminalHarness::tap(c()->Yan_Btn);
    ASSERT_TRUE(requestsArrived(kInfo, 2));
    const auto sent = service.requestsTo(kInfo);
    EXPECT_EQ(sent[0].query, sent[1].query);
    EXPECT_EQ(sent[1].query, "device_id=001A2B3D4E5F&password=1234&input_type=ecode&voucher_no=V9");
    ASSERT_TRUE(t.waitForAlert(summary));
}

TEST_F(Query, FailureShowsNoVoucherAndNoOutcomeLeavesTheScreenReady) {
    service.answer(kInfo, ScriptedAnswer::json(R"({"result":"0"})"));
    open();
    query("V404");
    ASSERT_TRUE(t.waitForAlert(kNoVoucher));
    EXPECT_TRUE(c()->Yan_Btn->isEnabled());
    EXPECT_TRUE(c()->Btn_quit->isEnabled());
    EXPECT_EQ(c()->ID_Text->text(), "V404");
    EXPECT_EQ(visibleBusyTexts(), 0);
    t.dismissAlerts();

    // This body isn't JSON, so it yields no outcome at all, unlike the result 0 above.
    service.answer(kInfo, ScriptedAnswer::json("Service Unavailable"));
    query("V1");
    // Two, because the V404 lookup was the first.
    ASSERT_TRUE(requestsArrived(kInfo, 2));
    ASSERT_TRUE(t.waitForWorkers());
    QApplication::processEvents();
    EXPECT_TRUE(t.alerts().isEmpty());
    // No alert, and nothing stuck: the overlay goes and the buttons work again.
    EXPECT_EQ(visibleBusyTexts(), 0);
    EXPECT_TRUE(c()->Yan_Btn->isEnabled());
    EXPECT_TRUE(c()->Btn_quit->isEnabled());
}

TEST_F(Query, BackLeadsToTheMenuAndEachOpeningSetsWhatAScanStarts) {
    open();
    TerminalHarness::tap(c()->Btn_quit);
    EXPECT_TRUE(menuShown());
    EXPECT_FALSE(c()->s1_image->isVisible());
    EXPECT_FALSE(c()->Yan_Btn->isVisible());

    TerminalHarness::tap(c()->Yan_btn);
    cancelReader();
    EXPECT_EQ(c()->Bzab, 1);
    EXPECT_EQ(c()->Yan_Btn->text(), "验证");
    TerminalHarness::tap(c()->Btn_quit);
    EXPECT_FALSE(c()->y1_image->isVisible());
    // Verification has just set `Bzab` to 1, so opening the query screen again must put it back to
    // 0.
    open();
    EXPECT_EQ(c()->Bzab, 0);
}

} // namespace
