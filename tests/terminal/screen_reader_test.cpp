// A redemption with the keyboard alone, as a screen-reader user makes it, through Qt's
// accessibility interfaces: where the focus goes after each action, what is announced, what
// every control's actions do, the records read row by row, and the tree each screen reads as.

#include "tests/support/terminal_harness.h"

#include "controls/UICheckBox.h"
#include "terminal/records_table_model.h"
#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// These tests run a real terminal against a scripted service and check it by its focus, its
// accessible names and the requests it sends. A test sets the answers first, starts the terminal,
// brings it to a screen by taps or keys, and then reads Qt's accessibility tree. Keys go to
// whatever has the focus, so in the keyboard tests one step depends on where the step before left
// the focus. Tests that look at a busy state hold the service's answers and release them
// afterwards. The login_ViewController reuses its members across screens, so the same pointer can
// stand for different controls as a test moves on.
const char *kInfo = "/client/getVoucherInfo";
const char *kConsume = "/client/setVoucherConsume";
const char *kRecord = "/client/getConsumeRecord";
const char *kReport = "/client/getConsumeReport";

// The interface belongs to Qt's accessibility cache, so callers must not delete it.
QAccessibleInterface *accessible(QObject *o) {
    return QAccessible::queryAccessibleInterface(o);
}

// Null when no widget of the application has the focus; describe() and press() both allow for
// that.
QWidget *focused() {
    return QApplication::focusWidget();
}

// Used for failure messages: the class name and then the accessible name in quotes, so that a
// wrong focus can be recognised from the test log alone.
QString describe(QWidget *w) {
    if (!w)
        return "nothing";
    QAccessibleInterface *a = accessible(w);
    return QString("%1 \"%2\"")
        .arg(w->metaObject()->className(), a ? a->text(QAccessible::Name) : QString());
}

// A key as the clerk presses it: to whatever has the focus.
void press(TerminalHarness &t, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    // The focus is read at the moment of the press, which lets a chain of presses follow the focus
    // from control to control. With no focus the key goes to the window around the view, because
    // keyClick needs a widget to send to.
    QWidget *to = focused();
    QTest::keyClick(to ? to : t.c->view->window(), key, modifiers);
}

// The events a screen reader is told of.
struct Heard {
    std::vector<std::pair<QAccessible::Event, QObject *>> events;
    static Heard *current;
    static void record(QAccessibleEvent *event) {
        if (current)
            current->events.push_back({event->type(), event->object()});
    }
    Heard() {
        current = this;
        QAccessible::setActive(true); // as with a screen reader running
        QAccessible::installUpdateHandler(&Heard::record);
    }
    ~Heard() {
        QAccessible::installUpdateHandler(nullptr);
        current = nullptr;
    }
    bool saw(QAccessible::Event type, QObject *object) const {
        for (const auto &e : events)
            if (e.first == type && e.second == object)
                return true;
        return false;
    }
};
Heard *Heard::current = nullptr;

// Finds a visible button of an open reader by its text. A reader in state Done is passed over even
// while it is still a child of the view, so its buttons are not matched. Returns null when there
// is no such button.
QPushButton *readerButton(TerminalHarness &t, const QString &text) {
    for (CameraReader *reader : t.c->view->findChildren<CameraReader *>())
        if (reader->state() != CameraReader::State::Done)
            for (QPushButton *b : reader->findChildren<QPushButton *>())
                if (b->isVisible() && b->text() == text)
                    return b;
    return nullptr;
}

// Three things must hold together: the latest alert has this message, the focus lies inside that
// alert, and what is focused is a button. Only then does a following Return press the alert's
// button. The null checks come first, as isAncestorOf() needs a widget.
bool alertHasFocus(TerminalHarness &t, const QString &message) {
    QMessageBox *alert = t.lastAlert();
    return alert && TerminalHarness::message(alert) == message && focused() &&
           alert->isAncestorOf(focused()) && qobject_cast<QPushButton *>(focused());
}

