// What assistive technology reads of the screens, through Qt's accessibility interfaces.

#include "tests/support/terminal_harness.h"

#include "controls/UICheckBox.h"
#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const char *kInfo = "/client/getVoucherInfo";

// A widget without an interface gives an empty name, which then fails against the expected
// caption.
QString accessibleName(QWidget *w) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// Goes from the login form to the consumption dialog and compares the name of each text field on
// the way with the caption beside it.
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
        // A function, not a pointer, because the controller's fields are filled only as the
        // screens are built; it is called when the check is made.
        std::function<QLineEdit *()> field;
        QString caption;
    };
    const Case loginForm{"login form", [&] { return t.c->PassWord_Text; }, "密码"};
    // Checked here, while the form is on screen, because login() below leaves it.
    EXPECT_EQ(accessibleName(loginForm.field()), loginForm.caption);

    ASSERT_TRUE(t.login());
    TerminalHarness::tap(t.c->Yan_btn);
    // Opening the verification screen also starts a reader, whose cancel button is recognised by
    // its text. Hidden buttons with the same text are passed over.
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b); // the clerk types instead of scanning
    t.c->ID_Text->setText("V1");
    // `Yan_Btn` and `Yan_btn` are two fields that differ only in case: this one confirms the
    // voucher number, the other opened the screen from the main menu.
    TerminalHarness::tap(t.c->Yan_Btn);
    // The dialog shows only after the lookup has been answered, so its field cannot be read right
    // after the tap.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->tiaojiao_text1->isVisible(); }));
    ASSERT_TRUE(t.waitForWorkers());

    const Case cases[] = {
        {"verification", [&] { return t.c->ID_Text; }, "凭证号:"},
        {"consumption dialog", [&] { return t.c->tiaojiao_text1; }, "消费次数提交:"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(accessibleName(k.field()), k.caption) << k.screen;
}

// Records and reports exclude each other: at opening and after each tap exactly one of the two
// buttons must read as checked.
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
        // The reports button is expected to show the opposite, so one value covers both.
        bool recordsChecked;
    };
    const Case cases[] = {{"records at opening", nullptr, true},
                          {"reports", &login_ViewController::State_Btn, false},
                          {"records again", &login_ViewController::History_Btn, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode);
        if (k.tap)
            TerminalHarness::tap(t.c->*k.tap);
        // Both states are read before the workers are waited for, so the selection must change
        // with the tap itself and not with the answer.
        const QAccessible::State records =
            QAccessible::queryAccessibleInterface(t.c->History_Btn)->state();
        const QAccessible::State reports =
            QAccessible::queryAccessibleInterface(t.c->State_Btn)->state();
        EXPECT_TRUE(records.checkable && reports.checkable);
        // The state flags are integer bit-fields; the cast makes this a comparison of two bools.
        EXPECT_EQ(bool(records.checked), k.recordsChecked);
        EXPECT_EQ(bool(reports.checked), !k.recordsChecked);
        // Lets the mode's request finish before the next tap, so that the cases do not overlap.
        ASSERT_TRUE(t.waitForWorkers());
    }
}

QAccessibleInterface *accessible(QObject *o) {
    return QAccessible::queryAccessibleInterface(o);
}

// An empty list stands for a widget that offers no actions, so callers can search it without a
// null check.
QStringList actionsOf(QWidget *w) {
    QAccessibleActionInterface *a = accessible(w)->actionInterface();
    return a ? a->actionNames() : QStringList();
}

// Taps each visible cancel button under the root view; with none shown it does nothing, so it may
// be called on a screen without a reader.
void cancelReader(TerminalHarness &t) {
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b);
}

