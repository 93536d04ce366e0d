// The verification screen and the consumption dialog, tapped like a clerk against a
// scripted service.

#include "tests/voucher/voucher_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

// Drives the verification screen and its consumption dialog through taps and typed text, then
// compares what the widgets show with the queries the scripted service received. A test scripts
// the answer to a lookup or consumption before the tap that asks for it, waits for the request,
// alert or dialog that follows, and only then checks the views. The helpers build on one another:
// openDialog() scripts a known voucher, opens the screen, looks the number up and waits for the
// dialog. Service and terminal belong to the fixture, so request counts start afresh with each
// test and add up within it.
class Verification : public VoucherScreen {
protected:
    // Needs the main menu on the screen, since it starts from the menu's button; a test that loops
    // over visits has to go back to the menu before it calls this again. The reader is cancelled
    // last because it opens on top of the screen.
    void open() {
        TerminalHarness::tap(c()->Yan_btn);
        // The pointer is tested before the visibility, so a screen without a field fails here and
        // is not dereferenced.
        ASSERT_TRUE(c()->ID_Text && c()->ID_Text->isVisible());
        cancelReader();
    }
    // Replaces the whole content of the field and returns without waiting for the answer; the
    // caller waits for the request, the alert or the dialog.
    void lookUp(const QString &number) {
        c()->ID_Text->setText(number);
        TerminalHarness::tap(c()->Yan_Btn);
    }
    // The answer comes through a worker, so the button is polled for and not read once. It stands
    // for the whole dialog here; allVisible(dialogViews(), true) checks the rest.
    bool dialogShown() const {
        return TerminalHarness::waitFor([this] { return c()->login_btn->isVisible(); });
    }
    // Looks a known voucher up and waits for the dialog.
    void openDialog(const QString &number = "V1") {
        // Scripted before the tap, or the lookup could be sent with no answer ready. The defaults
        // give 5 uses left and a proposed count of 1, which tests calling this rely on.
        service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
        open();
        lookUp(number);
        ASSERT_TRUE(dialogShown());
    }
    // Read from the controller at each call and not kept, because a new visit replaces ID_Text and
    // a stored list would still hold the former field.
    QList<QWidget *> screenViews() const {
        return {c()->Scan_Btn, c()->Shao_image, c()->ID_Lable, c()->ID_Text,
                c()->Btn_quit, c()->btn_image,  c()->Yan_Btn,  c()->y1_image};
    }
    // The busy overlay is in neither list; visibleBusyTexts() counts it.
    QList<QWidget *> dialogViews() const {
        return {c()->tiaojiao_label1, c()->tiaojiao_label2, c()->tiaojiao_label3,
                c()->tiaojiao_label4, c()->tiaojiao_text1,  c()->login_btn,
                c()->t1_image,        c()->quit_btn_tijiao, c()->Tijiao_image};
    }
    // With false this asks for every view to be hidden, which is not the opposite of asking with
    // true: a screen with one view hidden and the others shown fails both ways. An empty list
    // passes.
    static bool allVisible(const QList<QWidget *> &views, bool visible) {
        for (QWidget *w : views)
            if (w->isVisible() != visible)
                return false;
        return true;
    }
};

