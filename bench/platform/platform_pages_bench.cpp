// The management platform's consumption pages over 100,000 consumptions: server time of one
// page (first, deep, one terminal), of the year's report (by day, by day and title, by month
// and terminal), of the overview and of the whole CSV, on SQLite and
// on PostgreSQL. The page must stay fast however many rows the period holds: it is one page
// of 50 rows and the totals, never the whole list.

#include "server/commands/store_factory.h"
#include "server/management/platform_handler.h"
#include "server/shop/shop_actions.h"
#include "server/store/postgres/pg_connection.h"
#include "server/store/sqlite/sqlite_db.h"
#include "store_backends.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>

using namespace vserver;

namespace {

// Times single management pages by calling the handler directly on the benchmark's thread, without
// pools or sockets. A Shop holds one filled store with its handler and a signed-in session; shop
// builds it on first use for each backend and hands the same one to every later benchmark. Each
// benchmark fixes its query before the loop, fetches the page through get, and reports an error
// when the status is not 200; the CSV one reads the streamed pieces instead.
constexpr int kConsumptions = 100000;
// Must stay at 16 or below: the PostgreSQL fill writes the terminal as a single hex digit after
// eleven zeros, and this has to match what terminalId makes.
constexpr int kTerminals = 10;
constexpr int kVouchers = 100;

// The handler's clock captures this, so a Shop must stay where it was built; shop keeps it behind
// a pointer. The constructor's order matters too: the vouchers must exist before fill uses their
// numbers, and the operator before signIn.
struct Shop {
    explicit Shop(test::Backend backend)
        : place(backend), store(openVoucherStore(place.location(), {.create = true})),
          handler(*store, {false, PasswordHashCost::minimal(), [this] { return now; }}) {
        const auto merchant = store->ensureMerchant("Bench shop");
        for (int t = 0; t < kTerminals; ++t)
            store->bindTerminal({terminalId(t), merchant, "qr_iphone", "till " + std::to_string(t),
                                 "1", hashPassword("pw", PasswordHashCost::minimal())});
        VoucherRecord pattern;
        pattern.merchantId = merchant;
        pattern.title = "午餐券";
        pattern.consumeType = "次";
        pattern.usesLeft = 1'000'000'000;
        std::ostringstream ignored;
        const auto issued =
            issueBatch(*store, {"bench", now}, pattern, kVouchers, std::nullopt, ignored);
        firstVoucher = issued.vouchers.front().number;
        OperatorRecord op;
        op.login = "bench";
        op.merchantId = merchant;
        op.passwordHash = hashPassword("pw", PasswordHashCost::minimal());
        store->addOperator(op);
        fill(backend, merchant, issued.vouchers);
        cookie = signIn();
    }

    // Always twelve characters for values up to 255: 3 gives 000000000003 and 10 gives
    // 00000000000A.
    static std::string terminalId(int t) {
        char id[13];
        std::snprintf(id, sizeof id, "0000000000%02X", t);
        return id;
    }

    // One consumption every ~5 minutes over the last year, written in one transaction
    // straight into the tables (consuming one by one would only measure commits).
    void fill(test::Backend backend, std::int64_t merchant,
              const std::vector<VoucherRecord> &vouchers) {
        const std::time_t start = now - 365 * 24 * 3600;
        // Whole seconds: 31,536,000 / 100,000 is 315 after rounding down. The last row then lies
        // 99,999 * 315 s after the start, about ten hours before now, so no row is in the future.
        const std::time_t step = 365 * 24 * 3600 / kConsumptions;
        if (backend == test::Backend::sqlite) {
            // A second connection to the store's own file. The loop and the SQL in the other
            // branch must produce the same rows, or the two backends would not be comparable.
            Database db(place.location(), false);
            Transaction tx(db);
            for (int i = 0; i < kConsumptions; ++i)
                db.prepare("INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                           "uses_left_after, merchant_id) VALUES (?, ?, ?, 1, 5, ?)")
                    .bind(1, static_cast<std::int64_t>(start + i * step))
                    .bind(2, terminalId(i % kTerminals))
                    .bind(3, vouchers[i % kVouchers].number)
                    .bind(4, merchant)
                    .run();
            tx.commit();
        } else {
            pg::Connection c(place.location());
            // Builds a quoted list such as 'V1','V2' for the SQL array. The numbers are inserted
            // as they are, so they must not contain a quote.
            const std::string numbers = [&] {
                std::string list;
                for (const VoucherRecord &v : vouchers)
                    list += (list.empty() ? "'" : ",'") + v.number + "'";
                return list;
            }();
            // The server generates the rows itself, so a single statement crosses the connection.
            // generate_series includes both ends, hence the count minus one, and SQL arrays start
            // at 1, hence 1 + i % 100: row 0 gets the first voucher, as in the SQLite loop.
            // ANALYZE then gives the planner statistics that match the filled table.
            const std::string sql =
                "INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                "uses_left_after, merchant_id) SELECT " +
                std::to_string(start) + " + i * " + std::to_string(step) +
                ", '00000000000' || upper(to_hex(i % " + std::to_string(kTerminals) +
                ")), (ARRAY[" + numbers + "])[1 + i % " + std::to_string(kVouchers) + "], 1, 5, " +
                std::to_string(merchant) + " FROM generate_series(0, " +
                std::to_string(kConsumptions - 1) + ") AS i; ANALYZE";
            c.exec(sql.c_str());
        }
    }

