// The records screen driven by taps against a scripted service: modes, periods, the loading
// panel, the no-records outcome and overlapping fetches.

#include "controls/TableCell.h"
#include "service/answer.h"
#include "tests/support/terminal_harness.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace {

// The mode in force decides which of the two paths is asked, so counting the requests to each
// shows which mode a fetch was made in.
const std::string kRecord = "/client/getConsumeRecord";
const std::string kReport = "/client/getConsumeReport";

// An answer of `n` rows: time "t<i>", voucher "V<i>", title "<title><i>", count i.
std::string rowsAnswer(int n, const std::string &title = "券", bool voucher = true) {
    std::string rows;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        // With n = 1 and the defaults this builds
        // {"ConsumedTime":"t0","VoucherNo":"V0","Title":"券0","ConsumedNumber":0}. Without voucher
        // the member is left out altogether, not sent empty.
        rows += (i ? "," : "") + std::string(R"({"ConsumedTime":"t)") + k + "\"" +
                (voucher ? R"(,"VoucherNo":"V)" + k + "\"" : "") + R"(,"Title":")" + title + k +
                R"(","ConsumedNumber":)" + k + "}";
    }
    return R"({"result":1,"data":[)" + rows + "]}";
}

// The `days` of a recorded request's query.
std::string daysOf(const RecordedRequest &r) {
    // Takes everything after the last "days=", five characters long, so days has to be the final
    // parameter: "...&password=1234&days=31" gives "31".
    return r.query.substr(r.query.rfind("days=") + 5);
}

// Reads the picture's name from a property of the widget, so pictures are compared by name and not
// by pixels. A null widget gives an empty name.
std::string imageOf(QWidget *w) {
    return w ? w->property("imageName").toString().toStdString() : "";
}

// Qt paints siblings in the order of their parent's child list, later ones on top. Both widgets
// must share a parent: a back widget from elsewhere has index -1, and any front widget would seem
// to lie above it.
bool inFront(QWidget *front, QWidget *back) {
    const QObjectList &order = front->parentWidget()->children();
    return order.indexOf(front) > order.indexOf(back);
}

class RecordsScreen : public ::testing::Test {
protected:
    // Declared before the terminal, so it is destroyed after it and the terminal has its service
    // to the end.
    ScriptedService service;
    std::unique_ptr<TerminalHarness> t;
    // Points into the terminal that t owns, and is valid only as long as that terminal; open sets
    // it anew.
    login_ViewController *c = nullptr;

    void SetUp() override { service.answerStartupAndLogin(); }
    void TearDown() override {
        // Held answers go out first, so the terminal is not torn down while the service still
        // holds back a fetch.
        service.release();
        t.reset();
    }

    // A new terminal, logged in, on the records screen.
    // With `hold`, the service holds its answers from the opening on.
    void open(const HarnessOptions &options = {}, bool hold = false) {
        service.release();
        // Some tests open several terminals in a loop. The old one is gone before the next is
        // built, so the two do not share the service.
        t.reset();
        t = std::make_unique<TerminalHarness>(service, options);
        t->start();
        ASSERT_TRUE(t->login());
        c = t->c;
        // The hold starts after the login, which needs the service's answers itself, and before
        // the tap that sends the first fetch.
        if (hold)
            service.holdAnswers();
        TerminalHarness::tap(c->Record_btn);
    }
    // Answers record and report requests by their `days`.
    void answerByDays(const std::string &path,
                      const std::map<std::string, ScriptedAnswer> &byDays) {
        // The handler keeps its own copy of the map, since requests come in after this call has
        // returned. A period missing from the map gets a 404 with an empty body, which the screen
        // takes as no answer.
        service.handle(path, [byDays](const RecordedRequest &r) {
            const auto it = byDays.find(daysOf(r));
            return it == byDays.end() ? ScriptedAnswer{404, "", 0, "text/plain"} : it->second;
        });
    }

