// The terminal with what stands at the counter: a hand-held scanner typing codes, the
// feedback after each outcome (through a recording sink) and a receipt printer (a loopback
// socket standing in for it).

#include "peripherals/escpos_receipt.h"
#include "peripherals/feedback.h"
#include "peripherals/receipt_printer.h"
#include "tests/server/free_port.h"
#include "tests/support/loopback_printer.h"
#include "tests/voucher/voucher_fixture.h"

#include <QApplication>
#include <QTest>

using peripherals::Feedback;

namespace {

// Drives a logged-in terminal against a scripted service and checks what the clerk notices:
// feedback, alerts, dialogs and printed receipts. Each test calls `start` with its counter
// settings before touching the controller, then opens a screen from the menu and types, scans or
// taps. Feedback lands in a vector shared by the fixture and the sinks, so it can be read whoever
// owns the sink. Tests expecting nothing to happen wait a while before they look.
struct RecordingSink final : peripherals::FeedbackSink {
    explicit RecordingSink(std::shared_ptr<std::vector<Feedback>> given)
        : given(std::move(given)) {}
    void give(Feedback feedback) override { given->push_back(feedback); }
    std::shared_ptr<std::vector<Feedback>> given;
};

const std::string kPrinted = R"({"result":"1","data":{"PrintText":"午餐券 已消费1次\n谢谢"}})";

class AtTheCounter : public ::testing::Test {
protected:
    // Scripts the startup and login answers before the harness starts, since starting and logging
    // in already need them. A feedback factory set by the caller is replaced by the recording one;
    // the other settings pass through unchanged.
    void start(CounterConfig counter = {}) {
        // The capture copies the shared pointer, not the fixture, so sinks made later record into
        // the same vector.
        counter.feedback = [given = given](QWidget *) {
            return std::make_unique<RecordingSink>(given);
        };
        HarnessOptions options;
        options.counter = std::move(counter);
        service.answerStartupAndLogin();
        t = std::make_unique<TerminalHarness>(service, options);
        t->start();
        ASSERT_TRUE(t->login("1234"));
    }
    login_ViewController *c() const { return t->c; }

    // Opening a voucher screen brings up the reader, which has to go before the screen's own
    // controls are used. Without a visible cancel button this does nothing.
    void cancelReader() {
        for (QPushButton *button : c()->view->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "取消")
                TerminalHarness::tap(button);
    }
    // A finished reader can still be a child of the view, so its state decides, not its presence.
    bool readerShown() const {
        for (CameraReader *reader : c()->view->findChildren<CameraReader *>())
            if (reader->state() != CameraReader::State::Done)
                return true;
        return false;
    }
    // Keys as a person or a scanner types them, into whatever has focus.
    static void type(const QString &keys, int delayMs = -1) {
        for (QChar k : keys) {
            // Looked up again for every key, because a key may move the focus or close what had
            // it. With nothing focused, the active window gets the key.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget()
                                                          : QApplication::activeWindow();
            if (k == '\n')
                QTest::keyClick(target, Qt::Key_Return, {}, delayMs);
            else if (k == '\t')
                QTest::keyClick(target, Qt::Key_Tab, {}, delayMs);
            else
                QTest::keyClick(target, k.toLatin1(), {}, delayMs);
        }
    }
    // Returns as soon as the record equals the expected list, so a surplus feedback arriving later
    // goes unnoticed here; callers that care compare again once the workers are done.
    bool feedbackIs(const std::vector<Feedback> &expected) const {
        return TerminalHarness::waitFor([&] { return *given == expected; });
    }

    ScriptedService service;
    std::shared_ptr<std::vector<Feedback>> given = std::make_shared<std::vector<Feedback>>();
    // Declared last and so destroyed first: the harness goes while the service it was given still
    // exists.
    std::unique_ptr<TerminalHarness> t;
};

// One row of the outcome table. A null `consumption` ends the case after the lookup; otherwise the
// voucher found is also consumed, and `expected` holds the feedback of both steps in order.
// "refused", for example, gives Good for the lookup and then Bad for the consumption.
struct OutcomeCase {
    const char *name;
    bool query; // the query screen, else verification
    ScriptedAnswer lookup;
    const char *consumption; // verification only: submitted when set
    std::vector<Feedback> expected;
};

class FeedbackOfEachOutcome : public AtTheCounter,
                              public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FeedbackOfEachOutcome, GivesOneFeedbackPerOutcome) {
    const OutcomeCase &k = GetParam();
    start();
    service.answer(kInfo, k.lookup);
    if (k.consumption)
        service.answer(kConsume, ScriptedAnswer::json(k.consumption));
    TerminalHarness::tap(k.query ? c()->Select_btn : c()->Yan_btn);
    cancelReader();
    c()->ID_Text->setText("7981472267");
    // `Yan_Btn` sends the number on both screens; `Yan_btn`, differing only in case, is the menu
    // entry that opens verification.
    TerminalHarness::tap(c()->Yan_Btn);
    if (k.consumption) {
        // The consume button shows only after a successful lookup, so waiting for it keeps the two
        // requests in order.
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return c()->login_btn->isVisible(); }));
        TerminalHarness::tap(c()->login_btn);
    }
    EXPECT_TRUE(feedbackIs(k.expected));
    // Once no worker is left, the second comparison also catches a feedback given twice.
    ASSERT_TRUE(t->waitForWorkers());
    EXPECT_EQ(*given, k.expected); // and nothing more
}

