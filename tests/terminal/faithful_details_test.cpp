// Details a clerk meets on a real day: service texts shown as they come, the overlays of
// logins without an outcome, and which password is remembered.

#include "controls/UICheckBox.h"
#include "tests/support/terminal_harness.h"
#include "toolkit/alerts.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

const char *kLogin = "/client/getDeviceConf";

TEST(Alerts, ServiceTextsKeepEveryBlankTabAndLineBreak) {
    const QString texts[] = {
        "A        B\n    C\tD",
        "  商品        数量   金额\n  咖啡           2    36.00\n  合计                36.00",
        "\tleading tab\n\ntrailing blanks   ",
        "<b>not markup</b> &amp;",
    };
    QWidget parent;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        QMessageBox *box = toolkit::showAlert(&parent, "提交成功", text, "确定");
        // QMessageBox gives no access to this label, so it is found by the object name Qt gives
        // it.
        const auto *informative = box->findChild<QLabel *>("qt_msgbox_informativelabel");
        ASSERT_NE(informative, nullptr);
        // Under automatic detection the "<b>" text could be taken for markup, which would drop the
        // tags, decode "&amp;" and collapse runs of blanks.
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        EXPECT_EQ(informative->text(), text);
        box->close();
    }
}

// Matches the whole text exactly. isVisible is also false for a label whose parent is hidden, so
// an overlay counts only while it can really be seen. The view keeps ownership of the labels.
QList<QLabel *> shownLabels(QWidget *view, const QString &text) {
    QList<QLabel *> shown;
    for (QLabel *label : view->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == text)
            shown << label;
    return shown;
}

TEST(Login, AnOutcomeHidesTheOverlaysOfEarlierLoginsWithoutOne) {
    ScriptedService service;
    service.answerStartupAndLogin();
    // Only the first login gets result 2; the second falls back to the answer scripted by
    // answerStartupAndLogin and reaches the menu.
    service.answerOnce(kLogin, ScriptedAnswer::json(R"({"result":2})")); // no outcome
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    t.c->PassWord_Text->setText("1234");
    TerminalHarness::tap(t.c->login_btn);
    // The login has to be over before the overlay is looked for, or its rightful presence during
    // the request would be mistaken for a stranded one.
    ASSERT_TRUE(t.waitForWorkers());
    // A login without an outcome strands nothing: its overlay goes when it ends.
    EXPECT_TRUE(TerminalHarness::waitFor(
        [&] { return shownLabels(t.c->view, "登入中，请稍等.......").isEmpty(); }));

    TerminalHarness::tap(t.c->login_btn);
    ASSERT_TRUE(
        TerminalHarness::waitFor([&] { return t.c->Yan_btn && t.c->Yan_btn->isVisible(); }));
    EXPECT_TRUE(shownLabels(t.c->view, "登入中，请稍等.......").isEmpty());
}

TEST(Login, ThePasswordRememberedIsTheOneThatLoggedIn) {
    ScriptedService service;
    service.answerStartupAndLogin();
    // The test keeps its own share of the store, so it can look at what the terminal wrote there.
    auto store = std::make_shared<MemoryCredentialStore>();
    HarnessOptions options;
    options.credentials = store;
    TerminalHarness t(service, options);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    t.c->checkBoxButton->setChecked(1);
    t.c->PassWord_Text->setText("1234");
    // Held before the tap, so the login cannot finish before the field is edited.
    service.holdAnswers();
    TerminalHarness::tap(t.c->login_btn);
    // Once the request has arrived, the login is known to have gone out with "1234", and the edit
    // below surely comes after it.
    ASSERT_TRUE(service.waitForRequests(kLogin, 1));
    t.c->PassWord_Text->setText("9999"); // edited while the login runs
    service.release();
    ASSERT_TRUE(
        TerminalHarness::waitFor([&] { return t.c->Yan_btn && t.c->Yan_btn->isVisible(); }));
    // The optional must hold a value before the next line dereferences it.
    ASSERT_TRUE(store->kept);
    EXPECT_EQ(*store->kept, QByteArray("1234"));
}

TEST(Login, DontRememberStaysChosenEvenWithPassTxt) {
    // "Pass.txt" still fills the field, but only ticks the box when the clerk never unticked it.
    struct Case {
        const char *what;
        bool declined;
        bool ticked;
    };
    const Case cases[] = {{"no choice yet", false, true}, {"unticked at a login", true, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedService service;
        service.answerStartupAndLogin();
        auto store = std::make_shared<MemoryCredentialStore>();
        // Set before the terminal starts, as if an earlier run had left the flag behind.
        store->declinedFlag = k.declined;
        HarnessOptions options;
        options.credentials = store;
        TerminalHarness t(service, options);
        QFile file(t.documents.path() + "/Pass.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("4321");
        // Closing flushes the buffered bytes, so the terminal finds the whole password when it
        // starts on the next line.
        file.close();
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        EXPECT_EQ(t.c->PassWord_Text->text(), "4321");
        // Both rows show "4321" in the field; only the tick differs, 1 without the flag and 0 with
        // it.
        EXPECT_EQ(t.c->checkBoxButton->isChecked(), k.ticked);
    }
}

// The test itself never touches the box: with an empty store, a login that keeps no password is
// enough to set the flag.
TEST(Login, UntickingIsKeptAsTheStoresFlag) {
    ScriptedService service;
    service.answerStartupAndLogin();
    auto store = std::make_shared<MemoryCredentialStore>();
    HarnessOptions options;
    options.credentials = store;
    TerminalHarness t(service, options);
    t.start();
    ASSERT_TRUE(t.login("1234"));
    EXPECT_FALSE(store->kept);
    EXPECT_TRUE(store->declinedFlag);
}

} // namespace