    int rows() const { return c->tableView3->model()->rowCount(); }
    // A row is one model item in column 0; its four texts are told apart by role, not by column.
    QString cell(int row, int role) const {
        return c->tableView3->model()->index(row, 0).data(role).toString();
    }
    // The panel must be a child of the table's viewport, which makes it scroll with the rows. On a
    // hidden screen it counts as not shown, because isVisible also looks at the parents.
    bool loadingShown() const {
        return c->tableView1 && c->tableView1->isVisible() &&
               c->tableView1->parentWidget() == c->tableView3->viewport();
    }
    // Takes a member pointer because the period buttons do not exist before the first tap on
    // Yan_Btn; a plain pointer read by the caller could still be null. That tap toggles the
    // buttons, so they must be hidden when this is called.
    void choosePeriod(QPushButton *login_ViewController::*period) {
        TerminalHarness::tap(c->Yan_Btn);
        TerminalHarness::tap(c->*period);
    }
};

TEST_F(RecordsScreen, FirstOpeningIsRecordModeWithLoadingPanelAndOneDayFetch) {
    service.answer(kRecord, ScriptedAnswer::json(rowsAnswer(2)));
    // The answer is held so that the screen can be examined while it is still loading.
    open({}, true);
    ASSERT_TRUE(service.waitForRequests(kRecord, 1));
    EXPECT_EQ(service.requestsTo(kRecord)[0].query, "device_id=001A2B3D4E5F&password=1234&days=1");
    EXPECT_TRUE(service.requestsTo(kReport).empty());

    EXPECT_FALSE(c->Record_btn->isVisible());
    EXPECT_FALSE(c->Yan_btn->isVisible());
    EXPECT_EQ(imageOf(c->History_image), "hs1");
    EXPECT_EQ(imageOf(c->State_image), "bao1");
    EXPECT_EQ(c->History_Btn->geometry(), QRect(0, 0, 161, 40));
    // The second tab starts at 159 and the first ends at 160, so they overlap by two pixels.
    EXPECT_EQ(c->State_Btn->geometry(), QRect(159, 0, 161, 40));
    EXPECT_TRUE(inFront(c->State_Btn, c->History_image));
    // The headings leave one pixel free between columns: the first covers 1 to 72 and the next
    // starts at 74.
    const std::pair<QLabel *, QRect> headings[] = {{c->Lable_time, {1, 41, 72, 30}},
                                                   {c->Lable_num, {74, 41, 100, 30}},
                                                   {c->Lable_title, {175, 41, 75, 30}},
                                                   {c->Lable_ON, {251, 41, 70, 30}}};
    const char *titles[] = {"消费时间", "凭证号", "凭证标题", "消费次数"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(headings[i].first->geometry(), headings[i].second) << titles[i];
        EXPECT_EQ(headings[i].first->text(), titles[i]);
        EXPECT_TRUE(headings[i].first->isVisible());
    }
    // The stack has no gaps: headings end at 41 + 30 = 71, and the table ends at 71 + 350 = 421,
    // where the bottom bar starts.
    EXPECT_EQ(c->tableView3->geometry(), QRect(0, 71, 320, 350));
    EXPECT_EQ(c->tableView2->geometry(), QRect(0, 421, 320, 60));
    EXPECT_TRUE(c->tableView3->isVisible() && c->tableView2->isVisible());
    EXPECT_EQ(c->Yan_Btn->text(), "选择时间");
    EXPECT_EQ(imageOf(c->Shao_image), "time");
    EXPECT_EQ(c->Btn_quit->text(), "返回");
    EXPECT_EQ(imageOf(c->btn_image), "quit_wtu");
    EXPECT_TRUE(inFront(c->btn_image, c->tableView2) && inFront(c->tableView2, c->tableView3));
    EXPECT_TRUE(inFront(c->tableView3, c->Lable_ON));
    // The period buttons are first made when the clerk asks for them.
    EXPECT_EQ(c->History_TodayBtn, nullptr);
    EXPECT_EQ(c->Bhistory, 0);

    ASSERT_TRUE(loadingShown());
    // Relative to the table's viewport, and centred across it: (320 - 180) / 2 = 70.
    EXPECT_EQ(c->tableView1->geometry(), QRect(70, 100, 180, 50));
    EXPECT_EQ(c->Lable_load->text(), "数据加载中，请稍后....");
    EXPECT_EQ(rows(), 0);

    service.release();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 2; }));
    EXPECT_FALSE(loadingShown());
    EXPECT_EQ(cell(1, TableCell::TimeRole), "t1");
    EXPECT_EQ(cell(1, TableCell::VoucherNoRole), "V1");
    EXPECT_EQ(cell(1, TableCell::TitleRole), "券1");
    EXPECT_EQ(cell(1, TableCell::NumberRole), "1");
    EXPECT_EQ(c->tableView3->rowHeight(1), 30);
    EXPECT_TRUE(t->alerts().isEmpty());
}

