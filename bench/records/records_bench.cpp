// From the bytes of a record answer to the first screen of rows: decoding, reading the rows,
// filling the lists and laying out the table, against decoding the same JSON alone.
// Run offscreen: records_bench [--benchmark_filter=...]

#include "app/TarnelAppDelegate.h"
#include "terminal/login_ViewController.h"
#include "terminal/record_lists.h"
#include "terminal/records_table_model.h"

#include <QApplication>
#include <QImage>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <map>

#include <memory>
#include <string>

namespace {

// Rows as the service sends them: short times, twelve-digit numbers, a few titles.
std::string answerOf(int rows) {
    static const char *titles[] = {"午餐券", "双人午餐套餐", "咖啡兑换券（大杯）", "Car wash"};
    std::string body = R"({"result":"1","data":[)";
    char row[256];
    for (int i = 0; i < rows; ++i) {
        std::snprintf(row, sizeof row,
                      R"(%s{"ConsumedTime":"%02d-%02d %02d:%02d","VoucherNo":"8812%08d",)"
                      R"("Title":"%s","ConsumedNumber":%d})",
                      i ? "," : "", i % 12 + 1, i % 28 + 1, i % 24, i % 60, i, titles[i % 4],
                      i % 5 + 1);
        body += row;
    }
    return body + "]}";
}

const std::string &answerFor(int rows) {
    static std::map<int, std::string> bodies;
    auto &body = bodies[rows];
    if (body.empty())
        body = answerOf(rows);
    return body;
}

// One controller with its records table on screen, as the records screen has it.
struct Screen {
    QWidget window;
    std::unique_ptr<login_ViewController> c;
    QImage image{320, 350, QImage::Format_ARGB32_Premultiplied};
    Screen() {
        window.resize(320, 480);
        c = std::make_unique<login_ViewController>(TerminalConfig{}, &window);
        c->createRecordsTables();
        c->tableView3->show();
        window.show();
    }
    void layOutFirstRows() {
        c->tableView3->doItemsLayout();
        c->tableView3->render(&image);
    }
};

// Kept for the whole run, past the end of the application object.
Screen &screen() {
    static Screen *s = new Screen;
    return *s;
}

// The path of a fetch: decode and read on the worker, swap the lists and draw on the main.
void wholePath(const std::string &bytes) {
    std::optional<service::Json> answer = service::readJson(bytes);
    benchmark::DoNotOptimize(service::resultText(answer));
    RecordColumns columns = readRecordColumns(answer);
    answer.reset();
    fillRecordLists(*screen().c, columns);
    screen().layOutFirstRows();
}

void BM_ParseOnly(benchmark::State &state) {
    const std::string &body = answerFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        service::Json value = service::Json::parse(body, nullptr, false);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_WholePath(benchmark::State &state) {
    const std::string &body = answerFor(static_cast<int>(state.range(0)));
    wholePath(body); // fonts and glyphs are loaded once per run, not per answer
    for (auto _ : state)
        wholePath(body);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// The main thread's share alone: swapping the read rows in and drawing the first screen.
void BM_MainThreadPart(benchmark::State &state) {
    const std::string &body = answerFor(static_cast<int>(state.range(0)));
    wholePath(body);
    const std::optional<service::Json> answer = service::readJson(body);
    for (auto _ : state) {
        state.PauseTiming();
        RecordColumns columns = readRecordColumns(answer);
        state.ResumeTiming();
        fillRecordLists(*screen().c, columns);
        screen().layOutFirstRows();
        state.PauseTiming();
        columns = {}; // the earlier rows are freed on the worker
        state.ResumeTiming();
    }
}

// The heap's highest point while a measurement runs: every allocation of the process goes
// through these, Qt's and the JSON library's alike.
std::atomic<bool> tracking{false};
std::atomic<long> liveBytes{0};
std::atomic<long> peakBytes{0};

void note(long delta) {
    const long now = liveBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Bytes per row: the body, the highest heap on the way above what was there before, and what
// the filled lists keep.
void BM_MemoryPerRow(benchmark::State &state) {
    const int rows = static_cast<int>(state.range(0));
    double peak = 0, kept = 0, bodyBytes = 0;
    for (auto _ : state) {
        Screen &s = screen();
        s.c->recordsModel->reload([&] {
            s.c->TimeArray = s.c->NumArray = s.c->TitleArray = s.c->NArray = QStringList();
        });
        auto body = std::make_unique<std::string>(answerOf(rows));
        bodyBytes = static_cast<double>(body->size());
        liveBytes = 0;
        peakBytes = 0;
        tracking = true;
        // The worker's part: the body is dropped once decoded.
        std::optional<service::Json> answer = service::readJson(*body);
        body.reset();
        RecordColumns columns = readRecordColumns(answer);
        answer.reset();
        fillRecordLists(*s.c, columns);
        s.layOutFirstRows();
        tracking = false;
        // Measured from before the body arrived.
        peak = static_cast<double>(peakBytes) + bodyBytes;
        kept = static_cast<double>(liveBytes) + bodyBytes;
    }
    state.counters["body_B_per_row"] = bodyBytes / rows;
    state.counters["peak_B_per_row"] = peak / rows;
    state.counters["kept_B_per_row"] = kept / rows;
}

BENCHMARK(BM_ParseOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePath)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainThreadPart)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPerRow)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);

static void *counted(void *p) {
    if (p && tracking.load(std::memory_order_relaxed))
        note(static_cast<long>(malloc_usable_size(p)));
    return p;
}
void *malloc(size_t size) {
    return counted(__libc_malloc(size));
}
void *calloc(size_t count, size_t size) {
    return counted(__libc_calloc(count, size));
}
void *memalign(size_t alignment, size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **out, size_t alignment, size_t size) {
    void *p = counted(__libc_memalign(alignment, size));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void *p) {
    if (p && tracking.load(std::memory_order_relaxed))
        note(-static_cast<long>(malloc_usable_size(p)));
    __libc_free(p);
}
void *realloc(void *p, size_t size) {
    const long before = p && tracking.load(std::memory_order_relaxed)
                            ? static_cast<long>(malloc_usable_size(p))
                            : 0;
    void *q = __libc_realloc(p, size);
    if (tracking.load(std::memory_order_relaxed) && (q || size == 0))
        note((q ? static_cast<long>(malloc_usable_size(q)) : 0) - before);
    return q;
}
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTerminalLook();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