// The whole layout is pinned: frame, text or picture name of each element, the stacking of
// pictures and buttons, and that opening alone asks the service nothing.
TEST_F(Verification, ScreenOpensOverTheHiddenMenuWithAnEmptyField) {
    open();
    EXPECT_EQ(c()->Bzab, 1);
    EXPECT_TRUE(menuHidden());
    EXPECT_TRUE(allVisible(screenViews(), true));

    struct Element {
        QWidget *w;
        QRect frame;
        QString text;
    } elements[] = {
        {c()->Scan_Btn, {130, 80, 60, 60}, "扫扫二维码"},
        {c()->Shao_image, {117, 70, 83, 83}, "btn1"},
        {c()->ID_Lable, {40, 210, 70, 40}, "凭证号:"},
        {c()->ID_Text, {110, 210, 170, 40}, ""},
        {c()->Btn_quit, {160, 360, 80, 32}, "返回"},
        {c()->btn_image, {158, 360, 80, 35}, "quit_wtu"},
        {c()->Yan_Btn, {60, 360, 80, 35}, "验证"},
        {c()->y1_image, {60, 360, 80, 35}, "y1"},
    };
    for (const Element &e : elements) {
        EXPECT_EQ(e.w->geometry(), e.frame) << e.text.toStdString();
        // The kinds are tried from the most certain to the least: button and field by cast, a
        // picture by its letting taps through, where the image name is compared in place of a
        // text. What is left is taken for a label by an unchecked cast, so an element of another
        // kind needs its own branch before it.
        QString shown;
        if (auto *b = qobject_cast<QPushButton *>(e.w))
            shown = b->text();
        else if (auto *f = qobject_cast<QLineEdit *>(e.w))
            shown = f->text();
        else if (e.w->testAttribute(Qt::WA_TransparentForMouseEvents))
            shown = e.w->property("imageName").toString();
        else
            shown = static_cast<QLabel *>(e.w)->text();
        EXPECT_EQ(shown, e.text);
    }
    // Each picture lies over its button and lets taps through to it.
    EXPECT_TRUE(picturesOverTheirButtons({{c()->Scan_Btn, c()->Shao_image},
                                          {c()->Btn_quit, c()->btn_image},
                                          {c()->Yan_Btn, c()->y1_image}}));
    EXPECT_TRUE(service.requestsTo(kInfo).empty());
}

// The expected query is compared as a whole, so an additional, missing or reordered parameter
// fails as well as a wrongly encoded number.
TEST_F(Verification, LookupSendsTheTrimmedNumberAsOneValue) {
    // A refusal ends each lookup in an alert and leaves the screen open, so the cases can follow
    // one another without a new visit.
    service.answer(kInfo, ScriptedAnswer::json(R"({"result":0})"));
    open();
    // Blanks at the ends go, also the ideographic ones, while the one inside "12 34" is sent as
    // %20. In "a&voucher_no=b#%" each reserved character is escaped, so the text cannot become a
    // second voucher_no. An empty field is sent too, with an empty value.
    struct Case {
        QString typed;
        std::string sent;
    } cases[] = {
        {" V123\t", "V123"},
        {"", ""},
        {"12 34", "12%2034"},
        {"a&voucher_no=b#%", "a%26voucher_no%3Db%23%25"},
        {"\u3000券一\u3000", "%E5%88%B8%E4%B8%80"},
    };
    size_t sent = 0;
    for (const Case &k : cases) {
        lookUp(k.typed);
        // The service keeps the requests of the earlier cases, so the count waited for grows by
        // one per case; only then is back() the request of this one.
        ASSERT_TRUE(requestsArrived(kInfo, ++sent));
        EXPECT_EQ(service.requestsTo(kInfo).back().query,
                  "device_id=001A2B3D4E5F&password=1234&input_type=ecode&voucher_no=" + k.sent);
        ASSERT_TRUE(t.waitForAlert(kNoVoucher));
        // An alert left open would satisfy the next case's wait before its own answer had come.
        t.dismissAlerts();
    }
}