TEST_F(RecordsScreen, ReportModeAfterSwitchIsKeptOnReopening) {
    service.answer(kRecord, ScriptedAnswer::json(rowsAnswer(2, "记")));
    service.answer(kReport, ScriptedAnswer::json(rowsAnswer(3, "报"))); // with VoucherNo
    open();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 2; }));
    // Kept to show below that a mode switch puts up a new panel and does not reuse this one.
    QFrame *firstPanel = c->tableView1;

    TerminalHarness::tap(c->State_Btn);
    // bhistory and Bhistory are two members that differ only in case: this one is 0 in report mode
    // and 1 in record mode, the other is 1 while the period buttons are shown.
    EXPECT_EQ(c->bhistory, 0);
    EXPECT_EQ(imageOf(c->History_image), "hs2");
    EXPECT_EQ(imageOf(c->State_image), "bao2");
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(loadingShown());
    EXPECT_NE(c->tableView1, firstPanel);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 3; }));
    EXPECT_EQ(service.requestsTo(kReport)[0].query, "device_id=001A2B3D4E5F&password=1234&days=1");
    // The report answer does carry voucher numbers, but report mode does not read them, so the
    // list stays empty and the cells show an empty text.
    EXPECT_TRUE(c->NArray.isEmpty());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell(r, TableCell::VoucherNoRole), "") << r;
    EXPECT_EQ(cell(2, TableCell::TitleRole), "报2");

    // The mode already in force fetches again.
    TerminalHarness::tap(c->State_Btn);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(loadingShown());
    ASSERT_TRUE(service.waitForRequests(kReport, 2));
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 3; }));

    TerminalHarness::tap(c->Btn_quit);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c->Record_btn->isVisible(); }));
    TerminalHarness::tap(c->Record_btn);
    EXPECT_EQ(imageOf(c->History_image), "hs2");
    EXPECT_EQ(imageOf(c->State_image), "bao2");
    EXPECT_EQ(rows(), 0);
    // The counts run over the whole test: one report fetch for each tap on State_Btn and one for
    // the reopening. The single record request is from the first opening, so reopening did not
    // fall back to record mode.
    ASSERT_TRUE(service.waitForRequests(kReport, 3));
    EXPECT_EQ(service.requestsTo(kRecord).size(), 1u);
}

