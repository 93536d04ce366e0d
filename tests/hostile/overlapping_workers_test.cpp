// Two hundred lookups started as fast as they can be on the verification screen, against a service
// that holds every answer and then lets them go one by one in a shuffled order: nothing crashes or
// hangs, every answer is applied once and in the order it arrived, and no view is touched off the
// main thread.

#include "tests/hostile/hostile_service.h"
#include "tests/support/terminal_harness.h"

#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

// Harness options with the request bound of this test.
HarnessOptions requestBound(long ms) {
    HarnessOptions options;
    options.timeoutMs = ms;
    return options;
}

const std::string kInfo = "/client/getVoucherInfo";
const std::string kConsume = "/client/setVoucherConsume";
constexpr int kWorkers = 200;
// How long the service waits for one answer's outcome before it lets the next one go.
constexpr auto kOutcomeWait = std::chrono::seconds(10);

// Holds each request until all have come, then releases them one at a time in a shuffled
// order; an answer's number is its place in that order.
class Turns {
public:
    // Called on a request's own connection thread: waits for its turn, gives its number.
    int wait() {
        std::unique_lock lock(mutex);
        const int ticket = arrived++;
        changed.notify_all();
        const bool released = changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return ticket < static_cast<int>(place.size()) && place[ticket] < allowed;
        });
        return released ? place[ticket] : -1;
    }

    // Runs on a thread of the test's own. The next answer leaves only once the previous one's
    // outcome is on the screen (`applied` counts them), so the order answers arrive in does not
    // hang on how the machine schedules the workers' threads.
    void releaseInShuffledOrder(int count, const std::atomic<int> &applied) {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= count; });
            place.resize(static_cast<std::size_t>(arrived));
            std::iota(place.begin(), place.end(), 0);
            std::shuffle(place.begin(), place.end(), std::mt19937(7));
        }
        for (int i = 1; i <= static_cast<int>(place.size()); ++i) {
            const auto deadline = std::chrono::steady_clock::now() + kOutcomeWait;
            while (applied.load() < i - 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                std::lock_guard lock(mutex);
                allowed = i;
            }
            changed.notify_all();
        }
    }

    void releaseAll() {
        std::lock_guard lock(mutex);
        allowed = 1 << 30;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int allowed = 0;
    std::vector<int> place; // ticket -> its number
};

std::string joined(const std::vector<int> &numbers) {
    std::string text;
    for (int n : numbers)
        text += std::to_string(n) + " ";
    return text;
}

// Counts every event that reaches a widget on a thread other than the main one.
class MainThreadOnly final : public QObject {
public:
    std::atomic<int> offMain{0};
    bool eventFilter(QObject *watched, QEvent *) override {
        if (watched->isWidgetType() && QThread::currentThread() != qApp->thread())
            ++offMain;
        return false;
    }
};

// Qt's own complaints about objects used from the wrong thread.
std::atomic<int> threadWarnings{0};
QtMessageHandler previousHandler = nullptr;
void watchThreadWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (text.contains("thread", Qt::CaseInsensitive))
        ++threadWarnings;
    if (previousHandler)
        previousHandler(type, context, text);
}

