// What assistive technology reads of the screens, through Qt's accessibility interfaces.

#include "tests/support/terminal_harness.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char *kInfo = "/client/getVoucherInfo";

QString accessibleName(QWidget *w) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST(Accessibility, EveryFieldIsNamedByItsCaption) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer(kInfo,
                   ScriptedAnswer::json(R"({"result":1,"data":{"Title":"午餐","Remaining":3,)"
                                        R"("Remark":"A","DefaultConsumeNumber":1}})"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    struct Case {
        const char *screen;
        std::function<QLineEdit *()> field;
        QString caption;
    };
    const Case loginForm{"login form", [&] { return t.c->PassWord_Text; }, "密码"};
    EXPECT_EQ(accessibleName(loginForm.field()), loginForm.caption);

    ASSERT_TRUE(t.login());
    TerminalHarness::tap(t.c->Yan_btn);
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b); // the clerk types instead of scanning
    t.c->ID_Text->setText("V1");
    TerminalHarness::tap(t.c->Yan_Btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->tiaojiao_text1->isVisible(); }));
    ASSERT_TRUE(t.waitForWorkers());

    const Case cases[] = {
        {"verification", [&] { return t.c->ID_Text; }, "凭证号:"},
        {"consumption dialog", [&] { return t.c->tiaojiao_text1; }, "消费次数提交:"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(accessibleName(k.field()), k.caption) << k.screen;
}

TEST(Accessibility, TheModeButtonsExposeWhichIsSelected) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    TerminalHarness::tap(t.c->Record_btn);
    struct Case {
        const char *mode;
        QPushButton *login_ViewController::*tap;
        bool recordsChecked;
    };
    const Case cases[] = {{"records at opening", nullptr, true},
                          {"reports", &login_ViewController::State_Btn, false},
                          {"records again", &login_ViewController::History_Btn, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode);
        if (k.tap)
            TerminalHarness::tap(t.c->*k.tap);
        const QAccessible::State records =
            QAccessible::queryAccessibleInterface(t.c->History_Btn)->state();
        const QAccessible::State reports =
            QAccessible::queryAccessibleInterface(t.c->State_Btn)->state();
        EXPECT_TRUE(records.checkable && reports.checkable);
        EXPECT_EQ(bool(records.checked), k.recordsChecked);
        EXPECT_EQ(bool(reports.checked), !k.recordsChecked);
        ASSERT_TRUE(t.waitForWorkers());
    }
}

} // namespace