TEST_F(RecordsScreen, ChooseTimeTogglesThePeriodButtons) {
    service.answer(kRecord, ScriptedAnswer::json(rowsAnswer(1)));
    open();
    TerminalHarness::tap(c->Yan_Btn);
    // Two rows of two buttons, with a pixel between the columns. The lower row ends at 380 + 40 =
    // 420, just above the bottom bar.
    const std::tuple<QPushButton *, QRect, const char *> block[] = {
        {c->History_MonthBtn, {60, 340, 80, 40}, "一个月"},
        {c->History_YearsBtn, {141, 340, 80, 40}, "一年"},
        {c->History_TodayBtn, {60, 380, 80, 40}, "当天"},
        {c->History_WeekBtn, {141, 380, 80, 40}, "一周"}};
    for (const auto &[b, frame, title] : block) {
        ASSERT_NE(b, nullptr) << title;
        EXPECT_TRUE(b->isVisible()) << title;
        EXPECT_EQ(b->geometry(), frame) << title;
        EXPECT_EQ(b->text(), title);
        EXPECT_TRUE(inFront(b, c->btn_image) && inFront(b, c->tableView3)) << title;
    }
    EXPECT_EQ(c->Bhistory, 1);

    TerminalHarness::tap(c->Yan_Btn);
    for (const auto &[b, frame, title] : block)
        EXPECT_FALSE(b->isVisible()) << title;
    EXPECT_EQ(c->Bhistory, 0);

    // The buttons are hidden at this point, so the helper's first tap shows them and the choice
    // itself must hide them again.
    choosePeriod(&login_ViewController::History_YearsBtn);
    EXPECT_FALSE(c->History_YearsBtn->isVisible() || c->History_TodayBtn->isVisible());
    EXPECT_EQ(c->Bhistory, 0);
    ASSERT_TRUE(service.waitForRequests(kRecord, 2));
    // The opening's one-day fetch and the year's run side by side, and arrive in either order.
    const auto sent = service.requestsTo(kRecord);
    EXPECT_EQ((std::multiset<std::string>{daysOf(sent[0]), daysOf(sent[1])}),
              (std::multiset<std::string>{"1", "365"}));

    TerminalHarness::tap(c->Yan_Btn);
    EXPECT_TRUE(c->History_WeekBtn->isVisible());
    EXPECT_EQ(c->Bhistory, 1);
    // A mode switch hides them.
    TerminalHarness::tap(c->History_Btn);
    EXPECT_FALSE(c->History_WeekBtn->isVisible() || c->History_MonthBtn->isVisible());
    EXPECT_EQ(c->Bhistory, 0);

    // Each period in report mode asks the report for its days.
    TerminalHarness::tap(c->State_Btn);
    choosePeriod(&login_ViewController::History_WeekBtn);
    choosePeriod(&login_ViewController::History_MonthBtn);
    choosePeriod(&login_ViewController::History_TodayBtn);
    // Four fetches: one from the switch to report mode and one for each period chosen. Both the
    // switch and "today" ask for one day, so "1" appears twice below.
    ASSERT_TRUE(service.waitForRequests(kReport, 4));
    std::multiset<std::string> days;
    for (const auto &r : service.requestsTo(kReport))
        days.insert(daysOf(r));
    EXPECT_EQ(days, (std::multiset<std::string>{"1", "1", "7", "31"}));
}

TEST_F(RecordsScreen, PeriodKeepsOldRowsWithoutPanelUntilItsAnswer) {
    answerByDays(kRecord, {{"1", ScriptedAnswer::json(rowsAnswer(3))},
                           {"7", ScriptedAnswer::json(rowsAnswer(1, "周"))}});
    open();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 3; }));
    QFrame *panel = c->tableView1;
    ASSERT_FALSE(loadingShown());

    // Held only now, after the opening's three rows have arrived, so that the time between
    // choosing a week and its answer can be looked at.
    service.holdAnswers();
    choosePeriod(&login_ViewController::History_WeekBtn);
    ASSERT_TRUE(service.waitForRequests(kRecord, 2));
    // Gives the screen time to handle events, so that rows cleared too early or a panel put up by
    // mistake would show.
    QTest::qWait(50);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(cell(2, TableCell::TitleRole), "券2");
    EXPECT_EQ(c->tableView1, panel);
    EXPECT_FALSE(loadingShown());

    service.release();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 1; }));
    EXPECT_EQ(cell(0, TableCell::TitleRole), "周0");
    ASSERT_TRUE(t->waitForWorkers());
    EXPECT_EQ(rows(), 1);
    // The lists are replaced, not added to: with the three old rows kept they would hold four.
    EXPECT_EQ(c->TimeArray.size(), 1);
    EXPECT_EQ(c->NArray.size(), 1);
}