TEST_F(Verification, FailedLookupKeepsTheNumberAndEnablesTheButtonsAgain) {
    // A refusal as number and as text, an empty body, and a refusal that comes with status 500:
    // the clerk sees the same alert for all four.
    const ScriptedAnswer failures[] = {
        ScriptedAnswer::json(R"({"result":0})"), ScriptedAnswer::json(R"({"result":"0"})"),
        ScriptedAnswer::json(""), ScriptedAnswer{500, R"({"result":"0","data":{}})", 0}};
    size_t sent = 0;
    for (const ScriptedAnswer &answer : failures) {
        service.answer(kInfo, answer);
        // Held before the lookup, so the busy state lasts until release() and can be checked
        // without racing the answer.
        service.holdAnswers();
        open();
        lookUp("V404");
        ASSERT_TRUE(requestsArrived(kInfo, ++sent));
        EXPECT_FALSE(c()->Yan_Btn->isEnabled());
        EXPECT_FALSE(c()->Btn_quit->isEnabled());
        EXPECT_TRUE(c()->Scan_Btn->isEnabled());
        EXPECT_EQ(c()->Lable_load->text(), "验证中，请稍后....");
        EXPECT_EQ(c()->tableView1->geometry(), QRect(70, 252, 180, 50));
        EXPECT_TRUE(c()->Lable_load->isVisible());
        service.release();

        ASSERT_TRUE(t.waitForAlert(kNoVoucher)) << answer.body;
        EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提示");
        EXPECT_EQ(t.lastAlert()->buttons().size(), 1);
        EXPECT_EQ(c()->ID_Text->text(), "V404");
        EXPECT_TRUE(c()->Yan_Btn->isEnabled());
        EXPECT_TRUE(c()->Btn_quit->isEnabled());
        EXPECT_EQ(visibleBusyTexts(), 0);
        EXPECT_FALSE(c()->login_btn->isVisible());
        t.dismissAlerts();
        // Back to the menu, from which open() starts the next round.
        TerminalHarness::tap(c()->Btn_quit);
        ASSERT_TRUE(menuShown());
    }
}

TEST_F(Verification, AnswerWithoutOutcomeLeavesTheScreenReady) {
    size_t sent = 0;
    // No JSON at all, a result that is neither "0" nor "1", and JSON that is no object. Unlike the
    // empty body of the test above, these bring no alert.
    for (const char *body : {"<html>502 Bad Gateway</html>", R"({"result":"01"})", "[1]"}) {
        service.answer(kInfo, ScriptedAnswer::json(body));
        open();
        lookUp("V1");
        ASSERT_TRUE(requestsArrived(kInfo, ++sent));
        // With no alert to wait for, the workers are let finish and the events they left are
        // handled first; checked earlier, the missing alert would prove nothing.
        ASSERT_TRUE(t.waitForWorkers());
        QApplication::processEvents();
        EXPECT_TRUE(t.alerts().isEmpty()) << body;
        // No alert, but nothing stuck: the overlay goes and the buttons work again.
        EXPECT_FALSE(c()->Lable_load->isVisible()) << body;
        EXPECT_TRUE(c()->Yan_Btn->isEnabled());
        EXPECT_TRUE(c()->Btn_quit->isEnabled());
        EXPECT_FALSE(c()->login_btn->isVisible());
        TerminalHarness::tap(c()->Btn_quit);
        EXPECT_TRUE(menuShown());
    }
}

TEST_F(Verification, KnownVoucherOpensTheDialogWithItsTexts) {
    // The members come in mixed kinds: the uses left as text, the count as a number, the remark as
    // null. The null appears in its line as "<null>".
    service.answer(
        kInfo,
        ScriptedAnswer::json(
            R"({"result":1,"data":{"Title":"午餐券","Remaining":"3","Remark":null,"DefaultConsumeNumber":2,"ConsumeType":"次"}})"));
    open();
    lookUp("V1");
    ASSERT_TRUE(dialogShown());
    EXPECT_TRUE(allVisible(dialogViews(), true));
    EXPECT_TRUE(allVisible(screenViews(), false));
    EXPECT_EQ(visibleBusyTexts(), 0);
    EXPECT_EQ(c()->tiaojiao_label1->text(), "标题为：午餐券");
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：3");
    EXPECT_EQ(c()->tiaojiao_label3->text(), "略注信息:<null>");
    EXPECT_EQ(c()->tiaojiao_label4->text(), "消费次数提交:");
    EXPECT_EQ(c()->tiaojiao_text1->text(), "2");
    EXPECT_EQ(c()->str_Info5, "2");
    // Hidden and still disabled until the dialog is closed.
    EXPECT_FALSE(c()->Yan_Btn->isEnabled());
    EXPECT_FALSE(c()->Btn_quit->isEnabled());
    EXPECT_TRUE(t.alerts().isEmpty());
}

