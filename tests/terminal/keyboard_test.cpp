// The terminal used with a keyboard alone: Tab visits each screen's controls in reading
// order, Space and Return press them, and Return in a text field only closes the keyboard.

#include "tests/support/terminal_harness.h"

#include "controls/UICheckBox.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char *kLogin = "/client/getDeviceConf";

// A key as the window delivers it: to the focused element, else to the window.
void press(TerminalHarness &t, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget *focused = t.c->view->window()->focusWidget();
    QTest::keyClick(focused && focused->isVisible() ? focused : t.c->view->window(), key,
                    modifiers);
}

QWidget *focused(TerminalHarness &t) {
    return t.c->view->window()->focusWidget();
}

// Tabs from nothing focused through `order` and around to its first element again, then
// back with Backtab.
void expectTabOrder(TerminalHarness &t, const std::vector<QWidget *> &order) {
    if (QWidget *w = focused(t))
        w->clearFocus();
    for (size_t i = 0; i <= order.size(); ++i) {
        press(t, Qt::Key_Tab);
        EXPECT_EQ(focused(t), order[i % order.size()]) << "after Tab " << i + 1;
    }
    press(t, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(t), order.back()) << "after Backtab";
}

void cancelReader(TerminalHarness &t) {
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b);
}

TEST(Keyboard, TabVisitsEachScreenInReadingOrder) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer("/client/getVoucherInfo",
                   ScriptedAnswer::json(R"({"result":1,"data":{"Title":"午餐","Remaining":3,)"
                                        R"("Remark":"A","DefaultConsumeNumber":1}})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    login_ViewController &c = *t.c;
    struct Screen {
        const char *name;
        std::function<void()> open;
        std::function<std::vector<QWidget *>()> order;
    };
    const Screen screens[] = {
        {"login form", [] {},
         [&] {
             return std::vector<QWidget *>{c.PassWord_Text, c.checkBoxButton, c.login_btn,
                                           c.quit_btn};
         }},
        {"main menu", [&] { ASSERT_TRUE(t.login()); },
         [&] {
             return std::vector<QWidget *>{c.Yan_btn, c.Select_btn, c.Record_btn};
         }},
        {"verification",
         [&] {
             TerminalHarness::tap(c.Yan_btn);
             cancelReader(t);
         },
         [&] {
             return std::vector<QWidget *>{c.Scan_Btn, c.ID_Text, c.Yan_Btn, c.Btn_quit};
         }},
        {"consumption dialog",
         [&] {
             c.ID_Text->setText("V1");
             TerminalHarness::tap(c.Yan_Btn);
             ASSERT_TRUE(TerminalHarness::waitFor([&] { return c.tiaojiao_text1->isVisible(); }));
             ASSERT_TRUE(t.waitForWorkers());
         },
         [&] {
             // The voucher's lines are stops of their own, for a screen reader to read.
             return std::vector<QWidget *>{c.tiaojiao_label1, c.tiaojiao_label2, c.tiaojiao_label3,
                                           c.tiaojiao_text1,  c.login_btn,       c.quit_btn_tijiao};
         }},
        {"query",
         [&] {
             TerminalHarness::tap(c.quit_btn_tijiao);
             TerminalHarness::tap(c.Btn_quit);
             TerminalHarness::tap(c.Select_btn);
             cancelReader(t);
         },
         [&] {
             return std::vector<QWidget *>{c.Scan_Btn, c.ID_Text, c.Yan_Btn, c.Btn_quit};
         }},
        {"records",
         [&] {
             TerminalHarness::tap(c.Btn_quit);
             TerminalHarness::tap(c.Record_btn);
             ASSERT_TRUE(t.waitForWorkers());
         },
         // "返回" sits a point higher than "选择时间" and still comes after it.
         [&] {
             return std::vector<QWidget *>{c.History_Btn, c.State_Btn, c.tableView3, c.Yan_Btn,
                                           c.Btn_quit};
         }},
        {"records with the periods", [&] { TerminalHarness::tap(c.Yan_Btn); },
         [&] {
             return std::vector<QWidget *>{
                 c.History_Btn,      c.State_Btn,        c.tableView3,
                 c.History_MonthBtn, c.History_YearsBtn, c.History_TodayBtn,
                 c.History_WeekBtn,  c.Yan_Btn,          c.Btn_quit};
         }},
    };
    for (const Screen &s : screens) {
        SCOPED_TRACE(s.name);
        s.open();
        expectTabOrder(t, s.order());
    }
}

TEST(Keyboard, TheReaderKeepsTheFocusAmongItsOwnControls) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    TerminalHarness::tap(t.c->Yan_btn);
    const QList<CameraReader *> readers = t.c->view->findChildren<CameraReader *>();
    ASSERT_EQ(readers.size(), 1);
    const QPointer<CameraReader> reader = readers.front(); // released once it has gone
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return reader->pos() == QPoint(0, 0); }));
    for (int i = 0; i < 6; ++i) {
        press(t, Qt::Key_Tab);
        ASSERT_NE(focused(t), nullptr);
        // Nothing of the verification screen beneath the reader takes the focus.
        EXPECT_TRUE(focused(t) == reader || reader->isAncestorOf(focused(t))) << i;
    }
    cancelReader(t);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return !reader || !reader->isVisible(); }));
    // Gone, it leaves the focus on the voucher field, the next thing to use.
    EXPECT_EQ(focused(t), t.c->ID_Text);
    press(t, Qt::Key_Tab);
    EXPECT_EQ(focused(t), t.c->Yan_Btn);
}