TEST_F(RecordsScreen, NoRecordsOnResultZeroAndOnEmptyList) {
    // A result of 0 means no records as a number or a text, even with a row in the list. With a
    // result of 1 the list decides: empty, missing or an object instead of a list all end the same
    // way.
    for (const char *body : {R"({"result":0})", R"({"result":"0","data":[{"Title":"A"}]})",
                             R"({"result":1,"data":[]})", R"({"result":"1"})",
                             R"({"result":1,"data":{"Title":"A"}})"}) {
        SCOPED_TRACE(body);
        // The one-day fetch of the opening, then a week over shown rows.
        answerByDays(kRecord, {{"1", ScriptedAnswer::json(body)},
                               {"7", ScriptedAnswer::json(body)},
                               {"31", ScriptedAnswer::json(rowsAnswer(2))}});
        open();
        ASSERT_TRUE(t->waitForAlert("没有相关记录"));
        EXPECT_EQ(TerminalHarness::title(t->lastAlert()), "提示");
        EXPECT_EQ(t->lastAlert()->buttons().size(), 1);
        EXPECT_EQ(t->lastAlert()->buttons()[0]->text(), "确定");
        EXPECT_FALSE(loadingShown());
        EXPECT_EQ(rows(), 0);
        t->dismissAlerts();

        // The month fills the table with two rows first, so the week's empty answer has something
        // to clear.
        choosePeriod(&login_ViewController::History_MonthBtn);
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 2; }));
        choosePeriod(&login_ViewController::History_WeekBtn);
        ASSERT_TRUE(t->waitForAlert("没有相关记录"));
        EXPECT_EQ(rows(), 0);
        EXPECT_TRUE(c->TimeArray.isEmpty() && c->NArray.isEmpty() && c->TitleArray.isEmpty() &&
                    c->NumArray.isEmpty());
    }
}

TEST_F(RecordsScreen, UnansweredOneDayHidesPanelLongerPeriodKeepsRowsAndTellsOfNoAnswer) {
    // A fetch that gets no answer is a failure, not a valid empty result: the rows stay and
    // the clerk is told; a decoded answer without rows is still "no records".
    struct Case {
        const char *what;
        ScriptedAnswer answer;
        bool answered;
    };
    // The last two cases are decoded answers, though of no use to the screen; the first three
    // count as no answer at all.
    const Case cases[] = {
        {"empty body", {200, "", 0, "application/json"}, false},
        {"error page", {500, "<html>Internal error</html>", 0, "text/html"}, false},
        {"no answer in time", ScriptedAnswer::json(rowsAnswer(1), 900), false},
        {"a list at the top", ScriptedAnswer::json(R"([{"result":1}])"), true},
        {"result neither 0 nor 1", ScriptedAnswer::json(R"({"result":"01","data":[]})"), true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        answerByDays(
            kRecord,
            {{"1", k.answer}, {"7", k.answer}, {"31", ScriptedAnswer::json(rowsAnswer(2, "月"))}});
        HarnessOptions options;
        // Shorter than the 900 ms delay of the "no answer in time" case, so that fetch gives up
        // before its rows arrive.
        options.timeoutMs = 400;
        open(options);
        ASSERT_TRUE(service.waitForRequests(kRecord, 1));
        ASSERT_TRUE(t->waitForWorkers());
        // The one-day fetch never strands its loading panel; without an answer it tells so.
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return !loadingShown(); }));
        if (k.answered) {
            // For the one-day fetch, a decoded answer whose result is neither 0 nor 1 is passed
            // over in silence. The longer period below reports "no records" for the same answer.
            EXPECT_TRUE(t->alerts().isEmpty());
        } else {
            ASSERT_TRUE(t->waitForAlert("网络连接失败，请稍后再试"));
            t->dismissAlerts();
        }

        choosePeriod(&login_ViewController::History_MonthBtn);
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 2; }));
        choosePeriod(&login_ViewController::History_WeekBtn);
        ASSERT_TRUE(t->waitForWorkers());
        if (k.answered) {
            ASSERT_TRUE(t->waitForAlert("没有相关记录"));
            // "01" is compared as text and so is not "0". The week goes on to the list, finds no
            // rows and empties the table.
            EXPECT_EQ(rows(), 0);
        } else {
            ASSERT_TRUE(t->waitForAlert("网络连接失败，请稍后再试"));
            QMessageBox *alert = t->lastAlert();
            EXPECT_EQ(TerminalHarness::title(alert), "提示");
            ASSERT_EQ(alert->buttons().size(), 1);
            EXPECT_EQ(alert->buttons().front()->text(), "确定");
            // The month's two rows are still there: a failed fetch changes neither the table nor
            // the lists behind it.
            EXPECT_EQ(rows(), 2);
            EXPECT_EQ(c->TitleArray.size(), 2);
        }
    }
}

