// Long texts from the service: the real controller, offscreen, gets an answer with one text
// member of SIZE bytes (plain ASCII, CJK, or words that wrap) and shows it where the screens
// show that member. Measured: the longest the main thread is held by one event (the
// hand-over that fills the screen, the layout, the paint) from the tap until the outcome is
// on screen and drawn.
//
//   longtext_bench [--size BYTES] [--only SCREEN]
//
// SCREEN is one of menu, dialog, query, print, records. Target: no event over 100 ms for
// any text within the 64 MiB body cap (the default size is 5 MB).

#include "tests/support/terminal_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times every event the main thread delivers from its event loop (not those sent from
// inside another), and keeps the longest.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (depth > 0)
            return QApplication::notify(receiver, event);
        ++depth;
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        --depth;
        if (ms > longestMs) {
            longestMs = ms;
            longestType = event->type();
        }
        busyMs += ms;
        return done;
    }
    void reset() {
        longestMs = 0;
        busyMs = 0;
        longestType = QEvent::None;
    }
    double longestMs = 0;
    double busyMs = 0;
    QEvent::Type longestType = QEvent::None;

private:
    int depth = 0;
};

const char *kLogin = "/client/getDeviceConf";
const char *kInfo = "/client/getVoucherInfo";
const char *kConsume = "/client/setVoucherConsume";
const char *kRecord = "/client/getConsumeRecord";

std::string repeated(const std::string &piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

struct Kind {
    const char *name;
    const char *piece;
};
const Kind kKinds[] = {{"ASCII", "x"}, {"CJK", "凭证"}, {"worded", "lunch voucher for two "}};

// One member of one answer, long, and the screen where it shows.
struct Case {
    const char *screen;
    const char *member;
};
const Case kCases[] = {
    {"menu", "DeviceName"},      {"menu", "SupportTel"},
    {"dialog", "Title"},         {"dialog", "Remaining"},
    {"dialog", "Remark"},        {"dialog", "DefaultConsumeNumber"},
    {"query", "ConsumeType"},    {"query", "Title"},
    {"query", "Remark"},         {"print", "PrintText"},
    {"records", "Title"},        {"records", "VoucherNo"},
    {"records", "ConsumedTime"}, {"records", "ConsumedNumber"},
};

// `members` with `member` replaced by `text`, as a JSON object.
std::string objectWith(std::vector<std::pair<std::string, std::string>> members,
                       const std::string &member, const std::string &text) {
    std::string json = "{";
    for (auto &[name, value] : members) {
        if (name == member)
            value = "\"" + text + "\"";
        json += (json.size() > 1 ? "," : "") + ("\"" + name + "\":") + value;
    }
    return json + "}";
}

std::string voucherData(const std::string &member, const std::string &text) {
    return objectWith({{"Title", "\"午餐\""},
                       {"Remaining", "5"},
                       {"Remark", "\"A\""},
                       {"DefaultConsumeNumber", "1"},
                       {"ConsumeType", "\"次\""}},
                      member, text);
}

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Result {
    bool shown = false;
    double longestMs = 0;
    double busyMs = 0;
    QEvent::Type longestType = QEvent::None;
};

// Runs one case on a new terminal: everything before the tap that brings the long text is
// unmeasured.
Result run(TimedApplication &app, const Case &c, const std::string &text) {
    ScriptedService service;
    service.answerStartupAndLogin();
    const std::string screen = c.screen;
    if (screen == "menu")
        service.answer(kLogin, ScriptedAnswer::json(R"({"result":1,"data":)" +
                                                    objectWith({{"DeviceName", "\"一号店\""},
                                                                {"SupportTel", "\"400-800\""}},
                                                               c.member, text) +
                                                    "}"));
    service.answer(kInfo,
                   ScriptedAnswer::json(R"({"result":1,"data":)" +
                                        voucherData(screen == "menu" ? "" : c.member, text) + "}"));
    service.answer(kConsume,
                   ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":")" + text + "\"}}"));
    service.answer(kRecord, ScriptedAnswer::json(R"({"result":1,"data":[)" +
                                                 objectWith({{"ConsumedTime", "\"03-14 15:09\""},
                                                             {"VoucherNo", "\"V1\""},
                                                             {"Title", "\"午餐\""},
                                                             {"ConsumedNumber", "1"}},
                                                            c.member, text) +
                                                 "]}"));

    HarnessOptions options;
    options.timeoutMs = 60000;
    TerminalHarness t(service, options);
    t.onReaderCreated = [](CameraReader *reader) { reader->dismiss(false); };
    t.start();
    Result result;
    if (!t.waitForLoginForm(60000))
        return result;
    login_ViewController *v = t.c;
    const auto measured = [&](QWidget *button, const std::function<bool()> &shown) {
        settle(300); // the reader's going and whatever else came before
        app.reset();
        TerminalHarness::tap(button);
        result.shown = TerminalHarness::waitFor(shown, 600000);
        settle(300); // the paints that follow
        result.longestMs = app.longestMs;
        result.busyMs = app.busyMs;
        result.longestType = app.longestType;
    };
    const auto alertShown = [&] { return t.lastAlert() != nullptr; };

    v->PassWord_Text->setText("1234");
    if (screen == "menu") {
        measured(v->login_btn,
                 [&] { return v->Pro_Lable && v->Yan_btn && v->Yan_btn->isVisible(); });
        return result;
    }
    TerminalHarness::tap(v->login_btn);
    if (!TerminalHarness::waitFor([&] { return v->Yan_btn && v->Yan_btn->isVisible(); }, 60000))
        return result;
    if (screen == "dialog" || screen == "print") {
        TerminalHarness::tap(v->Yan_btn);
        v->ID_Text->setText("V1");
        const auto dialogShown = [&] { return v->login_btn && v->login_btn->isVisible(); };
        if (screen == "dialog") {
            measured(v->Yan_Btn, dialogShown);
            return result;
        }
        TerminalHarness::tap(v->Yan_Btn);
        if (!TerminalHarness::waitFor(dialogShown, 600000))
            return result;
        measured(v->login_btn, alertShown);
    } else if (screen == "query") {
        TerminalHarness::tap(v->Select_btn);
        v->ID_Text->setText("V1");
        measured(v->Yan_Btn, alertShown);
    } else if (screen == "records") {
        measured(v->Record_btn, [&] { return v->tableView3->model()->rowCount() == 1; });
    }
    return result;
}

