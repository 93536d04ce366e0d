// Closing the window while lookups are on their way: the workers end, their hand-overs done,
// before the controller and its views go (a sanitizer build sees any touch of what is gone).

#include "tests/voucher/voucher_fixture.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class Closing : public VoucherScreen {};

TEST_F(Closing, TwentyLookupsInFlightEndBeforeTheControllerGoes) {
    // Each answer takes a moment, so all twenty are still on their way when the window closes.
    std::atomic<int> answered{0};
    service.handle(kInfo, [&](const RecordedRequest &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ++answered;
        return ScriptedAnswer::json(voucherAnswer());
    });
    TerminalHarness::tap(c()->Yan_btn);
    cancelReader();
    c()->ID_Text->setText("V1");
    for (int i = 0; i < 20; ++i)
        c()->YanBtn(); // what a scanned code does: one more lookup each time
    ASSERT_TRUE(requestsArrived(kInfo, 20));
    ASSERT_FALSE(c()->allWorkersDone());

    t.closeWindow();
    EXPECT_EQ(t.c, nullptr);
    // Every answer was taken before the controller went; a worker left running would now
    // hand over to what is gone, which is given its chance to show here.
    EXPECT_EQ(answered.load(), 20);
    TerminalHarness::waitFor([&] { return answered.load() == 20; });
    QTest::qWait(200);
}

TEST_F(Closing, WithNothingInFlightTheWindowClosesAtOnce) {
    TerminalHarness::tap(c()->Select_btn);
    cancelReader();
    t.closeWindow();
    EXPECT_EQ(t.c, nullptr);
    EXPECT_TRUE(service.requestsTo(kInfo).empty());
}

} // namespace