// Walks the screens a clerk meets, from the login form to the records with their periods,
// calling `check` on each with its name.
void everyScreen(TerminalHarness &t, const std::function<void(const char *)> &check) {
    // Refers to the controller, not to its widgets: the fields are read afresh at each step, since
    // a later screen may put another widget in the same field.
    login_ViewController &c = *t.c;
    // A failed assertion leaves only this function. The failure is recorded, the remaining screens
    // are not visited, and the calling test goes on after its call.
    ASSERT_TRUE(t.waitForLoginForm());
    check("login form");
    ASSERT_TRUE(t.login());
    check("main menu");
    TerminalHarness::tap(c.Yan_btn);
    cancelReader(t);
    check("verification");
    c.ID_Text->setText("V1");
    TerminalHarness::tap(c.Yan_Btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c.tiaojiao_text1->isVisible(); }));
    // The check runs on a settled screen, with no lookup still about to change it.
    ASSERT_TRUE(t.waitForWorkers());
    check("consumption dialog");
    // Goes back one level at a time: the dialog closes first, then the verification screen, which
    // leads to the main menu where the query button is.
    TerminalHarness::tap(c.quit_btn_tijiao);
    TerminalHarness::tap(c.Btn_quit);
    TerminalHarness::tap(c.Select_btn);
    cancelReader(t);
    check("query");
    TerminalHarness::tap(c.Btn_quit);
    TerminalHarness::tap(c.Record_btn);
    ASSERT_TRUE(t.waitForWorkers());
    // On the records screen this same field is the button that opens the periods.
    TerminalHarness::tap(c.Yan_Btn);
    check("records with the periods");
}

// Returns the service it was given, so that a test can script it inside the harness constructor
// call, before the terminal starts.
ScriptedService &answeringLookups(ScriptedService &service) {
    service.answerStartupAndLogin();
    service.answer(kInfo,
                   ScriptedAnswer::json(R"({"result":1,"data":{"Title":"午餐","Remaining":3,)"
                                        R"("Remark":"A","DefaultConsumeNumber":1}})"));
    return service;
}

// Compares the controls of each screen with a table of role and name, and checks that a screen
// reader can focus them, act on them and find them from the root.
TEST(Accessibility, EveryControlReadsAsItsKindWithItsName) {
    ScriptedService service;
    TerminalHarness t(answeringLookups(service));
    t.start();
    login_ViewController &c = *t.c;
    struct Control {
        std::function<QWidget *()> widget; // the field's newest view, when the screen is shown
        QAccessible::Role role;
        const char *name;
    };
    // Takes members of different widget types, such as QLineEdit and UICheckBox pointers, and
    // returns each as a QWidget. The member is read on every call, so the entry follows the field
    // when it changes.
    auto control = [&c](auto member, QAccessible::Role role, const char *name) {
        return Control{[&c, member]() -> QWidget * { return c.*member; }, role, name};
    };
    using L = login_ViewController;
    const QAccessible::Role button = QAccessible::Button;
    // The keys must equal the names that everyScreen() passes. One field may serve several
    // screens: `login_btn` reads "登入" on the login form and "提交" in the dialog, and `Yan_Btn`
    // reads "验证", "查询" or "选择时间".
    const std::map<std::string, std::vector<Control>> screens = {
        {"login form",
         {control(&L::PassWord_Text, QAccessible::EditableText, "密码"),
          control(&L::checkBoxButton, QAccessible::CheckBox, "记住密码"),
          control(&L::login_btn, button, "登入"), control(&L::quit_btn, button, "退出")}},
        {"main menu",
         {control(&L::Yan_btn, button, "凭证验证"), control(&L::Select_btn, button, "凭证查询"),
          control(&L::Record_btn, button, "交易记录")}},
        {"verification",
         {control(&L::Scan_Btn, button, "扫扫二维码"),
          control(&L::ID_Text, QAccessible::EditableText, "凭证号:"),
          control(&L::Yan_Btn, button, "验证"), control(&L::Btn_quit, button, "返回")}},
        {"consumption dialog",
         {control(&L::tiaojiao_text1, QAccessible::EditableText, "消费次数提交:"),
          control(&L::login_btn, button, "提交"), control(&L::quit_btn_tijiao, button, "返回")}},
        {"query", {control(&L::Yan_Btn, button, "查询"), control(&L::Btn_quit, button, "返回")}},
        {"records with the periods",
         // The two modes read as checked or not, as the pictures show which is chosen.
         {control(&L::History_Btn, QAccessible::CheckBox, "历史记录"),
          control(&L::State_Btn, QAccessible::CheckBox, "报表记录"),
          control(&L::Yan_Btn, button, "选择时间"), control(&L::Btn_quit, button, "返回"),
          control(&L::History_TodayBtn, button, "当天"),
          control(&L::History_WeekBtn, button, "一周"),
          control(&L::History_MonthBtn, button, "一个月"),
          control(&L::History_YearsBtn, button, "一年")}},
    };
    everyScreen(t, [&](const char *screen) {
        SCOPED_TRACE(screen);
        // Guards the at() below, which would throw for a name without an entry.
        ASSERT_TRUE(screens.count(screen));
        for (const Control &k : screens.at(screen)) {
            QWidget *w = k.widget();
            // Leaves the check for this screen before a missing widget is used; the other screens
            // are still visited.
            ASSERT_NE(w, nullptr);
            QAccessibleInterface *a = accessible(w);
            SCOPED_TRACE(k.name);
            EXPECT_EQ(a->role(), k.role);
            EXPECT_EQ(a->text(QAccessible::Name), k.name);
            EXPECT_TRUE(a->state().focusable);
            EXPECT_FALSE(a->state().invisible);
            // A button is pressed, a check box toggled, by the reader's action.
            const QString action = k.role == button ? QAccessibleActionInterface::pressAction()
                                   : k.role == QAccessible::CheckBox
                                       ? QAccessibleActionInterface::toggleAction()
                                       : QString();
            // Text fields have no expected action, so the null string skips this check for them.
            if (!action.isNull()) {
                EXPECT_TRUE(actionsOf(w).contains(action));
            }
            // It is reached from the root view, as a reader walks the tree.
            EXPECT_GE(accessible(c.view)->indexOfChild(a), 0);
        }
    });
}