TEST_F(RecordsScreen, LongerPeriodsShowRowsWhateverTheResult) {
    // Only "0" stops a week, a month or a year; the one-day fetch needs "1".
    const std::string body = R"({"result":"ok","data":[{"Title":"A"}]})";
    answerByDays(kRecord, {{"1", ScriptedAnswer::json(body)}, {"31", ScriptedAnswer::json(body)}});
    open();
    ASSERT_TRUE(t->waitForWorkers());
    // The result "ok" is not "1", so the one-day fetch shows no rows although the answer has one.
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(loadingShown()); // the one-day fetch hides it whatever the answer
    choosePeriod(&login_ViewController::History_MonthBtn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 1; }));
    EXPECT_EQ(cell(0, TableCell::TitleRole), "A");
    EXPECT_EQ(cell(0, TableCell::VoucherNoRole), "(null)");
}

TEST_F(RecordsScreen, AnswersApplyInArrivalOrderAndInTheModeOfTheMoment) {
    // The record answer is slow: it arrives after the report answer of a later switch.
    service.answer(kRecord, ScriptedAnswer::json(rowsAnswer(2, "记"), 500));
    service.answer(kReport, ScriptedAnswer::json(rowsAnswer(4, "报", false)));
    open();
    ASSERT_TRUE(service.waitForRequests(kRecord, 1));
    TerminalHarness::tap(c->State_Btn);
    // The report's four rows come first and are then replaced by the two rows of the slower record
    // answer; an answer overtaken by a later fetch is not dropped.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 4; }));
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 2; }));
    EXPECT_EQ(cell(0, TableCell::TitleRole), "记0");
    // The late rows are read in the mode now in force, the report, so their voucher numbers are
    // not taken although the answer holds them.
    EXPECT_TRUE(c->NArray.isEmpty());
    EXPECT_EQ(cell(0, TableCell::VoucherNoRole), "");
    EXPECT_EQ(c->bhistory, 0);
    EXPECT_EQ(imageOf(c->State_image), "bao2");

    // And the other way round: a report answer read in record mode gives (null) numbers.
    TerminalHarness::tap(c->History_Btn);
    // Hands the answer over directly, without the service. No events are processed before the
    // checks, so the slow record fetch started by the tap cannot replace these rows first.
    c->histry(service::Json::parse(rowsAnswer(2, "报", false)));
    EXPECT_EQ(c->NArray, (QStringList{"(null)", "(null)"}));
    EXPECT_EQ(cell(1, TableCell::VoucherNoRole), "(null)");
}