// Scripts the whole way from start-up to a finished redemption: a voucher with 3 uses left and a
// default count of 1, one row of records, and a text for the consumption. It returns the service
// it was given, so the call can stand inside the harness's constructor arguments. A test may
// answer a path again later, as the focus test does for an unknown voucher.
ScriptedService &redeemable(ScriptedService &service) {
    service.answerStartupAndLogin();
    service.answer(kInfo,
                   ScriptedAnswer::json(R"({"result":1,"data":{"Title":"午餐","Remaining":3,)"
                                        R"("Remark":"A","DefaultConsumedNumber":1}})"));
    const std::string oneRow = R"({"result":1,"data":[{"ConsumedTime":"2026-12-19 10:00:00",)"
                               R"("VoucherNo":"V1","Title":"午餐","ConsumedNumber":1}]})";
    // Records and report get the same single row, since the tests using this service look at
    // focus, names and request counts rather than at what tells the two lists apart.
    service.answer(kRecord, ScriptedAnswer::json(oneRow));
    service.answer(kReport, ScriptedAnswer::json(oneRow));
    service.answer(kConsume,
                   ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":"已消费 1 次"}})"));
    return service;
}

// Runs one long session as a table of steps. A step acts, waits for the expected focus, and then
// checks the view's name if the screen changed. The steps cannot be reordered or run alone,
// because each starts on the screen and focus left by the one before it.
TEST(ScreenReader, TheFocusGoesToTheNaturalNextControlAfterEachAction) {
    ScriptedService service;
    TerminalHarness t(redeemable(service));
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    login_ViewController &c = *t.c;
    struct Step {
        const char *action;
        std::function<void()> act;
        std::function<bool()> focusIsRight; // waited for
        QString screenName;                 // the root view's name after it, if it changes
    };
    // Takes a pointer to member, not a widget, because the table is built while only the login
    // form exists. The member is read again at each poll, so a control that is created later, such
    // as Yan_btn on the menu, is found, and login_btn means 登入 before the login and 提交 after it.
    auto on = [&c](auto member) {
        return [&c, member] {
            QWidget *w = c.*member;
            return w && focused() == w;
        };
    };
    using L = login_ViewController;
    // The first step has an empty action: it only checks where the opened login form put the
    // focus. An empty screenName skips the check of the name.
    const std::vector<Step> steps = {
        {"the login form opens", [] {}, on(&L::PassWord_Text), "登入"},
        {"Return in the password field",
         [&] {
             // Return in the field only moves the focus on to 登入; the next step's Return is the
             // one that logs in.
             QTest::keyClicks(c.PassWord_Text, "1234");
             press(t, Qt::Key_Return);
         },
         on(&L::login_btn), ""},
        {"Return on 登入", [&] { press(t, Qt::Key_Return); }, on(&L::Yan_btn), "主菜单"},
        {"Space on 凭证验证: the reader opens", [&] { press(t, Qt::Key_Space); },
         [&] {
             // The test for null matters: with no button focused and no reader open, both sides of
             // the comparison would be null and the step would pass.
             auto *b = qobject_cast<QPushButton *>(focused());
             return b && b == readerButton(t, "取消");
         },
         "凭证验证"},
        {"Escape in the reader", [&] { press(t, Qt::Key_Escape); }, on(&L::ID_Text), ""},
        {"Return in the voucher field",
         [&] {
             QTest::keyClicks(c.ID_Text, "V1");
             press(t, Qt::Key_Return);
         },
         on(&L::Yan_Btn), ""},
        {"Return on 验证: the lookup runs",
         [&] {
             // Answers are held before the key is pressed, or the lookup could finish before the
             // busy text is seen with the focus. The next step releases them.
             service.holdAnswers();
             press(t, Qt::Key_Return);
         },
         // The busy text holds the focus, so it is spoken.
         [&] { return c.Lable_load && focused() == c.Lable_load; }, ""},
        {"the voucher is found", [&] { service.release(); }, on(&L::login_btn), "凭证消费"},
        {"Return on 提交", [&] { press(t, Qt::Key_Return); },
         [&] { return alertHasFocus(t, "已消费 1 次"); }, ""},
        {"Return on the alert's 确定", [&] { press(t, Qt::Key_Return); }, on(&L::login_btn), ""},
        {"Return on the dialog's 返回",
         [&] {
             // After the alert the focus is back on 提交, so 返回 is given the focus by hand, with the
             // reason a Tab would give. The later steps that start away from the focused control
             // do the same.
             c.quit_btn_tijiao->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
         },
         on(&L::ID_Text), "凭证验证"},
        {"Return on 返回",
         [&] {
             c.Btn_quit->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
         },
         on(&L::Yan_btn), "主菜单"},
        {"Return on 交易记录",
         [&] {
             c.Record_btn->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
         },
         on(&L::History_Btn), "交易记录"},
        {"Return on 选择时间",
         [&] {
             // On the records screen Yan_Btn is 选择时间, while on the voucher screen it was 验证. The
             // expected focus is the first of the periods it opens.
             c.Yan_Btn->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
         },
         on(&L::History_MonthBtn), ""},
        {"Return on 一周",
         [&] {
             // Picking a period closes the choice, so the focus has to return to the button that
             // opened it.
             c.History_WeekBtn->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
         },
         on(&L::Yan_Btn), ""},
        {"Return on 报表记录",
         [&] {
             // Switching the mode stays on the same screen, so the focus is expected to remain on
             // the button just pressed.
             c.State_Btn->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
         },
         on(&L::State_Btn), ""},
        {"Return on 返回 to the menu, and on 凭证查询",
         [&] {
             // Lets the loading started by the step before come to its end before the screen is
             // left. A failed ASSERT in this lambda returns from the lambda only, and the focus
             // check after it still runs.
             ASSERT_TRUE(t.waitForWorkers());
             c.Btn_quit->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
             c.Select_btn->setFocus(Qt::TabFocusReason);
             press(t, Qt::Key_Return);
             // 凭证查询 opens the reader as 凭证验证 does; Escape closes it and leaves the focus in the
             // voucher field.
             press(t, Qt::Key_Escape);
             // Replaces the successful lookup answer before the number is sent, so X9 is an
             // unknown voucher.
             service.answer(kInfo, ScriptedAnswer::json(R"({"result":0})"));
             QTest::keyClicks(c.ID_Text, "X9");
             // Two presses are needed: the first moves from the field to the button, the second
             // starts the lookup.
             press(t, Qt::Key_Return);
             press(t, Qt::Key_Return);
         },
         [&] { return alertHasFocus(t, "没有此凭证号"); }, "凭证查询"},
        {"Return on the alert's 确定", [&] { press(t, Qt::Key_Return); }, on(&L::Yan_Btn), ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.action);
        s.act();
        // Focus may move only after an answer has come or a slide has ended, so it is polled.
        // EXPECT lets the remaining steps run and report as well after one has failed.
        EXPECT_TRUE(TerminalHarness::waitFor(s.focusIsRight))
            << "the focus is on " << describe(focused()).toStdString();
        // The screen's new name, which Qt tells a screen reader of as a name change.
        if (!s.screenName.isEmpty()) {
            EXPECT_EQ(accessible(c.view)->text(QAccessible::Name), s.screenName);
        }
    }
}

