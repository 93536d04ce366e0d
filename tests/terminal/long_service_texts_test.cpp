// The service is not trusted to keep its texts short: every member it sends 5 MB long, in
// plain ASCII, CJK and wrapping words, reaches each label, field and alert cut to the longest
// text shown, ending in "…".

#include "service/shown_text.h"
#include "tests/support/terminal_harness.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char *kLogin = "/client/getDeviceConf";
const char *kInfo = "/client/getVoucherInfo";
const char *kConsume = "/client/setVoucherConsume";
// Decoding answers of 25 MB under sanitizers on a loaded machine takes its time.
constexpr int kOutcomeMs = 120000;

// Adds whole pieces until the size is reached, so a UTF-8 character is never split and the result
// overshoots by less than one piece. For "凭证", 6 bytes, 5242880 bytes take 873814 pieces, or
// 5242884 bytes. The piece must not be empty, or the loop would not end.
std::string repeated(const std::string &piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

// Gives every member the same text: members a and b with text x become {"a":"x","b":"x"}. The size
// is 1 only while the opening brace stands alone, which keeps the comma off the first member.
// Nothing is escaped, so the text must hold no quotes, backslashes or control characters.
std::string object(const std::vector<std::string> &members, const std::string &text) {
    std::string json = "{";
    for (const std::string &name : members)
        json += (json.size() > 1 ? ",\"" : "\"") + name + "\":\"" + text + "\"";
    return json + "}";
}

struct Kind {
    const char *name;
    const char *piece;
};

class LongServiceTexts : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        const std::string text = repeated(GetParam().piece, 5 * 1024 * 1024);
        service.answerStartupAndLogin();
        // Scripted after answerStartupAndLogin, so that the login is answered with the long texts.
        service.answer(kLogin,
                       ScriptedAnswer::json(R"({"result":1,"data":)" +
                                            object({"DeviceName", "SupportTel"}, text) + "}"));
        // Five members of 5 MB each make this the 25 MB answer. Remaining and DefaultConsumeNumber
        // come as long strings here, where other tests send numbers.
        service.answer(kInfo, ScriptedAnswer::json(R"({"result":1,"data":)" +
                                                   object({"Title", "Remaining", "Remark",
                                                           "DefaultConsumeNumber", "ConsumeType"},
                                                          text) +
                                                   "}"));
        service.answer(kConsume, ScriptedAnswer::json(R"({"result":1,"data":)" +
                                                      object({"PrintText"}, text) + "}"));
        HarnessOptions options;
        options.timeoutMs = kOutcomeMs;
        t = std::make_unique<TerminalHarness>(service, options);
        t->start();
        // A fatal failure in SetUp makes the test framework skip the test body, so the body can
        // count on the menu being open.
        ASSERT_TRUE(t->login("1234", kOutcomeMs));
    }

    // Cut to the longest shown, with the ellipsis, and starting as the text did.
    static void expectCut(const char *where, const QString &shown) {
        SCOPED_TRACE(where);
        // Counted in code points and not UTF-16 units. The ellipsis is part of the limit, not
        // added on top of it.
        EXPECT_EQ(static_cast<std::size_t>(shown.toUcs4().size()), service::kLongestShownText);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        // Trimming removes the blank that ends the worded piece. One piece anywhere in the shown
        // text is enough.
        EXPECT_TRUE(shown.contains(QString::fromUtf8(GetParam().piece).trimmed()));
    }

    void cancelReader() {
        for (QPushButton *button : t->c->view->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "取消")
                TerminalHarness::tap(button);
    }

    QString alertWaited() {
        EXPECT_TRUE(
            TerminalHarness::waitFor([&] { return t->lastAlert() != nullptr; }, kOutcomeMs));
        // Read before the alerts are dismissed, as the box may not outlive that.
        QString message = TerminalHarness::message(t->lastAlert());
        t->dismissAlerts();
        return message;
    }

    // Declared before the harness, which is built on it, so that the harness is destroyed first.
    ScriptedService service;
    std::unique_ptr<TerminalHarness> t;
};

TEST_P(LongServiceTexts, EveryShownTextIsCut) {
    login_ViewController *c = t->c;
    expectCut("device name on the menu", c->Pro_Lable->text());
    expectCut("support number on the menu", c->Say_Lable->text());

    TerminalHarness::tap(c->Yan_btn);
    cancelReader();
    c->ID_Text->setText("V1");
    TerminalHarness::tap(c->Yan_Btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c->login_btn->isVisible(); }, kOutcomeMs));
    expectCut("title line", c->tiaojiao_label1->text());
    expectCut("remaining line", c->tiaojiao_label2->text());
    expectCut("remark line", c->tiaojiao_label3->text());
    expectCut("proposed count", c->tiaojiao_text1->text());

    c->tiaojiao_text1->setText("1"); // the clerk's count, not the service's
    TerminalHarness::tap(c->login_btn);
    expectCut("print text", alertWaited());
    // Leaves the dialog first and then the screen beneath it, which brings back the menu with
    // Select_btn.
    TerminalHarness::tap(c->quit_btn_tijiao);
    TerminalHarness::tap(c->Btn_quit);

    TerminalHarness::tap(c->Select_btn);
    cancelReader();
    // The query screen uses the same members for its field and button as the verification screen,
    // but its result arrives in an alert instead of a dialog.
    c->ID_Text->setText("V1");
    TerminalHarness::tap(c->Yan_Btn);
    expectCut("query summary", alertWaited());
}

// The last argument turns each kind's name into the test's suffix, as in EveryShownTextIsCut/cjk,
// so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, LongServiceTexts,
                         ::testing::Values(Kind{"ascii", "x"}, Kind{"cjk", "凭证"},
                                           Kind{"worded", "lunch voucher for two "}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