    std::string signIn() {
        HttpRequest request{"POST",
                            "/login",
                            "",
                            {{"content-type", "application/x-www-form-urlencoded"}},
                            "login=bench&password=pw",
                            "127.0.0.1",
                            false};
        // The temporary answer lives until the loop ends, because the range binds to one of its
        // members. The cookie is cut at the first semicolon, leaving the name=value pair that get
        // sends.
        for (const auto &[name, value] : handler.handle(request).headers)
            if (name == "Set-Cookie")
                return value.substr(0, value.find(';'));
        return {};
    }

    // Returns the answer as the handler gives it and does not read any pieces, so a caller that
    // wants a streamed file has to drain it.
    HttpResponse get(const std::string &path, const std::string &query) {
        HttpRequest request{"GET", path, query, {{"cookie", cookie}}, "", "127.0.0.1", false};
        return handler.handle(request);
    }

    // Declared first because the handler's clock returns it and fill counts back from it. The
    // clock stands still, so a period of 365 days covers the same rows however long the benchmarks
    // run.
    std::time_t now = std::time(nullptr);
    test::StoreLocation place;
    std::unique_ptr<VoucherStore> store;
    management::PlatformHandler handler;
    std::string cookie;
    std::string firstVoucher;
};

// The benchmarks call this before their timed loop, so the filling is not measured, and the
// library's repeated calls of a benchmark find the shop ready. The PostgreSQL shop is built only
// when a benchmark with argument 1 runs. There is no lock, which suits benchmarks that run on one
// thread.
Shop &shop(test::Backend backend) {
    static std::unique_ptr<Shop> shops[2];
    auto &s = shops[backend == test::Backend::sqlite ? 0 : 1];
    if (!s)
        s = std::make_unique<Shop>(backend);
    return *s;
}

test::Backend backendOf(const benchmark::State &state) {
    return state.range(0) == 0 ? test::Backend::sqlite : test::Backend::postgres;
}

// An error page can come back faster than a real one and would pass for a good time, so the run is
// marked as failed instead.
void checkPage(benchmark::State &state, const HttpResponse &r) {
    if (r.status != 200)
        state.SkipWithError("the page was not answered");
}

void BM_ConsumptionsFirstPage(benchmark::State &state) {
    Shop &s = shop(backendOf(state));
    for (auto _ : state) {
        const HttpResponse r = s.get("/consumptions", "period=365");
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

// The oldest page: its cursor stands below 99,950 newer rows.
void BM_ConsumptionsDeepPage(benchmark::State &state) {
    Shop &s = shop(backendOf(state));
    // Repeats fill's start and step and must change with them: 50 steps of 315 s put the cursor
    // 15,750 s after the first row.
    const std::time_t oldest = s.now - 365 * 24 * 3600 + 50 * (365 * 24 * 3600 / kConsumptions);
    const std::string query = "period=365&before=" + std::to_string(oldest) + "-999999999";
    for (auto _ : state) {
        const HttpResponse r = s.get("/consumptions", query);
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

void BM_ConsumptionsOneTerminal(benchmark::State &state) {
    Shop &s = shop(backendOf(state));
    // Every tenth row belongs to this terminal, so the filter matches 10,000 of the 100,000
    // consumptions.
    const std::string query = "period=365&terminal=" + Shop::terminalId(3);
    for (auto _ : state) {
        const HttpResponse r = s.get("/consumptions", query);
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

void BM_ReportOfTheYear(benchmark::State &state) {
    Shop &s = shop(backendOf(state));
    for (auto _ : state) {
        const HttpResponse r = s.get("/report", "period=365");
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

// The year by day and title (what the report was before it grouped), and by month and terminal.
void BM_ReportOfTheYearByTitle(benchmark::State &state) {
    // All the vouchers come from one pattern and share its title, so the split adds a grouping key
    // but just one title per day.
    Shop &s = shop(backendOf(state));
    for (auto _ : state) {
        const HttpResponse r = s.get("/report", "period=365&split=title");
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

void BM_ReportOfTheYearByMonthAndTerminal(benchmark::State &state) {
    // A year touches at most 13 calendar months, so with 10 terminals the result stays within 130
    // groups, though all the rows still have to be counted.
    Shop &s = shop(backendOf(state));
    for (auto _ : state) {
        const HttpResponse r = s.get("/report", "period=365&group=month&split=terminal");
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

void BM_Overview(benchmark::State &state) {
    Shop &s = shop(backendOf(state));
    for (auto _ : state) {
        const HttpResponse r = s.get("/", "");
        checkPage(state, r);
        benchmark::DoNotOptimize(r.body.data());
    }
}

void BM_CsvOfTheYear(benchmark::State &state) {
    Shop &s = shop(backendOf(state));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const HttpResponse r = s.get("/consumptions.csv", "period=365");
        // Set back for each pass, so the counter shows the size of one file and not the sum of the
        // passes.
        bytes = 0;
        // The rows are produced as the pieces are asked for, so the time of the whole file
        // includes this loop, which stops at the first empty piece.
        for (std::string piece = r.pieces(); !piece.empty(); piece = r.pieces())
            bytes += piece.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Argument 0: SQLite, 1: PostgreSQL.
BENCHMARK(BM_ConsumptionsFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsumptionsDeepPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsumptionsOneTerminal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOfTheYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOfTheYearByTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOfTheYearByMonthAndTerminal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The number of passes is fixed at three, so the library does not choose its own count for this
// one.
BENCHMARK(BM_CsvOfTheYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