const std::string kFound = voucherAnswer();
// The case names become part of the test names, so they must be unique and keep to letters, digits
// and underscores. "no_answer" is a status 500 with an empty body, "no_outcome" a result that is
// neither 0 nor 1; both must give a single Bad, just as an unknown voucher does.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FeedbackOfEachOutcome,
    ::testing::Values(
        OutcomeCase{"found", false, ScriptedAnswer::json(kFound), nullptr, {Feedback::Good}},
        OutcomeCase{
            "unknown", false, ScriptedAnswer::json(R"({"result":"0"})"), nullptr, {Feedback::Bad}},
        OutcomeCase{"no_answer", false, {500, "", 0, "text/plain"}, nullptr, {Feedback::Bad}},
        OutcomeCase{"no_outcome",
                    false,
                    ScriptedAnswer::json(R"({"result":"2"})"),
                    nullptr,
                    {Feedback::Bad}},
        OutcomeCase{"consumed",
                    false,
                    ScriptedAnswer::json(kFound),
                    R"({"result":"1","data":{}})",
                    {Feedback::Good, Feedback::Good}},
        OutcomeCase{"refused",
                    false,
                    ScriptedAnswer::json(kFound),
                    R"({"result":"0"})",
                    {Feedback::Good, Feedback::Bad}},
        OutcomeCase{"query_found", true, ScriptedAnswer::json(kFound), nullptr, {Feedback::Good}},
        OutcomeCase{"query_unknown",
                    true,
                    ScriptedAnswer::json(R"({"result":"0"})"),
                    nullptr,
                    {Feedback::Bad}}),
    [](const auto &info) { return std::string(info.param.name); });

// Generous gap: the test checks what a scan does, the detector's own tests check the timing.
CounterConfig scanner() {
    CounterConfig counter;
    counter.keyboardScanner = true;
    counter.burst.maxGap = std::chrono::seconds(2);
    return counter;
}

TEST_F(AtTheCounter, ScanOverTheReaderReplacesTheNumberAndLooksItUp) {
    start(scanner());
    service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
    TerminalHarness::tap(c()->Yan_btn);
    // The reader is deliberately left open here, unlike in the other tests: the scan itself has to
    // close it.
    ASSERT_TRUE(readerShown());
    c()->ID_Text->setText("89565135909422634600"); // what the last clerk left there
    type("7981472267\n");
    ASSERT_TRUE(service.waitForRequests(kInfo, 1));
    EXPECT_NE(service.requestsTo(kInfo)[0].query.find("voucher_no=7981472267"), std::string::npos);
    // Equality shows that the old number was replaced; appended digits would leave a longer text.
    EXPECT_EQ(c()->ID_Text->text(), "7981472267");
    EXPECT_TRUE(TerminalHarness::waitFor([&] { return !readerShown(); }));
    EXPECT_TRUE(TerminalHarness::waitFor([&] { return c()->login_btn->isVisible(); }));
}

TEST_F(AtTheCounter, ScanOnTheQueryScreenQueries) {
    start(scanner());
    service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
    TerminalHarness::tap(c()->Select_btn);
    cancelReader();
    c()->ID_Text->setFocus();
    type("5458318210\n");
    EXPECT_TRUE(t->waitForAlert(QStringLiteral("次 剩下:5,凭证的标题:午餐,说明:A,消费数量:1")));
}