const char *eventName(QEvent::Type type) {
    switch (type) {
    case QEvent::MetaCall:
        return "hand-over";
    case QEvent::Paint:
    case QEvent::UpdateRequest:
        return "paint";
    case QEvent::LayoutRequest:
        return "layout";
    case QEvent::MouseButtonRelease:
        return "tap";
    default:
        return "other";
    }
}

// The offscreen platform says for every alert that it cannot pass size hints on.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtWarningMsg && text.contains("propagateSizeHints"))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

int main(int argc, char **argv) {
    std::size_t size = 5'000'000;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0)
            size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietOffscreenNotes);
    TimedApplication app(argc, argv);

    std::printf("one service text of %zu bytes, offscreen; longest main-thread event from the "
                "tap until shown and drawn\n",
                size);
    std::printf("%-8s %-21s %-7s %12s %-10s %12s\n", "screen", "member", "text", "longest ms",
                "(event)", "busy ms");
    double worst = 0;
    bool allShown = true;
    for (const Case &c : kCases) {
        if (!only.empty() && only != c.screen)
            continue;
        for (const Kind &kind : kKinds) {
            const std::string text = repeated(kind.piece, size);
            const Result r = run(app, c, text);
            allShown = allShown && r.shown;
            worst = std::max(worst, r.longestMs);
            std::printf("%-8s %-21s %-7s %12.1f %-10s %12.1f%s\n", c.screen, c.member, kind.name,
                        r.longestMs, eventName(r.longestType), r.busyMs,
                        r.shown ? "" : "  (not shown)");
            std::fflush(stdout);
        }
    }
    std::printf("worst case: %.1f ms (target at most 100 ms): %s\n", worst,
                worst <= 100 && allShown ? "met" : "MISSED");
    return 0;
}