// Goes through the four requests of a redemption on one terminal. Each case starts on the screen
// the previous one ended on, so their order is fixed.
TEST(ScreenReader, BusyPanelsAreNamedAnnouncedAndSpoken) {
    ScriptedService service;
    TerminalHarness t(redeemable(service));
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    login_ViewController &c = *t.c;
    struct Case {
        const char *action;
        std::function<void()> act;
        QString text;
    };
    const Case cases[] = {
        {"登入", [&] { TerminalHarness::tap(c.login_btn); }, "登入中，请稍等......."},
        {"验证",
         [&] {
             // The reader opens over the voucher screen and must be cancelled before a number is
             // entered and 验证 is tapped.
             TerminalHarness::tap(c.Yan_btn);
             TerminalHarness::tap(readerButton(t, "取消"));
             c.ID_Text->setText("V1");
             TerminalHarness::tap(c.Yan_Btn);
         },
         "验证中，请稍后...."},
        {"提交", [&] { TerminalHarness::tap(c.login_btn); }, "提交中，请稍后...."},
        {"交易记录",
         [&] {
             // The consumption of the case before has ended in an alert over the dialog. It is
             // closed first, then the dialog, then the voucher screen, which leads back to the
             // menu where Record_btn is.
             t.dismissAlerts();
             TerminalHarness::tap(c.quit_btn_tijiao);
             TerminalHarness::tap(c.Btn_quit);
             TerminalHarness::tap(c.Record_btn);
         },
         "数据加载中，请稍后...."},
    };
    // Needed for the first case: with an empty password the terminal refuses locally and shows no
    // busy panel.
    c.PassWord_Text->setText("1234");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.action);
        // The request stays open until release(), so the panel is certain to be still up for the
        // checks. They follow the action without any waiting, which also requires the panel to
        // appear within the tap itself.
        service.holdAnswers();
        k.act();
        QFrame *panel = c.tableView1;
        ASSERT_TRUE(panel && panel->isVisible());
        // Panel and label are checked separately: the text must be the name of the panel, and also
        // the name of the label that holds the focus.
        EXPECT_EQ(accessible(panel)->text(QAccessible::Name), k.text);
        EXPECT_EQ(focused(), c.Lable_load);
        EXPECT_EQ(accessible(focused())->text(QAccessible::Name), k.text);
        service.release();
        ASSERT_TRUE(t.waitForWorkers());
        // Once the work is over the focus may not stay on the label, which is about to be hidden
        // with its panel.
        EXPECT_TRUE(TerminalHarness::waitFor([&] { return focused() != c.Lable_load; }));
    }
}