TEST_F(Verification, ConsumptionSendsNumberAndTrimmedCountAndShowsThePrintText) {
    service.answer(
        kConsume,
        ScriptedAnswer::json(R"({"result":"1","data":{"PrintText":"午餐券 V1\n已消费 2 次"}})"));
    // The blanks stay in the field, yet the consumption is expected to carry V1 alone.
    openDialog(" V1 ");
    c()->tiaojiao_text1->setText(" 2\n");
    TerminalHarness::tap(c()->login_btn);
    EXPECT_EQ(c()->Lable_load->text(), "提交中，请稍后....");
    ASSERT_TRUE(t.waitForAlert("午餐券 V1\n已消费 2 次"));
    EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提交成功");
    EXPECT_EQ(t.lastAlert()->buttons().at(0)->text(), "确定");
    // The request id differs from one consumption to the next, so the query cannot be compared as
    // a whole: the four parameters are compared exactly and the id by its form.
    EXPECT_TRUE(isConsumeQuery(service.requestsTo(kConsume).at(0).query,
                               "device_id=001A2B3D4E5F&password=1234&voucher_no=V1&"
                               "consume_number=2"))
        << service.requestsTo(kConsume).at(0).query;
    // The dialog stays with the uses left of the lookup (the answer tells no new count).
    EXPECT_TRUE(allVisible(dialogViews(), true));
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：5");
    EXPECT_EQ(visibleBusyTexts(), 0);

    TerminalHarness::press(t.lastAlert(), "确定");
    // A success without a print text is still a success: the title stays and the message reads
    // "(null)".
    service.answer(kConsume, ScriptedAnswer::json(R"({"result":1,"data":{}})"));
    TerminalHarness::tap(c()->login_btn);
    ASSERT_TRUE(t.waitForAlert("(null)"));
    EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提交成功");
}

TEST_F(Verification, RefusedConsumptionShowsTheInputErrorAndKeepsTheDialog) {
    const ScriptedAnswer refusals[] = {
        ScriptedAnswer::json(R"({"result":0,"data":{"PrintText":"x"}})")};
    openDialog();
    size_t sent = 0;
    for (const ScriptedAnswer &answer : refusals) {
        service.answer(kConsume, answer);
        // More than the 5 uses left, and sent all the same: the refusal is the service's answer,
        // not a check in the dialog.
        c()->tiaojiao_text1->setText("99");
        TerminalHarness::tap(c()->login_btn);
        ASSERT_TRUE(requestsArrived(kConsume, ++sent));
        ASSERT_TRUE(t.waitForAlert(kInputError)) << answer.body;
        EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提示");
        EXPECT_TRUE(allVisible(dialogViews(), true));
        EXPECT_EQ(c()->tiaojiao_text1->text(), "99");
        EXPECT_EQ(visibleBusyTexts(), 0);
        t.dismissAlerts();
    }
    EXPECT_TRUE(isConsumeQuery(service.requestsTo(kConsume).back().query,
                               "device_id=001A2B3D4E5F&password=1234&voucher_no=V1&"
                               "consume_number=99"))
        << service.requestsTo(kConsume).back().query;

    // An empty answer or one without outcome is no refusal: the outcome is not known.
    for (const char *lost : {"", "<html>"}) {
        // No answer in this test has echoed a request id, so the alert sends the clerk to check
        // the uses left and does not ask for another tap.
        service.answer(kConsume, ScriptedAnswer::json(lost));
        TerminalHarness::tap(c()->login_btn);
        ASSERT_TRUE(requestsArrived(kConsume, ++sent));
        ASSERT_TRUE(t.waitForAlert("网络异常，本次消费结果未确认。请先用“凭证查询”核对剩余次数"))
            << lost;
        EXPECT_EQ(visibleBusyTexts(), 0);
        t.dismissAlerts();
    }
    TerminalHarness::tap(c()->quit_btn_tijiao);
    EXPECT_TRUE(c()->Yan_Btn->isVisible());
}

