// A long day at the counter: the real controller, offscreen, driven by taps through many
// cycles of opening and leaving the verification, query and records screens. Reports the
// live QObjects, the resident memory and how long each opening and "返回" take, at
// checkpoints along the way.
//
//   longday_bench [--cycles N] [--every K]
//
// Targets: after 2,000 cycles at most 10 MiB and 500 QObjects more than after the first, and
// the last openings as fast as the first ones (within 20%).

#include "tests/support/terminal_harness.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *kRecord = "/client/getConsumeRecord";
// Timings are taken over this many cycles before each checkpoint, as their lower quartile:
// the fastest quarter is the least disturbed by other processes on a shared machine.
constexpr int kWindow = 50;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Every QObject in a tree: the top-level widgets with all they hold, and the application's.
long liveObjects() {
    long n = qApp->findChildren<QObject *>().size();
    for (QWidget *top : QApplication::topLevelWidgets())
        n += 1 + top->findChildren<QObject *>().size();
    return n;
}

// What a tap starts on the main thread, and the events it leaves behind (layout, paint,
// deferred deletes), all done.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

double timedTap(QWidget *button) {
    const auto start = Clock::now();
    TerminalHarness::tap(button);
    settle();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double lowerQuartile(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 4];
}

// The times of one cycle, in ms.
struct Cycle {
    double verification, query, records, back;
};

struct Checkpoint {
    int cycle;
    long objects;
    double rssMiB;
    Cycle typical;
};

Cycle typicalOf(const std::vector<Cycle> &cycles, std::size_t from, std::size_t to) {
    std::vector<double> v, q, r, b;
    for (std::size_t i = from; i < to; ++i) {
        v.push_back(cycles[i].verification);
        q.push_back(cycles[i].query);
        r.push_back(cycles[i].records);
        b.push_back(cycles[i].back);
    }
    return {lowerQuartile(v), lowerQuartile(q), lowerQuartile(r), lowerQuartile(b)};
}

} // namespace

int main(int argc, char **argv) {
    int cycles = 2000;
    int every = 250;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0)
            cycles = std::max(kWindow, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--every") == 0)
            every = std::max(kWindow, std::atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer(kRecord, ScriptedAnswer::json(R"({"result":1,"data":[{"ConsumedTime":)"
                                                 R"("03-14 15:09","VoucherNo":"V1","Title":)"
                                                 R"("午餐","ConsumedNumber":1}]})"));
    TerminalHarness t(service);
    // The reader goes as soon as it is up, without its slide: 2,000 of them would take
    // minutes of animation and say nothing about what stays behind.
    QPointer<CameraReader> reader;
    t.onReaderCreated = [&reader](CameraReader *r) { reader = r; };
    t.start();
    if (!t.login()) {
        std::fprintf(stderr, "the terminal did not log in\n");
        return 1;
    }
    login_ViewController *c = t.c;
    const auto dismissReader = [&reader] {
        if (reader)
            reader->dismiss(false);
        settle();
    };
    const auto recordsFetched = [&] {
        return TerminalHarness::waitFor(
            [&] { return c->tableView3 && c->tableView3->model()->rowCount() == 1; });
    };
    settle();

    std::vector<Cycle> times;
    std::vector<Checkpoint> checkpoints;
    checkpoints.push_back({0, liveObjects(), residentKiB() / 1024.0, {}});
    for (int i = 1; i <= cycles; ++i) {
        Cycle cycle{};
        cycle.verification = timedTap(c->Yan_btn);
        dismissReader();
        double back = timedTap(c->Btn_quit);

        cycle.query = timedTap(c->Select_btn);
        dismissReader();
        back += timedTap(c->Btn_quit);

        cycle.records = timedTap(c->Record_btn);
        if (!recordsFetched()) {
            std::fprintf(stderr, "cycle %d: the records did not arrive\n", i);
            return 1;
        }
        back += timedTap(c->Btn_quit);
        cycle.back = back / 3;
        times.push_back(cycle);

        if (i == 1 || i % every == 0 || i == cycles) {
            const std::size_t to = times.size();
            const std::size_t from = i == 1 ? 0 : to - std::min<std::size_t>(kWindow, to);
            // The first checkpoint's times are those of the cycles right after it, once the
            // first cycle has warmed the caches.
            checkpoints.push_back({i, liveObjects(), residentKiB() / 1024.0,
                                   i == 1 ? Cycle{} : typicalOf(times, from, to)});
        }
    }
    // The first openings, for comparison with the last ones.
    checkpoints[1].typical = typicalOf(times, 1, std::min<std::size_t>(times.size(), kWindow + 1));

    std::printf("long day: %d cycles of verification, query and records, offscreen\n", cycles);
    std::printf("opening times are lower quartiles of %d cycles (the first row: cycles 2-%d)\n",
                kWindow, kWindow + 1);
    std::printf("%7s %9s %9s %14s %9s %9s %9s\n", "cycle", "QObjects", "RSS MiB", "verification",
                "query", "records", "返回");
    for (const Checkpoint &p : checkpoints) {
        if (p.cycle == 0) {
            std::printf("%7s %9ld %9.1f\n", "login", p.objects, p.rssMiB);
            continue;
        }
        std::printf("%7d %9ld %9.1f %11.2f ms %6.2f ms %6.2f ms %6.2f ms\n", p.cycle, p.objects,
                    p.rssMiB, p.typical.verification, p.typical.query, p.typical.records,
                    p.typical.back);
    }
    const Checkpoint &first = checkpoints[1];
    const Checkpoint &last = checkpoints.back();
    const long moreObjects = last.objects - first.objects;
    const double moreMiB = last.rssMiB - first.rssMiB;
    std::printf("QObjects +%ld after the first cycle (target at most 500): %s\n", moreObjects,
                moreObjects <= 500 ? "met" : "MISSED");
    std::printf("RSS +%.1f MiB after the first cycle (target at most 10): %s\n", moreMiB,
                moreMiB <= 10 ? "met" : "MISSED");
    const auto ratio = [](double lastMs, double firstMs) {
        return firstMs > 0 ? lastMs / firstMs : 0;
    };
    const double ratios[] = {ratio(last.typical.verification, first.typical.verification),
                             ratio(last.typical.query, first.typical.query),
                             ratio(last.typical.records, first.typical.records),
                             ratio(last.typical.back, first.typical.back)};
    bool steady = true;
    for (double r : ratios)
        steady = steady && r >= 0.8 && r <= 1.2;
    std::printf("last/first opening: verification %.2fx, query %.2fx, records %.2fx, 返回 %.2fx "
                "(target 0.8-1.2x): %s\n",
                ratios[0], ratios[1], ratios[2], ratios[3], steady ? "met" : "MISSED");
    return 0;
}