// What a tap does and what each accessible action does, compared on twin terminals.
struct Outcome {
    // Kept as an ordered list, so two screens with the same controls in another order count as
    // different.
    QStringList shown; // the names of the controls on screen, in reading order
    // One count for each path, in the order kInfo, kConsume, kRecord, kReport; 0 0 1 0 means a
    // single request for the records. An action that fires twice shows up here even when the
    // screen looks the same.
    std::vector<size_t> requests;
    QStringList checked;
    QString alert;
    bool operator==(const Outcome &o) const {
        return shown == o.shown && requests == o.requests && checked == o.checked &&
               alert == o.alert;
    }
};

// Takes the picture of a terminal after it has settled: first the requests finish, then the slide
// ends, and only then are names, ticks, counts and the alert read. Read earlier, a tap and an
// action could differ by timing alone.
Outcome outcomeOf(TerminalHarness &t, const ScriptedService &service) {
    // EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(t.waitForWorkers());
    QTest::qWait(350); // the reader's slide in or out
    Outcome o;
    QAccessibleInterface *root = accessible(t.c->view);
    // Only direct children of the view are listed, in child order. Hidden ones are left out of
    // both lists, since controls of other screens can stay in the tree.
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (child->state().invisible)
            continue;
        o.shown << child->text(QAccessible::Name);
        if (child->state().checked)
            o.checked << child->text(QAccessible::Name);
    }
    for (const char *path : {kInfo, kConsume, kRecord, kReport})
        o.requests.push_back(service.requestsTo(path).size());
    o.alert = TerminalHarness::message(t.lastAlert());
    return o;
}

// googletest prints both outcomes through this operator when they differ. It has to stay in the
// namespace of Outcome to be found there.
std::ostream &operator<<(std::ostream &out, const Outcome &o) {
    out << "shown: " << o.shown.join(" | ").toStdString()
        << "; checked: " << o.checked.join(",").toStdString() << "; requests:";
    for (size_t n : o.requests)
        out << ' ' << n;
    return out << "; alert: " << o.alert.toStdString();
}