TEST_F(Verification, DialogBackShowsTheScreenWithTheNumberAndTheNextDialogProposesAgain) {
    openDialog("V77");
    // Typed over the proposed 1 and never submitted; it must be gone when the dialog opens again.
    c()->tiaojiao_text1->setText("9");
    TerminalHarness::tap(c()->quit_btn_tijiao);
    EXPECT_TRUE(allVisible(dialogViews(), false));
    EXPECT_TRUE(allVisible(screenViews(), true));
    EXPECT_EQ(c()->ID_Text->text(), "V77");
    EXPECT_TRUE(c()->Yan_Btn->isEnabled());
    EXPECT_TRUE(c()->Btn_quit->isEnabled());

    // Uses left and count both differ from the first answer, so texts kept from the former dialog
    // would show.
    service.answer(kInfo, ScriptedAnswer::json(voucherAnswer("午餐", "4", "3")));
    TerminalHarness::tap(c()->Yan_Btn);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(c()->tiaojiao_text1->text(), "3");
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：4");
    EXPECT_EQ(service.requestsTo(kInfo).back().query,
              "device_id=001A2B3D4E5F&password=1234&input_type=ecode&voucher_no=V77");
}

TEST_F(Verification, BackLeadsToTheMenuAndTheNextVisitStartsEmpty) {
    open();
    // A QPointer becomes null once its widget is destroyed, which lets the test see the release
    // without touching freed memory.
    QPointer<QLineEdit> first = c()->ID_Text;
    c()->ID_Text->setText("V1");
    TerminalHarness::tap(c()->Btn_quit);
    EXPECT_TRUE(menuShown());
    EXPECT_TRUE(allVisible(screenViews(), false));

    open();
    EXPECT_NE(c()->ID_Text, first);
    EXPECT_TRUE(c()->ID_Text->text().isEmpty());
    // The former field is never shown again: hidden, it is released.
    EXPECT_TRUE(TerminalHarness::waitFor([&] { return first.isNull(); }));
    EXPECT_TRUE(service.requestsTo(kInfo).empty());
}

TEST_F(Verification, ATapWhileAConsumptionIsOnItsWaySendsNothing) {
    // The print text tells the request it answers.
    service.handle(kConsume, [](const RecordedRequest &r) {
        // 15 is the length of "consume_number=", so the position is that of the value. For
        // "consume_number=1&request_id=..." the text up to the next '&' is "1", and the alert
        // reads "消费1".
        const auto at = r.query.find("consume_number=") + 15;
        const std::string count = r.query.substr(at, r.query.find('&', at) - at);
        return ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":"消费)" + count + R"("}})");
    });
    openDialog();
    // Held only once the dialog is up; an earlier hold would keep back the lookup's answer too.
    service.holdAnswers();
    c()->tiaojiao_text1->setText("1");
    TerminalHarness::tap(c()->login_btn);
    ASSERT_TRUE(requestsArrived(kConsume, 1));
    // Had this tap sent a consumption, its alert would read "消费2" and tell it from the first.
    c()->tiaojiao_text1->setText("2");
    TerminalHarness::tap(c()->login_btn); // ignored: one consumption at a time
    QApplication::processEvents();
    EXPECT_EQ(service.requestsTo(kConsume).size(), 1u);
    EXPECT_EQ(visibleBusyTexts(), 1);
    service.release();

    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.alerts().size() == 1; }));
    ASSERT_TRUE(t.waitForWorkers());
    QStringList messages;
    for (QMessageBox *alert : t.alerts())
        messages << TerminalHarness::message(alert);
    EXPECT_EQ(messages, (QStringList{"消费1"}));
    EXPECT_EQ(service.requestsTo(kConsume).size(), 1u);
    EXPECT_EQ(visibleBusyTexts(), 0);
    EXPECT_TRUE(allVisible(dialogViews(), true));
}