TEST_F(RecordsScreen, LeavingHidesTheScreenAndLateRowsFillTheHiddenTable) {
    service.answer(kRecord, ScriptedAnswer::json(rowsAnswer(2)));
    open({}, true);
    // Makes the four period buttons, so that leaving has them to hide and the list below holds no
    // null pointers.
    TerminalHarness::tap(c->Yan_Btn);
    TerminalHarness::tap(c->Btn_quit);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c->Record_btn->isVisible(); }));
    for (QWidget *w : std::initializer_list<QWidget *>{
             c->History_Btn, c->State_Btn, c->History_image, c->State_image, c->Lable_time,
             c->Lable_num, c->Lable_title, c->Lable_ON, c->tableView3, c->tableView2, c->Yan_Btn,
             c->Shao_image, c->Btn_quit, c->btn_image, c->History_TodayBtn, c->History_WeekBtn,
             c->History_MonthBtn, c->History_YearsBtn})
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    EXPECT_FALSE(loadingShown());

    service.release();
    // The answer arrives after the clerk has left; it still fills the table but must not bring the
    // screen back.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 2; }));
    EXPECT_FALSE(c->tableView3->isVisible());
    EXPECT_EQ(c->bhistory, 1);

    TerminalHarness::tap(c->Record_btn);
    // The late rows are not shown on reopening: the table is emptied and a new fetch begins.
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(loadingShown());
}

TEST_F(RecordsScreen, RowsScrollUnderFixedHeadingsAndThePanelScrollsWithThem) {
    // Only the week is answered; the opening's one-day fetch gets the 404.
    answerByDays(kRecord, {{"7", ScriptedAnswer::json(rowsAnswer(20))}});
    open();
    choosePeriod(&login_ViewController::History_WeekBtn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 20; }));
    // The one-day fetch must be over before the panel is shown by hand, since its end hides the
    // panel. Its failure message is dismissed next.
    ASSERT_TRUE(t->waitForWorkers());
    t->dismissAlerts();
    c->showload(); // a loading panel over the rows, as a mode switch shows it
    ASSERT_TRUE(loadingShown());
    QApplication::processEvents();

    QWidget *fixed[] = {c->History_Btn, c->State_Btn, c->Lable_time, c->Lable_ON,
                        c->tableView3,  c->Yan_Btn,   c->Btn_quit};
    std::vector<QRect> before;
    for (QWidget *w : fixed)
        before.push_back(w->geometry());

    QScrollBar *bar = c->tableView3->verticalScrollBar();
    // The bar counts pixels, not rows: 600 pixels of rows in a view of 350 leave 250 to scroll.
    EXPECT_EQ(bar->maximum(), 20 * 30 - 350);
    bar->setValue(95);
    QApplication::processEvents();
    // 95 = 3 * 30 + 5, so row 3 lies at the top edge with five pixels cut off, and row 4 starts at
    // 120 - 95 = 25.
    EXPECT_EQ(c->tableView3->indexAt(QPoint(10, 0)).row(), 3);
    EXPECT_EQ(c->tableView3->visualRect(c->tableView3->model()->index(4, 0)).top(), 4 * 30 - 95);
    // The panel moves up with the rows, from 100 to 5.
    EXPECT_EQ(c->tableView1->geometry(), QRect(70, 100 - 95, 180, 50));
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(fixed[i]->geometry(), before[i]) << i;

    // A mode switch empties the table; the new panel sits at the top of the content again.
    TerminalHarness::tap(c->State_Btn);
    EXPECT_EQ(c->tableView1->geometry(), QRect(70, 100, 180, 50));
}