// A scanner that ends its codes with Tab: that Tab ends the scan, although Tab otherwise walks
// the screen's controls.
TEST_F(AtTheCounter, ATabEndedScanQueriesAsAnEnterEndedOneDoes) {
    CounterConfig counter = scanner();
    counter.burst.suffix = peripherals::ScanSuffix::Tab;
    start(counter);
    service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
    TerminalHarness::tap(c()->Select_btn);
    cancelReader();
    c()->ID_Text->setFocus();
    type("5458318210\t");
    EXPECT_TRUE(t->waitForAlert(QStringLiteral("次 剩下:5,凭证的标题:午餐,说明:A,消费数量:1")));
    EXPECT_EQ(c()->ID_Text->text(), "5458318210");
}

TEST_F(AtTheCounter, TypingByHandKeepsReturnClosingTheKeyboardOnly) {
    CounterConfig counter;
    counter.keyboardScanner = true; // the 50 ms gap
    start(counter);
    TerminalHarness::tap(c()->Yan_btn);
    cancelReader();
    c()->ID_Text->setFocus();
    // At 120 ms between keys, well over the 50 ms gap, the digits don't count as a scan. A slow
    // machine only widens the gaps, so it can't turn this into one.
    type("1234\n", 120);
    QTest::qWait(200);
    EXPECT_TRUE(service.requestsTo(kInfo).empty());
    EXPECT_EQ(c()->ID_Text->text(), "1234");
}

TEST_F(AtTheCounter, NoScanOffTheVoucherScreens) {
    start(scanner());
    TerminalHarness::tap(c()->Record_btn);
    type("7981472267\n");
    QTest::qWait(200);
    EXPECT_TRUE(service.requestsTo(kInfo).empty());
}

class ReceiptPrinting : public AtTheCounter {
protected:
    // Runs a whole consumption with the given printer and returns once the success alert is up.
    // Printing may still be going on then, so tests wait for the job or the workers before they
    // judge it.
    void consumeWith(std::shared_ptr<peripherals::ReceiptPrinter> printer) {
        CounterConfig counter;
        counter.receiptPrinter = std::move(printer);
        start(counter);
        service.answer(kInfo, ScriptedAnswer::json(voucherAnswer()));
        service.answer(kConsume, ScriptedAnswer::json(kPrinted));
        TerminalHarness::tap(c()->Yan_btn);
        cancelReader();
        c()->ID_Text->setText("7981472267");
        TerminalHarness::tap(c()->Yan_Btn);
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return c()->login_btn->isVisible(); }));
        TerminalHarness::tap(c()->login_btn);
        ASSERT_TRUE(t->waitForAlert("午餐券 已消费1次\n谢谢"));
    }
};

TEST_F(ReceiptPrinting, PrinterReceivesThePrintTextAndTheConsumptionLine) {
    LoopbackPrinter printer;
    consumeWith(peripherals::makeTcpPrinter("127.0.0.1", printer.port()));
    const std::string job = printer.job();
    // The receipt is the service's print text followed by a line with the voucher number and the
    // count consumed, here 7981472267 and 1.
    EXPECT_EQ(
        job, peripherals::escposReceipt("午餐券 已消费1次\n谢谢\n凭证号:7981472267  消费次数:1\n"));
    // The expected job above comes from `escposReceipt` itself, so this looks for the encoded
    // characters separately.
    EXPECT_NE(job.find(peripherals::toGb18030("午餐券")), std::string::npos);
    EXPECT_TRUE(job.ends_with("\x1dV\x01")); // cut
    ASSERT_TRUE(t->waitForWorkers());
    EXPECT_EQ(t->alerts().size(), 1); // the success alert alone
}

TEST_F(ReceiptPrinting, PrinterThatIsOffLeavesTheConsumptionShownAndSaysSo) {
    // Nothing listens there: a printer that is off.
    consumeWith(peripherals::makeTcpPrinter("127.0.0.1",
                                            std::to_string(vserver::test::freeLoopbackPort())));

    // "打印失败" waits until the clerk has read "提交成功", instead of covering it.
    ASSERT_TRUE(t->waitForWorkers());
    // A finished worker may have left its result queued for this thread. Handling it now would
    // bring up a print alert that came too early, and the count of one below would fail.
    QApplication::processEvents();
    ASSERT_EQ(t->alerts().size(), 1);
    EXPECT_EQ(TerminalHarness::title(t->alerts()[0]), "提交成功");
    // Confirming the success alert is what lets the held-back print failure appear.
    TerminalHarness::press(t->alerts()[0], "确定");
    ASSERT_TRUE(t->waitForAlert("打印失败"));
    const QList<QMessageBox *> alerts = t->alerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(TerminalHarness::title(alerts[0]), "提示");
    EXPECT_EQ(service.requestsTo(kConsume).size(), 1u); // nothing sent again
    EXPECT_TRUE(c()->login_btn->isVisible());           // the dialog stays as it was
}

} // namespace