TEST_F(Verification, OverlappingLookupsEachFillTheDialogWithTheirOwnTexts) {
    // The first number is answered last.
    service.handle(kInfo, [](const RecordedRequest &r) {
        // Works because voucher_no is the last parameter of a lookup. The delay makes the first
        // number's answer arrive after the second's.
        const bool first = r.query.ends_with("voucher_no=SLOW");
        if (first)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ScriptedAnswer::json(voucherAnswer(first ? "慢" : "快", first ? "1" : "2"));
    });
    open();
    lookUp("SLOW");
    ASSERT_TRUE(requestsArrived(kInfo, 1));
    // A code read while the first lookup runs starts a second one.
    c()->ID_Text->setText("FAST");
    // Called directly, since the button is disabled while the first lookup runs and a tap would
    // not reach it.
    c()->YanBtn();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c()->str_Info1 == "标题为：快"; }));
    EXPECT_EQ(c()->tiaojiao_label1->text(), "标题为：快");
    // The answer that arrives last wins, whichever number was looked up last. The uses left, 1 for
    // the slow voucher and 2 for the fast one, show that title and count come from the same
    // answer.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c()->str_Info1 == "标题为：慢"; }));
    ASSERT_TRUE(t.waitForWorkers());
    QApplication::processEvents();
    EXPECT_EQ(c()->tiaojiao_label1->text(), "标题为：慢");
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：1");
    EXPECT_EQ(c()->tiaojiao_text1->text(), "1");
    EXPECT_EQ(visibleBusyTexts(), 0);
    EXPECT_EQ(service.requestsTo(kInfo).size(), 2u);
}

TEST_F(Verification, WholeRoadFromTheMenuToAConsumptionAndBack) {
    service.answer(kInfo, ScriptedAnswer::json(voucherAnswer("洗车券", "10", "1")));
    service.answer(kConsume,
                   ScriptedAnswer::json(
                       R"({"result":1,"data":{"PrintText":"洗车券\n本次消费:1次\n剩余:9次"}})"));
    TerminalHarness::tap(c()->Yan_btn);
    cancelReader();
    // Typed key by key, not set as in lookUp(), so this also shows that the field takes keyboard
    // input once the reader is cancelled.
    QTest::keyClicks(c()->ID_Text, "8800123");
    TerminalHarness::tap(c()->Yan_Btn);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(c()->tiaojiao_label1->text(), "标题为：洗车券");
    EXPECT_EQ(c()->tiaojiao_label2->text(), "剩余次为：10");

    TerminalHarness::tap(c()->login_btn);
    ASSERT_TRUE(t.waitForAlert("洗车券\n本次消费:1次\n剩余:9次"));
    EXPECT_EQ(TerminalHarness::title(t.lastAlert()), "提交成功");
    TerminalHarness::press(t.lastAlert(), "确定");
    EXPECT_TRUE(t.alerts().isEmpty());
    EXPECT_TRUE(isConsumeQuery(service.requestsTo(kConsume).at(0).query,
                               "device_id=001A2B3D4E5F&password=1234&voucher_no=8800123&"
                               "consume_number=1"))
        << service.requestsTo(kConsume).at(0).query;

    TerminalHarness::tap(c()->quit_btn_tijiao);
    // The number outlives the dialog but not the visit: going back to the menu hides the field,
    // and the next opening brings a new one.
    EXPECT_TRUE(c()->ID_Text->isVisible());
    EXPECT_EQ(c()->ID_Text->text(), "8800123");
    TerminalHarness::tap(c()->Btn_quit);
    EXPECT_TRUE(menuShown());
    EXPECT_FALSE(c()->ID_Text->isVisible());
    EXPECT_FALSE(c()->login_btn->isVisible());
    EXPECT_EQ(visibleBusyTexts(), 0);
}

} // namespace