// Looks at the pictures from two sides on each screen: none may appear among the root's children,
// and one that is queried directly must read as invisible and without children.
TEST(Accessibility, DecorativePicturesAreLeftOutOfTheTree) {
    ScriptedService service;
    TerminalHarness t(answeringLookups(service));
    t.start();
    everyScreen(t, [&](const char *screen) {
        SCOPED_TRACE(screen);
        QAccessibleInterface *root = accessible(t.c->view);
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface *child = root->child(i);
            ASSERT_NE(child, nullptr);
            auto *w = qobject_cast<QWidget *>(child->object());
            // A child that is not a widget casts to null and passes, as only widgets can be marked
            // decorative.
            EXPECT_FALSE(w && toolkit::isDecorative(w)) << w->objectName().toStdString();
            // What is shown and read is named, or holds what is.
            if (!child->state().invisible && child->role() == QAccessible::Graphic)
                ADD_FAILURE() << "an unnamed picture: " << w->objectName().toStdString();
        }
        // Asked for directly, a picture still reads as nothing shown.
        for (QLabel *picture : t.c->view->findChildren<QLabel *>())
            if (toolkit::isDecorative(picture)) {
                // findChildren() also reaches pictures nested deeper than the root's own children,
                // which the loop above does not visit.
                EXPECT_TRUE(accessible(picture)->state().invisible);
                EXPECT_EQ(accessible(picture)->childCount(), 0);
            }
    });
}

// Drives the box through its accessibility actions alone, without a mouse click, and checks after
// each one that the accessible state, the control's own value and its picture agree.
TEST(Accessibility, RememberPasswordIsACheckBoxThatToggles) {
    ScriptedService service;
    service.answerStartupAndLogin();
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    UICheckBox *box = t.c->checkBoxButton;
    QAccessibleInterface *a = accessible(box);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), "记住密码");
    EXPECT_TRUE(a->state().checkable);
    EXPECT_EQ(a->childCount(), 0); // its picture and caption are the box itself
    ASSERT_NE(a->actionInterface(), nullptr);
    // Both actions are offered, so a reader that only knows how to press can still change the box.
    const QStringList actions = a->actionInterface()->actionNames();
    EXPECT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()));

    struct Step {
        // Null for the first step, which checks the box as it stands before any action.
        QString action;
        bool checked;
        const char *picture;
    };
    // The box goes from unchecked to checked, back, and to checked again by a press. The picture
    // names run against the state: "UnCheck1.png" is shown while it is checked, "Check1.png" while
    // it is not.
    const Step steps[] = {{QString(), false, "Check1.png"},
                          {QAccessibleActionInterface::toggleAction(), true, "UnCheck1.png"},
                          {QAccessibleActionInterface::toggleAction(), false, "Check1.png"},
                          {QAccessibleActionInterface::pressAction(), true, "UnCheck1.png"}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.action.toStdString());
        if (!s.action.isNull())
            a->actionInterface()->doAction(s.action);
        EXPECT_EQ(bool(a->state().checked), s.checked);
        // isChecked() is compared as a number, 1 or 0, unlike the accessible flag above.
        EXPECT_EQ(box->isChecked(), s.checked ? 1 : 0);
        EXPECT_EQ(box->icon->property("imageName").toString(), s.picture);
    }
}

} // namespace
