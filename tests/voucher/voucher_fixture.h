#pragma once

// A terminal logged in against a scripted service, with the helpers of the voucher screens.

#include "tests/support/terminal_harness.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

inline const char *kInfo = "/client/getVoucherInfo";
inline const char *kConsume = "/client/setVoucherConsume";

inline const char *kNoVoucher = "没有此凭证号";
inline const char *kInputError = "输入不正确、剩余消费次数0次，或者消费次数不能为空！";

// A consumption's query: the four parameters as given, then a request id of 32 lower-case
// hexadecimal digits.
inline bool isConsumeQuery(const std::string &query, const std::string &four) {
    const std::string mark = "&request_id=";
    if (query.size() != four.size() + mark.size() + 32 || query.rfind(four + mark, 0) != 0)
        return false;
    return std::all_of(query.end() - 32, query.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
inline std::string requestIdOf(const std::string &query) {
    const auto at = query.find("request_id=");
    return at == std::string::npos ? std::string() : query.substr(at + 11, 32);
}

// A lookup answer of a known voucher.
inline std::string voucherAnswer(const std::string &title = "午餐",
                                 const std::string &remaining = "5",
                                 const std::string &count = "1") {
    return R"({"result":"1","data":{"Title":")" + title + R"(","Remaining":)" + remaining +
           R"(,"Remark":"A","DefaultConsumeNumber":)" + count + R"(,"ConsumeType":"次"}})";
}

class VoucherScreen : public ::testing::Test {
protected:
    void SetUp() override {
        service.answerStartupAndLogin();
        t.start();
        ASSERT_TRUE(t.login("1234"));
    }

    // Busy texts still on the screen (an overlay is hidden with its panel).
    int visibleBusyTexts() const {
        int n = 0;
        for (QLabel *label : c()->view->findChildren<QLabel *>())
            if (label->isVisible() && label->text().endsWith("中，请稍后...."))
                ++n;
        return n;
    }

    login_ViewController *c() const { return t.c; }

    // A voucher screen opens under the camera reader; the clerk cancels it to type a number.
    void cancelReader() {
        for (QPushButton *button : c()->view->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "取消")
                TerminalHarness::tap(button);
    }

    // Waits while the main thread goes on handing over: a worker reads its fields there
    // before it sends.
    bool requestsArrived(const char *path, size_t count) const {
        return TerminalHarness::waitFor([&] { return service.requestsTo(path).size() >= count; });
    }

    // A picture stacked above its button that takes no taps, so the tap reaches the button.
    bool picturesOverTheirButtons(const QList<QPair<QWidget *, QWidget *>> &pairs) const {
        const QObjectList stack = c()->view->children();
        for (const auto &[button, picture] : pairs)
            if (stack.indexOf(picture) < stack.indexOf(button) ||
                !picture->testAttribute(Qt::WA_TransparentForMouseEvents) ||
                !picture->geometry().intersects(button->geometry()))
                return false;
        return true;
    }

    bool menuShown() const {
        for (QWidget *w : c()->mainMenuViews())
            if (!w->isVisible())
                return false;
        return true;
    }
    bool menuHidden() const {
        for (QWidget *w : c()->mainMenuViews())
            if (w->isVisible())
                return false;
        return true;
    }

    ScriptedService service;
    TerminalHarness t{service};
};
