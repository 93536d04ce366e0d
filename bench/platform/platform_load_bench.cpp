// Fairness of the management platform under load, as ratios measured in one run on SQLite, with
// the real password cost and the platform's own pools (no sockets: the HTTP layer is measured
// elsewhere):
//
//   - a page (a shop's terminals) fetched alone, then by 50 sessions at once while they sign in
//     and browse: p50 and p99 of each, and their ratios (target: p50 within 3x, p99 within
//     10x of alone);
//   - the same page of one merchant while another merchant runs 8 year reports without a
//     pause: p50 ratio (target: below 2x).
//
//   platform_load_bench [--sessions N] [--rounds R]

#include "server/commands/store_factory.h"
#include "server/management/platform_handler.h"
#include "server/shop/shop_actions.h"
#include "server/store/sqlite/sqlite_db.h"
#include "store_backends.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a SQLite store with two shops, then calls the platform's handler in process from many
// threads and times how long a page takes to come back. Platform owns the store, the handler and
// the exchange built on it; call turns the exchange's callback into a blocking answer, and signIn
// and timedGet both go through it. main keeps one probe session for the whole run and fetches the
// same page in three phases: alone, among clerks who sign in and browse, and beside eight report
// loops. The threads of a phase are joined before its samples are sorted, so the phases do not
// overlap.
constexpr int kYearConsumptions = 100000;

// Twelve characters plus the terminator fill the buffer exactly. The merchant takes two hex digits
// and the terminal three, so merchant 2 with terminal 7 gives 000000002007 and the two shops never
// share an id.
std::string terminalId(int merchant, int t) {
    char id[13];
    std::snprintf(id, sizeof id, "0000000%02X%03X", merchant, t);
    return id;
}

// The first header with this exact spelling wins, since the comparison is case-sensitive. Without
// a match the result is empty, which trySignIn passes on as an empty cookie.
std::string headerOf(const HttpResponse &r, const std::string &name) {
    for (const auto &[key, value] : r.headers)
        if (key == name)
            return value;
    return {};
}

// Works on the text, not on parsed HTML: value must follow name directly, with one space between
// them. From name="a" value="xy" it returns xy; entities are left as they are.
std::string valueOf(const std::string &body, const std::string &name) {
    const std::string marker = "name=\"" + name + "\" value=\"";
    const auto at = body.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return body.substr(start, body.find('"', start) - start);
}

// Once the constructor is done, one object serves all the threads of a phase. The only member that
// the methods here change themselves while threads run is the atomic busyLogins.
struct Platform {
    Platform()
        : store(openVoucherStore(place.location(), {.create = true})),
          handler(*store,
                  {false, PasswordHashCost::interactive(), [] { return std::time(nullptr); }}),
          exchange(management::platformExchange(handler)) {
        const std::time_t now = std::time(nullptr);
        for (const char *name : {"Year shop", "Busy shop"}) {
            const auto merchant = store->ensureMerchant(name);
            const int index = static_cast<int>(merchant);
            for (int t = 0; t < 10; ++t)
                store->bindTerminal({terminalId(index, t), merchant, "qr_iphone",
                                     "till " + std::to_string(t), "1",
                                     hashPassword("pw", PasswordHashCost::minimal())});
            VoucherRecord pattern;
            pattern.merchantId = merchant;
            pattern.title = "午餐券";
            pattern.consumeType = "次";
            pattern.usesLeft = 1'000'000'000;
            std::ostringstream ignored;
            const auto issued =
                issueBatch(*store, {"bench", now}, pattern, 20, std::nullopt, ignored);
            // A year of consumptions for the first shop, a few days' for the second.
            const int rows = index == 1 ? kYearConsumptions : kYearConsumptions / 10;
            // Integer steps spread the rows over the span: 31,536,000 s over 100,000 rows is one
            // every 315 s, and 259,200 s over 10,000 rows is one every 25 s. The rounding leaves a
            // gap at the end, so the year's last row lies about ten hours before now.
            const std::time_t span = index == 1 ? 365 * 24 * 3600 : 3 * 24 * 3600;
            // The rows go straight into the table, past the store, in one transaction instead of
            // one commit per row. Since 20 vouchers is a multiple of 10 terminals, each voucher is
            // consumed at one terminal: voucher 13 is always at terminal 3.
            Database db(place.location(), false);
            Transaction tx(db);
            for (int i = 0; i < rows; ++i)
                db.prepare("INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                           "uses_left_after, merchant_id) VALUES (?, ?, ?, 1, 5, ?)")
                    .bind(1, static_cast<std::int64_t>(now - span + i * (span / rows)))
                    .bind(2, terminalId(index, i % 10))
                    .bind(3, issued.vouchers[i % 20].number)
                    .bind(4, merchant)
                    .run();
            tx.commit();
        }
    }