TEST_F(RecordsScreen, EveryElementOfALongOddListIsOneRow) {
    // Tens of thousands of rows, elements of every JSON type, kilobyte texts with line breaks.
    const std::string longText(20000, 'x');
    // Six odd elements lead the list: an object with the long title, a number, a null, a text, a
    // list, and an object with a nested object as its time. With the 30000 plain rows added below
    // that makes 30006.
    std::string data = R"({"Title":")" + longText + R"(\nsecond line"},7,null,"row",[1],)" +
                       R"({"ConsumedTime":{"a":1},"ConsumedNumber":1e3,"Title":"A\r\nB"})";
    for (int i = 0; i < 30000; ++i)
        data += R"(,{"ConsumedTime":"05-01 12:00","VoucherNo":)" + std::to_string(i) + "}";
    answerByDays(kRecord, {{"365", ScriptedAnswer::json(R"({"result":1,"data":[)" + data + "]}")}});
    open();
    choosePeriod(&login_ViewController::History_YearsBtn);
    // A longer limit than usual, for decoding and showing this many rows.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return rows() == 30006; }, 10000));
    EXPECT_EQ(c->NArray.size(), 30006);
    // The title goes on past its 20000 letters with a line break and the 11 characters of "second
    // line", which makes 12 more.
    EXPECT_EQ(cell(0, TableCell::TitleRole).size(), 20000 + 12);
    EXPECT_EQ(cell(1, TableCell::TitleRole), "(null)");
    EXPECT_EQ(cell(2, TableCell::TimeRole), "(null)");
    // 1e3 is written out as a whole number, and the nested object below as compact JSON text.
    EXPECT_EQ(cell(5, TableCell::NumberRole), "1000");
    EXPECT_EQ(cell(5, TableCell::TimeRole), "{\"a\":1}");
    // Six elements come before the counted ones, so row 30005 holds number 29999.
    EXPECT_EQ(cell(30005, TableCell::VoucherNoRole), "29999");
    EXPECT_EQ(cell(30005, TableCell::TitleRole), "(null)");

    // Drawing the long rows at the top and at the bottom.
    QImage image(c->tableView3->size(), QImage::Format_RGB32);
    c->tableView3->render(&image);
    // The view is 350 pixels high, so y = 349 below is its last line, and the last row must reach
    // it.
    c->tableView3->scrollToBottom();
    c->tableView3->render(&image);
    EXPECT_EQ(c->tableView3->indexAt(QPoint(10, 349)).row(), 30005);
}

TEST_F(RecordsScreen, RowsDrawnCellByCellLookAsTheRowDrawnInOnePiece) {
    // Texts whose ink reaches past their labels' frames into the next column (the "V" that
    // starts a voucher number reaches a point into the time column).
    std::string rows;
    for (int i = 0; i < 3; ++i) {
        const std::string k = std::to_string(i);
        rows += (i ? "," : "") + std::string(R"({"ConsumedTime":"2026-12-1)") + k + " 10:2" + k +
                R"(","VoucherNo":"V8888888888)" + k + R"(","Title":"午餐券午餐券jjjjWW)" + k +
                R"(","ConsumedNumber":)" + std::to_string(i * 1111) + "}";
    }
    service.answer(kRecord, ScriptedAnswer::json(R"({"result":1,"data":[)" + rows + "]}"));
    open();
    // The local text named rows hides the fixture's method, hence the "this".
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return this->rows() == 3; }));
    // The loading panel lies in the same viewport, so the fetch must be finished and its events
    // handled before the picture is taken.
    ASSERT_TRUE(t->waitForWorkers());
    QCoreApplication::processEvents();

    QTableView *table = c->tableView3;
    // Both pictures use the same pixel format, so that comparing them compares colours alone.
    const QImage shown = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage whole(shown.size(), QImage::Format_RGB32);
    // Starts from the table's own background colour, as the delegate need not paint every pixel of
    // a row.
    whole.fill(table->viewport()->palette().color(QPalette::Base));
    {
        QPainter painter(&whole);
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        for (int r = 0; r < 3; ++r) {
            // The delegate gets the full width of the row in one call and the painter has no clip
            // set, so text can run past its column. The table must show the same ink.
            option.rect = QRect(0, table->rowViewportPosition(r), 320, TableCell::kRowHeight);
            table->itemDelegate()->paint(&painter, option, table->model()->index(r, 0));
        }
    }
    // Only the three rows are compared; the empty part of the view below them is left out.
    const QRect drawnRows(0, 0, 320, 3 * TableCell::kRowHeight);
    EXPECT_EQ(shown.copy(drawnRows), whole.copy(drawnRows));
}

} // namespace