// The outcome of a tap on one terminal is the measure for every action the control offers. Each
// action gets a fresh terminal led to the same screen, because acting changes the screen and the
// request counts.
TEST(ScreenReader, EveryActionOfEveryControlDoesWhatATapDoes) {
    using Control = std::function<QWidget *(login_ViewController &)>;
    // Both members are functions because every terminal has its own widgets, and the control may
    // not exist until reach has run.
    struct Case {
        const char *control;
        std::function<void(TerminalHarness &)> reach; // to the screen that shows it
        Control widget;
    };
    auto toRecords = [](TerminalHarness &t) {
        ASSERT_TRUE(t.login());
        TerminalHarness::tap(t.c->Record_btn);
        ASSERT_TRUE(t.waitForWorkers());
    };
    // The number is set directly and nothing is confirmed, so 验证 has not run yet when the case
    // acts on the screen.
    auto toVerification = [](TerminalHarness &t) {
        ASSERT_TRUE(t.login());
        TerminalHarness::tap(t.c->Yan_btn);
        TerminalHarness::tap(readerButton(t, "取消"));
        t.c->ID_Text->setText("V1");
    };
    // Builds on the helper before it, as toPeriods does on toRecords: login, voucher screen,
    // lookup, dialog. The helper is captured by copy.
    auto toDialog = [toVerification](TerminalHarness &t) {
        toVerification(t);
        TerminalHarness::tap(t.c->Yan_Btn);
        ASSERT_TRUE(t.waitForWorkers());
    };
    auto toPeriods = [toRecords](TerminalHarness &t) {
        toRecords(t);
        TerminalHarness::tap(t.c->Yan_Btn);
    };
    auto login = [](TerminalHarness &t) { ASSERT_TRUE(t.login()); };
    auto loginForm = [](TerminalHarness &t) {
        ASSERT_TRUE(t.waitForLoginForm());
        t.c->PassWord_Text->setText("1234");
    };
    using L = login_ViewController;
    // Turns a button member into a function that reads it on a given terminal at the time of the
    // call. 登入 and 提交 both use login_btn and are told apart by their reach alone. The helper takes
    // button members only, so the check box has a lambda of its own.
    auto field = [](QPushButton *L::*m) { return [m](L &c) -> QWidget * { return c.*m; }; };
    const Case cases[] = {
        {"登入", loginForm, field(&L::login_btn)},
        {"记住密码", loginForm, [](L &c) -> QWidget * { return c.checkBoxButton; }},
        {"凭证验证", login, field(&L::Yan_btn)},
        {"凭证查询", login, field(&L::Select_btn)},
        {"交易记录", login, field(&L::Record_btn)},
        {"扫扫二维码", toVerification, field(&L::Scan_Btn)},
        {"验证", toVerification, field(&L::Yan_Btn)},
        {"返回 of the voucher screen", toVerification, field(&L::Btn_quit)},
        {"提交", toDialog, field(&L::login_btn)},
        {"返回 of the dialog", toDialog, field(&L::quit_btn_tijiao)},
        {"历史记录", toRecords, field(&L::History_Btn)},
        {"报表记录", toRecords, field(&L::State_Btn)},
        {"选择时间", toRecords, field(&L::Yan_Btn)},
        {"选择时间 again", toPeriods, field(&L::Yan_Btn)},
        {"一周", toPeriods, field(&L::History_WeekBtn)},
        {"一年", toPeriods, field(&L::History_YearsBtn)},
        {"返回 of the records", toRecords, field(&L::Btn_quit)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.control);
        // A new service starts with no requests counted. It is declared before its terminal and so
        // outlives it.
        ScriptedService tapped;
        TerminalHarness byTap(redeemable(tapped));
        byTap.start();
        k.reach(byTap);
        TerminalHarness::tap(k.widget(*byTap.c));
        const Outcome tap = outcomeOf(byTap, tapped);

        QAccessibleActionInterface *probe = accessible(k.widget(*byTap.c))->actionInterface();
        ASSERT_NE(probe, nullptr);
        QStringList actions = probe->actionNames();
        // Setting the focus is not what a tap is compared with, so that action is taken out.
        actions.removeAll(QAccessibleActionInterface::setFocusAction());
        // Without this check a control that offers no action would pass, as the loop below would
        // have nothing to run.
        EXPECT_FALSE(actions.isEmpty());
        for (const QString &action : actions) {
            SCOPED_TRACE(action.toStdString());
            ScriptedService acted;
            TerminalHarness byAction(redeemable(acted));
            byAction.start();
            k.reach(byAction);
            accessible(k.widget(*byAction.c))->actionInterface()->doAction(action);
            EXPECT_EQ(outcomeOf(byAction, acted), tap);
        }
    }
}