    // Blocks the calling thread until the responder is called, so each client thread has at most
    // one request open. The lambda holds its own share of the promise, which keeps it alive for
    // the responder.
    HttpResponse call(HttpRequest request) {
        auto answer = std::make_shared<std::promise<HttpResponse>>();
        auto future = answer->get_future();
        exchange(std::move(request),
                 HttpResponder([answer](HttpResponse &&r) { answer->set_value(std::move(r)); }));
        HttpResponse r = future.get();
        // A streamed answer carries its content in pieces, and an empty piece marks the end.
        // Reading happens on the calling thread and is therefore part of the time that timedGet
        // reports.
        if (r.pieces) // a file is read to its end, as a browser would
            for (std::string piece = r.pieces(); !piece.empty(); piece = r.pieces())
                r.body += piece;
        return r;
    }

    // The password is derived from the login, and trySignIn builds the same one, so the two must
    // change together. The hash uses the interactive cost because sign-ins are part of the
    // measured load, while the terminals get the minimal cost to keep the setup short.
    void addOperator(const std::string &login, std::int64_t merchant) {
        OperatorRecord op;
        op.login = login;
        op.merchantId = merchant;
        op.passwordHash = hashPassword("password-" + login, PasswordHashCost::interactive());
        store->addOperator(op);
    }

