// Time a worker spends on a deeply nested answer: decoding it and making every text the
// screens show of it. The answer is the hostile service's: lists nested `levels` deep in
// `result`, `DeviceName` and `Title` each (the hostile tests send 100,000 levels).
// Run: answers_bench [--benchmark_filter=...]

#include "service/answer.h"
#include "service/startup_messages.h"
#include "service/voucher_messages.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string nested(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

std::string deepAnswer(int levels) {
    return "{\"result\":" + nested(levels) + ",\"data\":{\"DeviceName\":" + nested(levels) +
           ",\"Title\":" + nested(levels) + "}}";
}

void DeepAnswerClassified(benchmark::State &state) {
    const service::Body body = deepAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const service::Classified answer = service::classify(body);
        benchmark::DoNotOptimize(answer.outcome);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body->size()));
}
BENCHMARK(DeepAnswerClassified)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole of a lookup's worker: decoded as a success, then every text made of it.
void DeepAnswerTextsMade(benchmark::State &state) {
    const int levels = static_cast<int>(state.range(0));
    const service::Body body = "{\"result\":1,\"data\":{\"DeviceName\":" + nested(levels) +
                               ",\"Title\":" + nested(levels) + ",\"Remark\":" + nested(levels) +
                               "}}";
    for (auto _ : state) {
        const service::Classified answer = service::classify(body);
        const service::Json *data = service::dataOf(answer.answer);
        benchmark::DoNotOptimize(service::readLoginTexts(data));
        benchmark::DoNotOptimize(service::readVoucherTexts(data));
        benchmark::DoNotOptimize(service::querySummary(data));
    }
}
BENCHMARK(DeepAnswerTextsMade)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