// Thirty rows are more than the table shows at once, so moving through them also tests the
// scrolling.
TEST(ScreenReader, TheRecordsAreReadRowByRowWithTheKeyboard) {
    ScriptedService service;
    service.answerStartupAndLogin();
    std::string rows;
    // Row 7 becomes time 10:07:00 with voucher V7: minutes below 10 get a leading zero, and every
    // row but the first gets a comma before it. The voucher number is what identifies a row in the
    // checks below.
    for (int i = 0; i < 30; ++i)
        rows += std::string(i ? "," : "") + R"({"ConsumedTime":"2026-12-19 10:)" +
                (i < 10 ? "0" : "") + std::to_string(i) + R"(:00","VoucherNo":"V)" +
                std::to_string(i) + R"(","Title":"午餐","ConsumedNumber":1})";
    service.answer(kRecord, ScriptedAnswer::json(R"({"result":1,"data":[)" + rows + "]}"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    login_ViewController &c = *t.c;
    TerminalHarness::tap(c.Record_btn);
    ASSERT_TRUE(t.waitForWorkers());
    // The moves below rely on exactly 30 rows, so the model itself is waited for as well as the
    // requests.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c.recordsModel->rowCount() == 30; }));

    // Tab reaches the table after the mode buttons, as they read.
    c.State_Btn->setFocus(Qt::TabFocusReason);
    press(t, Qt::Key_Tab);
    ASSERT_EQ(focused(), c.tableView3);
    struct Move {
        Qt::Key key;
        int row; // the current row after it
        Qt::KeyboardModifiers modifiers = {};
    };
    std::vector<Move> moves;
    // The first Down is expected to reach row 1, so the table must start on row 0 when Tab enters
    // it.
    for (int i = 1; i < 30; ++i)
        moves.push_back({Qt::Key_Down, i});
    moves.push_back({Qt::Key_Down, 29}); // the last row stays
    moves.push_back({Qt::Key_Up, 28});
    moves.push_back({Qt::Key_Home, 0, Qt::ControlModifier});
    moves.push_back({Qt::Key_End, 29, Qt::ControlModifier});
    // From row 29 a page up lands on 18, eleven rows higher. The number follows from the height of
    // the table and its rows, and changes with them.
    moves.push_back({Qt::Key_PageUp, 18});
    for (const Move &m : moves) {
        SCOPED_TRACE(m.row);
        press(t, m.key, m.modifiers);
        const QModelIndex current = c.tableView3->currentIndex();
        // Fatal on a mismatch, since the moves after it count from this row.
        ASSERT_EQ(current.row(), m.row);
        // The row is on screen: the view scrolled with the focus.
        const QRect shown = c.tableView3->visualRect(current);
        // The whole cell must lie inside the viewport; one cut off at the edge fails.
        EXPECT_TRUE(c.tableView3->viewport()->rect().contains(shown)) << shown.y();
        // A screen reader is told of the focused cell, which reads the whole row.
        QAccessibleInterface *table = accessible(c.tableView3);
        QAccessibleInterface *cell = table->tableInterface()->cellAt(m.row, current.column());
        ASSERT_NE(cell, nullptr);
        // The full row is read from the cell's description, not its name. The parts are looked for
        // one by one, so text between them, such as the time of day, does not matter.
        const QString read = cell->text(QAccessible::Description);
        for (const QString &part :
             {QString("消费时间 2026-12-19"), QString("凭证号 V%1").arg(m.row),
              QString("凭证标题 午餐"), QString("消费次数 1")})
            EXPECT_TRUE(read.contains(part)) << read.toStdString();
    }
    // Tab leaves the table again, to the next control.
    press(t, Qt::Key_Tab);
    // Tab must not step from cell to cell, or a keyboard user would have to pass through the
    // records to get to 选择时间.
    EXPECT_EQ(focused(), c.Yan_Btn);
}

TEST(ScreenReader, EachScreenReadsInReadingOrderWithNoNameTwice) {
    ScriptedService service;
    TerminalHarness t(redeemable(service));
    t.start();
    login_ViewController &c = *t.c;
    // Reads the names of the view's direct children in child order. Hidden controls and those
    // without a name are skipped, as a screen reader has nothing to say for them.
    auto readOut = [&] {
        QStringList names;
        QAccessibleInterface *root = accessible(c.view);
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface *child = root->child(i);
            if (!child->state().invisible && !child->text(QAccessible::Name).isEmpty())
                names << child->text(QAccessible::Name);
        }
        return names;
    };
    // A missing name has index -1 and gives false, so this checks that both names are present as
    // well as their order. For 密码 at 0 and 记住密码 at 1 it is true.
    auto before = [](const QStringList &names, const QString &a, const QString &b) {
        const auto i = names.indexOf(a), j = names.indexOf(b);
        return i >= 0 && j >= 0 && i < j;
    };
    ASSERT_TRUE(t.waitForLoginForm());
    QStringList login = readOut();
    EXPECT_TRUE(before(login, "记住密码", "温馨提示:")) << login.join(" | ").toStdString();
    EXPECT_TRUE(before(login, "密码", "记住密码"));

    ASSERT_TRUE(t.login());
    QStringList menu = readOut();
    // A menu entry consists of a button, an image and a caption, and the caption has the text the
    // button is named by. Only one of them may carry the name in the tree.
    for (const QString &name : menu)
        EXPECT_EQ(menu.count(name), 1) << name.toStdString() << " is read twice";
    EXPECT_TRUE(before(menu, "凭证验证", "凭证查询"));
    EXPECT_TRUE(before(menu, "凭证查询", "交易记录"));

    TerminalHarness::tap(c.Yan_btn);
    TerminalHarness::tap(readerButton(t, "取消"));
    c.ID_Text->setText("V1");
    TerminalHarness::tap(c.Yan_Btn);
    ASSERT_TRUE(t.waitForWorkers());
    // The dialog's lines come before its count field and buttons, and Tab reaches them.
    const QStringList dialog = readOut();
    EXPECT_TRUE(before(dialog, "标题为：午餐", "消费次数提交:"))
        << dialog.join(" | ").toStdString();
    // A stop is noted before Tab is pressed, so the first is the label that was given the focus
    // and the last is 返回. Where the sixth Tab goes is not checked.
    std::vector<QWidget *> stops;
    c.tiaojiao_label1->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6; ++i) {
        stops.push_back(focused());
        press(t, Qt::Key_Tab);
    }
    EXPECT_EQ(stops,
              (std::vector<QWidget *>{c.tiaojiao_label1, c.tiaojiao_label2, c.tiaojiao_label3,
                                      c.tiaojiao_text1, c.login_btn, c.quit_btn_tijiao}));

    // An alert reads its message before its button.
    TerminalHarness::tap(c.login_btn);
    ASSERT_TRUE(t.waitForAlert("已消费 1 次"));
    QAccessibleInterface *alert = accessible(t.lastAlert());
    QStringList alertNames;
    // An alert nests its message and button inside other widgets, so this goes down the tree, a
    // parent before its children. It is a std::function so that it can call itself. A hidden child
    // is not listed, but its children are still visited.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface *child = a->child(i);
            if (!child->state().invisible && !child->text(QAccessible::Name).isEmpty())
                alertNames << child->text(QAccessible::Name);
            walk(child);
        }
    };
    walk(alert);
    EXPECT_TRUE(before(alertNames, "已消费 1 次", "确定")) << alertNames.join(" | ").toStdString();
}

} // namespace