    // Signs in through the login form, again after a pause when the server is busy; the
    // session cookie.
    std::string signIn(const std::string &login, const std::string &address) {
        // The loop ends only with a session, and any answer without one counts as busy. The login
        // must therefore have been added before, or this never returns.
        for (;;) {
            std::string cookie = trySignIn(login, address);
            if (!cookie.empty())
                return cookie;
            ++busyLogins;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // One attempt takes two requests: the form is fetched for its cookie and its hidden login_csrf
    // value, and both go back with the password. The values enter the form body unescaped, so a
    // login must consist of characters that need no escaping.
    std::string trySignIn(const std::string &login, const std::string &address) {
        const HttpResponse form = call({"GET", "/login", "", {}, "", address, false});
        const std::string formCookie = headerOf(form, "Set-Cookie");
        const HttpResponse r = call({"POST",
                                     "/login",
                                     "",
                                     {{"content-type", "application/x-www-form-urlencoded"},
                                      {"cookie", formCookie.substr(0, formCookie.find(';'))}},
                                     "login_csrf=" + valueOf(form.body, "login_csrf") +
                                         "&login=" + login + "&password=password-" + login,
                                     address,
                                     false});
        // A redirect is the sign of success here; any other status gives an empty string, which
        // signIn takes as a reason to wait and try again.
        if (r.status != 303)
            return {};
        const std::string cookie = headerOf(r, "Set-Cookie");
        // Keeps the name=value pair and drops the attributes, so "s=1; Path=/" becomes "s=1", the
        // form a Cookie header needs.
        return cookie.substr(0, cookie.find(';'));
    }

    std::atomic<int> busyLogins{0};

    // Milliseconds the page took, or -1 when it was refused.
    double timedGet(const std::string &cookie, const std::string &path, const std::string &query,
                    int *status = nullptr) {
        const auto start = Clock::now();
        const HttpResponse r =
            call({"GET", path, query, {{"cookie", cookie}}, "", "127.0.0.1", false});
        // The elapsed time is returned whatever the status was, so a caller that wants to leave
        // refusals out has to pass this pointer and look at it.
        if (status)
            *status = r.status;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    // The order of these members matters: the store opens at the place, the handler refers to the
    // store and the exchange is made from the handler. Destruction runs the other way round, so
    // nothing outlives what it refers to.
    test::StoreLocation place{test::Backend::sqlite};
    std::unique_ptr<VoucherStore> store;
    management::PlatformHandler handler;
    HttpHandler exchange;
};

struct Percentiles {
    double p50 = 0, p99 = 0;
};

// Takes its own copy because it sorts. No samples gives zero for both values.
Percentiles percentiles(std::vector<double> samples) {
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        // The index is the rounded-down share of the count, without interpolation: with 300
        // samples p50 is index 150 and p99 index 297. The min keeps the index inside the vector
        // even for a share of 1.
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
    };
    return {at(0.50), at(0.99)};
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char **argv) {
    int sessions = 50;
    int rounds = 3;
    // Options are read in pairs, so an unknown name is skipped together with its value and a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--sessions"))
            sessions = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    std::printf("setting up: two shops, %d consumptions over a year, %d operators\n",
                kYearConsumptions, sessions + 2);
    Platform platform;
    // Merchants 1 and 2 are expected to be the shops in the order the constructor creates them;
    // its test for index 1 relies on the same numbering. The clerks belong to the probe's shop, so
    // they fetch the very page that was timed alone.
    platform.addOperator("year", 1);
    platform.addOperator("probe", 2);
    for (int s = 0; s < sessions; ++s)
        platform.addOperator("clerk" + std::to_string(s), 2);
    const std::string probe = platform.signIn("probe", "127.0.0.2");
    const std::string page = "/terminals";

    // Alone: the page and nothing else.
    std::vector<double> alone;
    for (int i = 0; i < 10; ++i)
        platform.timedGet(probe, page, ""); // warm
    for (int i = 0; i < 300; ++i)
        alone.push_back(platform.timedGet(probe, page, ""));
    const Percentiles quiet = percentiles(alone);

    // 50 sessions at once: each signs in (the real password cost), browses a few pages with a
    // short pause, signs in again, and so on.
    std::vector<std::vector<double>> seen(sessions);
    std::atomic<int> refused{0};
    {
        std::vector<std::thread> clerks;
        // The number s is captured by value because the loop moves on while the thread runs.
        // Everything else is captured by reference and stays valid because the threads are joined
        // before the block ends.
        for (int s = 0; s < sessions; ++s)
            clerks.emplace_back([&, s] {
                const std::string login = "clerk" + std::to_string(s);
                const std::string address = "127.0.1." + std::to_string(s + 1);
                for (int round = 0; round < rounds; ++round) {
                    const std::string cookie = platform.signIn(login, address);
                    for (int i = 0; i < 10; ++i) {
                        int status = 0;
                        const double ms = platform.timedGet(cookie, page, "", &status);
                        // Each thread appends to its own vector and the outer one is never
                        // resized, so no lock is needed. The refusals share one counter, which is
                        // why it is atomic.
                        if (status == 200)
                            seen[s].push_back(ms);
                        else
                            ++refused;
                        // Adds load without being timed: consumptions on even turns, vouchers on
                        // odd ones.
                        platform.timedGet(cookie, i % 2 ? "/vouchers" : "/consumptions", "");
                        // Pauses run from 100 to 199 ms and differ by clerk and turn, so the
                        // clerks do not move in step, yet each run repeats them. Clerk 3 on turn 2
                        // waits 100 + (21 + 26) = 147 ms.
                        sleepMs(100 + (s * 7 + i * 13) % 100);
                    }
                }
            });
        for (auto &t : clerks)
            t.join();
    }
    std::vector<double> busy;
    for (const auto &samples : seen)
        busy.insert(busy.end(), samples.begin(), samples.end());
    const Percentiles crowd = percentiles(busy);

    // One merchant's 8 year reports, again and again, against another merchant's page.
    const std::string year = platform.signIn("year", "127.0.0.3");
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0}, reportsRefused{0};
    std::vector<std::thread> heavy;
    for (int r = 0; r < 8; ++r)
        heavy.emplace_back([&] {
            // The flag is read between reports, so a report under way is finished before its
            // thread can be joined. All eight threads use the same session.
            while (!stop) {
                int status = 0;
                platform.timedGet(year, "/report", "period=365", &status);
                if (status == 200)
                    ++reports;
                else {
                    ++reportsRefused;
                    // Without this pause a refused thread would ask again at once and load the
                    // platform with refusals instead of reports.
                    sleepMs(100); // as "请稍后再试" asks
                }
            }
        });
    // Gives the reports time to get going before the first probe fetch is timed.
    sleepMs(500);
    std::vector<double> beside;
    for (int i = 0; i < 300; ++i) {
        beside.push_back(platform.timedGet(probe, page, ""));
        sleepMs(5);
    }
    // Must come before the joins, which would otherwise wait forever.
    stop = true;
    for (auto &t : heavy)
        t.join();
    const Percentiles shared = percentiles(beside);
    // Runs after the eight loops have ended, so it shows what one report costs with nothing beside
    // it.
    const double reportMs = platform.timedGet(year, "/report", "period=365");

    std::printf("page %s alone:              p50 %7.2f ms  p99 %7.2f ms  (%zu fetches)\n",
                page.c_str(), quiet.p50, quiet.p99, alone.size());
    // The sign-in count covers the clerks alone, 50 * 3 = 150 by default, while the number asked
    // to wait counts every failed attempt, including those of probe and year.
    std::printf("page with %d sessions:       p50 %7.2f ms  p99 %7.2f ms  (%zu fetches, %d "
                "refused; %d sign-ins, %d asked to wait)\n",
                sessions, crowd.p50, crowd.p99, busy.size(), refused.load(), sessions * rounds,
                platform.busyLogins.load());
    std::printf(
        "  ratio to alone:            p50 %5.2fx (target < 3x)  p99 %5.2fx (target < 10x)\n",
        crowd.p50 / quiet.p50, crowd.p99 / quiet.p99);
    std::printf("page beside 8 year reports:  p50 %7.2f ms  p99 %7.2f ms  (%d reports done, "
                "%d asked to wait; one report alone %.0f ms)\n",
                shared.p50, shared.p99, reports.load(), reportsRefused.load(), reportMs);
    std::printf("  ratio to alone:            p50 %5.2fx (target < 2x)\n", shared.p50 / quiet.p50);
    // The targets are printed beside the ratios for the reader; a missed one does not change the
    // exit code.
    return 0;
}