// A logged-in terminal with the consumption dialog open, and the burst of workers.
class OverlappingWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        service.answer("/client/hello", "YES");
        service.answer("/client/upgrade", R"({"result":0,"data":{}})");
        service.answer("/client/getDeviceConf",
                       R"({"result":1,"data":{"DeviceName":"一号店","SupportTel":"400"}})");
        service.answer(kInfo, R"({"result":1,"data":{"Title":"午餐","Remaining":5,"Remark":"A",)"
                              R"("DefaultConsumeNumber":1,"ConsumeType":"次"}})");
        t.start();
        ASSERT_TRUE(t.login());
        c = t.c;
        TerminalHarness::tap(c->Yan_btn);
        ASSERT_TRUE(c->ID_Text && c->ID_Text->isVisible());
        c->ID_Text->setText("V1");
        TerminalHarness::tap(c->Yan_Btn);
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return c->login_btn->isVisible(); }));
    }

    // Starts the workers as fast as the main thread can and waits until every outcome is
    // applied. A lookup fills the count field with its number, a consumption shows its
    // number in the success alert; both are recorded as the main thread applies them.
    void burst() {
        QObject::connect(c->tiaojiao_text1, &QLineEdit::textChanged, [this](const QString &text) {
            bool number = false;
            const int n = text.toInt(&number);
            if (number && n >= 1000) {
                lookups.push_back(n);
                applied.push_back(n);
                ++appliedCount;
            }
        });
        AlertsShown alerts(consumptions, applied, appliedCount);
        MainThreadOnly mainOnly;
        qApp->installEventFilter(&alerts);
        qApp->installEventFilter(&mainOnly);
        previousHandler = qInstallMessageHandler(watchThreadWarnings);

        Turns turns;
        service.respond(kInfo, [&](const std::string &) {
            const int n = turns.wait() + 1000;
            return R"({"result":1,"data":{"Title":"T)" + std::to_string(n) +
                   R"(","Remaining":5,"Remark":"A","DefaultConsumeNumber":)" + std::to_string(n) +
                   R"(,"ConsumeType":"次"}})";
        });
        service.respond(kConsume, [&](const std::string &) {
            const int n = turns.wait() + 1000;
            return R"({"result":1,"data":{"PrintText":"P)" + std::to_string(n) + R"("}})";
        });
        std::thread releaser([&] { turns.releaseInShuffledOrder(kWorkers, appliedCount); });

        // A scan starts a lookup whatever the screen shows. Consumptions run one at a time
        // (a tap while one is on its way is ignored), so the overlapping workers are lookups.
        for (int i = 0; i < kWorkers; ++i)
            c->YanBtn();
        const auto applied = [&] { return lookups.size() + consumptions.size(); };
        allApplied = TerminalHarness::waitFor(
            [&] { return applied() >= static_cast<std::size_t>(kWorkers); }, 60000);
        turns.releaseAll();
        releaser.join();
        workersEnded = t.waitForWorkers(30000);
        offMainEvents = mainOnly.offMain.load();

        qInstallMessageHandler(previousHandler);
        qApp->removeEventFilter(&mainOnly);
        qApp->removeEventFilter(&alerts);
        service.respond(kInfo, [](const std::string &) {
            return std::string(R"({"result":1,"data":{"Title":"晚餐","Remaining":2,"Remark":"B",)"
                               R"("DefaultConsumeNumber":1,"ConsumeType":"次"}})");
        });
        service.respond(kConsume, [](const std::string &) {
            return std::string(R"({"result":1,"data":{"PrintText":"好"}})");
        });
    }

    class AlertsShown final : public QObject {
    public:
        AlertsShown(std::vector<int> &shown, std::vector<int> &applied, std::atomic<int> &count)
            : shown(shown), applied(applied), count(count) {}
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Show)
                if (auto *box = qobject_cast<QMessageBox *>(watched))
                    if (const QString text = TerminalHarness::message(box); text.startsWith("P")) {
                        shown.push_back(text.mid(1).toInt());
                        applied.push_back(text.mid(1).toInt());
                        ++count;
                    }
            return false;
        }

    private:
        std::vector<int> &shown;
        std::vector<int> &applied;
        std::atomic<int> &count;
    };

    HostileService service;
    // The service is slow on purpose; no request may time out.
    TerminalHarness t{service.baseAddress(), requestBound(30000)};
    login_ViewController *c = nullptr;
    std::vector<int> lookups, consumptions;
    std::vector<int> applied; // both, in the order the main thread applied them
    std::atomic<int> appliedCount{0};
    bool allApplied = false;
    bool workersEnded = false;
    int offMainEvents = -1;
};

TEST_F(OverlappingWorkers, TwoHundredLookupsApplyInArrivalOrder) {
    threadWarnings = 0;
    burst();
    EXPECT_TRUE(allApplied) << lookups.size() + consumptions.size() << " of " << kWorkers
                            << " outcomes applied";
    EXPECT_TRUE(workersEnded);
    EXPECT_EQ(offMainEvents, 0);
    EXPECT_EQ(threadWarnings.load(), 0);
    EXPECT_EQ(service.requestsTo(kInfo), kWorkers + 1);
    EXPECT_EQ(service.requestsTo(kConsume), 0);

    // Every answer applied exactly once, each in the order it arrived.
    EXPECT_EQ(lookups.size(), std::size_t{kWorkers});
    EXPECT_EQ(consumptions.size(), std::size_t{0});
    std::vector<int> expected(kWorkers);
    std::iota(expected.begin(), expected.end(), 1000);
    EXPECT_EQ(applied, expected) << "applied: " << joined(applied);

    // Still a working terminal: back to the screen, one more lookup and one more consumption.
    t.dismissAlerts();
    TerminalHarness::tap(c->quit_btn_tijiao);
    ASSERT_TRUE(c->Yan_Btn->isVisible() && c->Yan_Btn->isEnabled());
    TerminalHarness::tap(c->Yan_Btn);
    EXPECT_TRUE(
        TerminalHarness::waitFor([&] { return c->tiaojiao_label1->text() == "标题为：晚餐"; }));
    TerminalHarness::tap(c->login_btn);
    EXPECT_TRUE(t.waitForAlert("好"));
}

} // namespace