TEST(Keyboard, SpaceAndReturnPressTheFocusedButton) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool presses;
    };
    const Case cases[] = {{Qt::Key_Space, {}, true},
                          {Qt::Key_Return, {}, true},
                          {Qt::Key_Enter, Qt::KeypadModifier, true},
                          {Qt::Key_Return, Qt::ControlModifier, false},
                          {Qt::Key_A, {}, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(QTest::toString(k.key));
        QPushButton *records = t.c->Record_btn;
        records->setFocus(Qt::TabFocusReason);
        QSignalSpy pressed(records, &QPushButton::clicked);
        QTest::keyClick(records, k.key, k.modifiers);
        EXPECT_EQ(pressed.count(), k.presses ? 1 : 0);
        EXPECT_EQ(t.c->History_Btn && t.c->History_Btn->isVisible(), k.presses);
        if (k.presses) {
            ASSERT_TRUE(t.waitForWorkers());
            TerminalHarness::tap(t.c->Btn_quit);
        }
    }
}

TEST(Keyboard, AClerkLogsInWithTheKeyboardAlone) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    login_ViewController &c = *t.c;

    // The form opens with the focus in its password field.
    ASSERT_EQ(focused(t), c.PassWord_Text);
    QTest::keyClicks(c.PassWord_Text, "1234");
    // Return in the field closes the keyboard, logs nobody in, and goes on to "登入".
    press(t, Qt::Key_Return);
    EXPECT_FALSE(c.PassWord_Text->hasFocus());
    EXPECT_TRUE(service.requestsTo(kLogin).empty());
    EXPECT_TRUE(c.PassWord_Text->isVisible());
    EXPECT_EQ(focused(t), c.login_btn);

    press(t, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(t), c.checkBoxButton);
    press(t, Qt::Key_Space);
    EXPECT_EQ(c.checkBoxButton->isChecked(), 1);
    press(t, Qt::Key_Space);
    EXPECT_EQ(c.checkBoxButton->isChecked(), 0);

    press(t, Qt::Key_Tab);
    ASSERT_EQ(focused(t), c.login_btn);
    press(t, Qt::Key_Return);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c.Yan_btn && c.Yan_btn->isVisible(); }));
    EXPECT_EQ(service.requestsTo(kLogin).size(), 1u);
}

TEST(Keyboard, ATapTakesNoFocusAndShowsNoOutline) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    TerminalHarness::tap(t.c->checkBoxButton);
    // The field keeps the focus the form opened with; the box does not take it.
    EXPECT_EQ(focused(t), t.c->PassWord_Text);
    t.c->PassWord_Text->setText("1234");
    TerminalHarness::tap(t.c->login_btn);
    ASSERT_TRUE(
        TerminalHarness::waitFor([&] { return t.c->Yan_btn && t.c->Yan_btn->isVisible(); }));
    // The menu's first button has the focus, for a screen reader, but a clerk who only taps
    // sees no outline around it.
    EXPECT_EQ(focused(t), t.c->Yan_btn);
    EXPECT_EQ(t.c->view->findChild<QWidget *>("focusRing"), nullptr);
}

TEST(Keyboard, TheElementTabReachedIsOutlinedUntilTheFocusLeavesIt) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    login_ViewController &c = *t.c;
    // Used by touch alone, the screens show no outline at all.
    EXPECT_EQ(c.view->findChild<QWidget *>("focusRing"), nullptr);

    // The menu opens with the focus on its first button; Tab outlines the next.
    ASSERT_EQ(focused(t), c.Yan_btn);
    press(t, Qt::Key_Tab, Qt::ShiftModifier);
    press(t, Qt::Key_Tab);
    ASSERT_EQ(focused(t), c.Yan_btn);
    QWidget *ring = c.view->findChild<QWidget *>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->geometry(), c.Yan_btn->geometry());
    // Over the picture that lies over the button, and taking no taps.
    const QObjectList &stack = c.view->children();
    EXPECT_GT(stack.indexOf(ring), stack.indexOf(c.yan_image));
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));

    press(t, Qt::Key_Tab);
    EXPECT_EQ(ring->geometry(), c.Select_btn->geometry());
    // Opened with Space, the screen hides the button and the outline goes with the focus.
    press(t, Qt::Key_Space);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return !c.Select_btn->isVisible(); }));
    EXPECT_FALSE(ring->isVisible());
}

TEST(Keyboard, TheOutlineComesBackWithTheFocusFromAnAlert) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    login_ViewController &c = *t.c;
    press(t, Qt::Key_Tab);
    ASSERT_EQ(focused(t), c.Select_btn);
    c.testalert();
    QMessageBox *alert = t.lastAlert();
    ASSERT_NE(alert, nullptr);
    QWidget *ring = c.view->findChild<QWidget *>("focusRing");
    ASSERT_NE(ring, nullptr);
    QTest::keyClick(alert->defaultButton(), Qt::Key_Space);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return focused(t) == c.Select_btn; }));
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->geometry(), c.Select_btn->geometry());
}

} // namespace
