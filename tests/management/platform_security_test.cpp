// Sessions, CSRF tokens, merchant isolation, login throttling and headers of the platform.

#include "platform_fixture.h"

using namespace vserver;
using namespace vserver::test;
using management::PlatformHandler;

namespace {

using Platform = PlatformFixture;

// A live session gets 200 from /terminals, while a request with an ended or unknown id is
// redirected with 303. That difference is how the test tells whether an id still works, so it
// checks the page and not just the cookie text.
TEST_P(Platform, SessionCookieIsStrictAndRotatedAtLoginAndDroppedAtLogout) {
    Browser browser;
    get(browser, "/login");
    HttpResponse r = send(browser, "POST", "/login", "login=alice&password=secret-alice");
    ASSERT_EQ(r.status, 303);
    const std::string setCookie = header(r, "Set-Cookie");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(setCookie.find("Secure"), std::string::npos) << "plain HTTP cannot keep it";
    EXPECT_EQ(browser.cookie.size(), 64u);
    // Copied now because the helper stores each new cookie in the browser, so the next login
    // overwrites this id.
    const std::string first = browser.cookie;

    // Logging in again from the same browser gives a new id and ends the old one.
    r = send(browser, "POST", "/login", "login=alice&password=secret-alice");
    ASSERT_EQ(r.status, 303);
    EXPECT_NE(browser.cookie, first);
    // A separate browser replays the old id, which leaves the cookie held by `browser` alone for
    // the check after it.
    Browser stale{first, "", "192.0.2.10"};
    EXPECT_EQ(get(stale, "/terminals").status, 303);
    EXPECT_EQ(get(browser, "/terminals").status, 200);

    // Max-Age=0 only asks the browser to forget its cookie. Replaying the kept id afterwards shows
    // that the server has ended the session as well.
    const std::string second = browser.cookie;
    r = post(browser, "/logout");
    EXPECT_EQ(r.status, 303);
    EXPECT_NE(header(r, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    Browser after{second, "", "192.0.2.10"};
    EXPECT_EQ(get(after, "/terminals").status, 303);
}

TEST_P(Platform, SecureCookieUnderTls) {
    // A second handler shares the fixture's store and clock, so alice's account works here too;
    // only its options differ. The request is handed to it directly, which is why headers and
    // address are written out in full.
    management::PlatformHandler tls(store,
                                    {true, PasswordHashCost::minimal(), [this] { return now; }});
    HttpRequest request{"POST",
                        "/login",
                        "",
                        {{"content-type", "application/x-www-form-urlencoded"}},
                        "login=alice&password=secret-alice",
                        "192.0.2.1",
                        true};
    const HttpResponse r = tls.handle(request);
    ASSERT_EQ(r.status, 303);
    EXPECT_NE(header(r, "Set-Cookie").find("; Secure"), std::string::npos);
    EXPECT_FALSE(header(r, "Strict-Transport-Security").empty());
}

// Each case signs in anew and moves the fake clock to every visit in turn, so no real time passes.
TEST_P(Platform, SessionsExpireWhenIdleAndAfterTwelveHours) {
    struct Case {
        const char *what;
        // An empty list stands for the twelve-hour schedule that the loop fills in.
        std::vector<std::time_t> visits; // seconds after login
        bool alive;                      // after the last visit
    };
    // The idle limit excludes its end: a visit after 1740 seconds still works, one after exactly
    // 1800 does not. The third case lasts 80 minutes in all but never pauses longer than 20, so
    // each visit must restart the idle time.
    const Case cases[] = {
        {"used within half an hour", {29 * 60}, true},
        {"idle for half an hour", {30 * 60}, false},
        {"kept busy, each visit within the idle time", {20 * 60, 40 * 60, 60 * 60, 80 * 60}, true},
        {"busy but past twelve hours", {}, false},
    };
    for (const Case &c : cases) {
        const std::time_t start = now;
        Browser browser = signIn("alice");
        std::vector<std::time_t> visits = c.visits;
        // Steps of 1200 seconds up to and including 43200 give 36 visits. The last one falls at
        // exactly twelve hours and only 20 minutes after the one before, so idleness cannot be
        // what ends the session.
        if (visits.empty()) // every 20 minutes for twelve hours
            for (std::time_t t = 20 * 60; t <= 12 * 3600; t += 20 * 60)
                visits.push_back(t);
        int status = 0;
        for (const std::time_t t : visits) {
            now = start + t;
            // Only the status of the last visit survives the loop; the earlier visits are there to
            // keep the session in use.
            status = get(browser, "/terminals").status;
        }
        EXPECT_EQ(status, c.alive ? 200 : 303) << c.what;
        // Puts the clock back so that every case begins at the same time, with a session of its
        // own.
        now = start;
    }
}

// Every state change needs the session's own token; without it nothing changes.
TEST_P(Platform, EveryChangeNeedsThisSessionsCsrfToken) {
    Browser admin = signIn("root");
    Browser other = signIn("alice");
    // Taken after both sign-ins, so nothing they store can count as a change.
    const std::string before = snapshot();
    // The routes come from the handler's own table, so a POST route added there is tested here
    // without further work. Login is left out because it is the request that creates a session.
    for (const auto &route : PlatformHandler::routes()) {
        if (route.method != "POST" || route.path == "/login")
            continue;
        // One body carries the fields of many different actions, with A's real terminal and
        // voucher, so that a request let past the token check would have something to act on.
        const std::string fields = "device_id=" + std::string(kATerminal) + "&number=" + aVoucher +
                                   "&title=x&uses=1&count=1&name=n&tel=1&device_type=t&version=9" +
                                   "&url=https%3A%2F%2Fx&login=eve&merchant=1";
        // The three tries are a body with no csrf field, one with a made-up token, and one with a
        // genuine token from alice's session. The last shows that a token counts only in the
        // session it was given to.
        for (const std::string &token : {std::string(), std::string(64, '0'), other.csrf}) {
            HttpResponse r = send(admin, "POST", route.path,
                                  (token.empty() ? "" : "csrf=" + token + "&") + fields);
            EXPECT_EQ(r.status, 403) << route.path << " with token '" << token << "'";
        }
        // A GET of an action is refused (or shows its form): a link changes nothing.
        const int status = get(admin, route.path, fields).status;
        // For the three form pages any status passes here; the snapshot after the loop is what
        // shows that their GET changed nothing.
        EXPECT_TRUE(status == 405 || route.path == "/terminals/add" ||
                    route.path == "/vouchers/issue" || route.path == "/consumptions/reverse")
            << route.path << " " << status;
    }
    // Compared once for the whole loop, so a failure says that some request changed the data but
    // not which one.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(get(admin, "/").status, 200) << "the session survives refused posts";
}

// Shop A's operator, with shop B's ids in every field and query, sees none of B's data and
// changes nothing of it; B's own operator does see it.
TEST_P(Platform, NoPageOrActionReachesAnotherMerchantsData) {
    const std::string bTerminalTyped = "0b:00:00:00:00:02";
    // The id is read straight from the store, not through a page. at(0) throws if the fixture
    // holds no consumption for B, so the test cannot go on with a meaningless id.
    ConsumptionQuery ofB;
    ofB.merchantId = b;
    ofB.to = INT32_MAX;
    const std::string bConsumption = std::to_string(store.consumptionPage(ofB).at(0).id);
    // Voided by B's own operator beforehand, so that the restore case below has a voided voucher
    // to act on.
    ASSERT_TRUE(voidVoucherAudited(store, {"bob", now}, b, bVoucher));
    struct Case {
        const char *method;
        const char *path;
        std::string fields;
    };
    // The search is tried with the full number, with its first five characters and with
    // "B+secret", which decodes to "B secret", the start of B's title. Some cases name nothing of
    // B's, such as the report over 365 days, and must still leave B out.
    const std::vector<Case> cases = {
        {"GET", "/terminals", "merchant=" + std::to_string(b)},
        {"GET", "/vouchers", "merchant=" + std::to_string(b)},
        {"GET", "/vouchers/find", "number=" + bVoucher},
        {"GET", "/vouchers/batch", "id=" + std::to_string(bBatch)},
        {"GET", "/vouchers/sheet", "id=" + std::to_string(bBatch)},
        {"GET", "/vouchers/batch.csv", "id=" + std::to_string(bBatch)},
        {"GET", "/vouchers/find", "number=" + bVoucher.substr(0, 5)},
        {"GET", "/vouchers/find", "number=B+secret"},
        {"GET", "/consumptions/reverse", "id=" + bConsumption},
        {"GET", "/report", "period=365&split=terminal&group=month"},
        {"GET", "/", ""},
        {"GET", "/consumptions", "terminal=" + std::string(kBTerminal) + "&period=365"},
        {"GET", "/consumptions", "merchant=" + std::to_string(b) + "&period=365"},
        {"GET", "/consumptions.csv", "terminal=" + std::string(kBTerminal) + "&period=365"},
        {"GET", "/consumptions.csv", "period=365"},
        {"GET", "/report", "terminal=" + std::string(kBTerminal) + "&period=365"},
        {"GET", "/report.csv", "period=365"},
        {"GET", "/audit", ""},
        {"GET", "/operators", ""},
        {"GET", "/merchants", ""},
        {"POST", "/terminals/reset", "device_id=" + bTerminalTyped},
        {"POST", "/terminals/rename", "device_id=" + std::string(kBTerminal) + "&name=mine&tel=1"},
        {"POST", "/terminals/unbind", "device_id=" + std::string(kBTerminal)},
        {"POST", "/terminals/add", "device_id=" + bTerminalTyped + "&name=mine&tel=1"},
        {"POST", "/vouchers/void", "number=" + bVoucher},
        {"POST", "/vouchers/restore", "number=" + bVoucher},
        {"POST", "/consumptions/reverse", "id=" + bConsumption + "&reason=mine"},
        {"POST", "/merchants/select", "merchant=" + std::to_string(b)},
        {"POST", "/operators/add", "login=eve&merchant=Shop+B"},
        {"POST", "/releases/publish", "device_type=qr_iphone&version=9.9&url=https%3A%2F%2Fx"},
    };
    Browser alice = signIn("alice");
    // Taken after the voiding and alice's sign-in, so neither shows up as a difference.
    const std::string before = snapshot();
    for (const Case &c : cases) {
        // Comparing with a std::string compares the text and not two pointers. post() supplies the
        // session's token, so these requests get past the CSRF check and it is the merchant check
        // that has to stop them.
        const HttpResponse r = c.method == std::string("GET") ? get(alice, c.path, c.fields)
                                                              : post(alice, c.path, c.fields);
        const std::string body = bodyOf(r);
        // The status is not looked at, since a refusal may take several forms; what counts is what
        // the body shows. When bVoucher was in the query it may be echoed, but "B secret dinner"
        // may not appear beside it.
        for (const std::string &secret : {bVoucher, std::string("B secret dinner"),
                                          std::string(kBTerminal), std::string("B till")})
            // What the operator typed may be shown back; nothing else of B's.
            EXPECT_TRUE(c.fields.find(secret) != std::string::npos ||
                        body.find(secret) == std::string::npos)
                << c.method << " " << c.path << "?" << c.fields << " shows " << secret;
        // Compared after every request, GETs included, so that a failure names the one that
        // changed something.
        EXPECT_EQ(snapshot(), before) << c.method << " " << c.path;
    }
    // The same pages do show A's own data, and B's operator sees B's.
    EXPECT_NE(bodyOf(get(alice, "/consumptions.csv", "period=365")).find(aVoucher),
              std::string::npos);
    Browser bob = signIn("bob");
    // This is the same search alice made above. Finding the title here shows that it was missing
    // there because of the merchant, not because the search finds nothing.
    EXPECT_NE(get(bob, "/vouchers/find", "number=" + bVoucher).body.find("B secret dinner"),
              std::string::npos);
}

TEST_P(Platform, AnAdministratorWorksOnTheMerchantChosen) {
    Browser root = signIn("root");
    // Until a merchant is chosen, the page asks the administrator to choose one first.
    EXPECT_NE(get(root, "/terminals").body.find("请先在“商户”中选择"), std::string::npos);
    // The choice holds for later requests: the ones below name no merchant and still get B's
    // terminals, without A's.
    ASSERT_EQ(post(root, "/merchants/select", "merchant=" + std::to_string(b)).status, 200);
    EXPECT_NE(get(root, "/terminals").body.find(kBTerminal), std::string::npos);
    EXPECT_EQ(get(root, "/terminals").body.find(kATerminal), std::string::npos);
    EXPECT_NE(get(root, "/audit").body.find("发行凭证"), std::string::npos);
}

TEST_P(Platform, WrongPasswordsSlowFurtherAttemptsDownAndAreAudited) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> failures; // login, address
        std::string login, address;                                // then the right password
        bool throttled;
    };
    // {4, {...}} builds a vector of four equal pairs. In the second case the right password comes
    // from a new address, so the account's own count must stop it. In the third alice has no
    // failures and the other accounts one each, so only the count for the address can.
    const std::vector<Case> cases = {
        {"four failures", {4, {"alice", "192.0.2.1"}}, "alice", "192.0.2.1", false},
        {"five on the account", {5, {"alice", "192.0.2.1"}}, "alice", "192.0.2.99", true},
        {"five from the address, other accounts",
         {{"x1", "192.0.2.7"},
          {"x2", "192.0.2.7"},
          {"x3", "192.0.2.7"},
          {"x4", "192.0.2.7"},
          {"bob", "192.0.2.7"}},
         "alice",
         "192.0.2.7",
         true},
    };
    for (const Case &c : cases) {
        for (const auto &[login, address] : c.failures) {
            Browser browser{"", "", address};
            // Even the fifth failure is answered 401; the delay it causes applies to the attempt
            // that follows.
            EXPECT_EQ(send(browser, "POST", "/login", "login=" + login + "&password=wrong").status,
                      401);
        }
        Browser browser{"", "", c.address};
        const HttpResponse r =
            send(browser, "POST", "/login", "login=" + c.login + "&password=secret-" + c.login);
        // While the wait lasts, even the right password gets 429, and no session cookie with it.
        EXPECT_EQ(r.status, c.throttled ? 429 : 303) << c.what;
        if (c.throttled) {
            EXPECT_NE(r.body.find("秒后再试"), std::string::npos) << c.what;
            EXPECT_TRUE(browser.cookie.empty()) << c.what;
        }
        // Without this step the failures of the second case could still hold alice back in the
        // third.
        now += management::LoginThrottle::kForgetSeconds; // the next case starts afresh
    }
    const auto audit = store.auditEntries(std::nullopt, 100);
    // One such entry is enough; the test does not ask for one per throttled case.
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(),
                            [](const AuditEntry &e) { return e.action == "login-throttled"; }));
}

TEST_P(Platform, ThrottleDelayGrowsAndIsCapped) {
    using T = management::LoginThrottle;
    // The checked delays fit 2 to the power of n - 4: 2 seconds at five failures, 4 at six, 32 at
    // nine. Below five there is none.
    EXPECT_EQ(T::delayAfter(4), 0);
    EXPECT_EQ(T::delayAfter(5), 2);
    EXPECT_EQ(T::delayAfter(6), 4);
    EXPECT_EQ(T::delayAfter(9), 32);
    // Doubling up to a thousand failures would overflow any built-in integer, so the cap must hold
    // for counts far past the point where it is reached.
    EXPECT_EQ(T::delayAfter(1000), T::kMaxDelaySeconds);

    // After the wait the right password gets in, and the account's count starts again.
    Browser browser{"", "", "192.0.2.3"};
    for (int i = 0; i < 5; ++i)
        send(browser, "POST", "/login", "login=alice&password=wrong");
    EXPECT_EQ(send(browser, "POST", "/login", "login=alice&password=secret-alice").status, 429);
    // Two seconds are enough although another attempt was refused in between, so a refused attempt
    // does not lengthen the wait; a sixth failure would have made it 4.
    now += T::delayAfter(5);
    EXPECT_EQ(send(browser, "POST", "/login", "login=alice&password=secret-alice").status, 303);
}

TEST_P(Platform, EveryAnswerCarriesStrictHeaders) {
    Browser alice = signIn("alice");
    for (const auto &route : PlatformHandler::routes()) {
        if (route.method != "GET")
            continue;
        // No query is given, so some pages may answer with an error; the headers are expected on
        // those answers too.
        const HttpResponse r = get(alice, route.path);
        const std::string csp = header(r, "Content-Security-Policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << route.path;
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << route.path;
        // With no script-src, browsers fall back to default-src for scripts, and 'none' then
        // blocks them all. Adding a script-src would loosen that.
        EXPECT_EQ(csp.find("script-src"), std::string::npos) << route.path;
        EXPECT_EQ(header(r, "X-Frame-Options"), "DENY") << route.path;
        EXPECT_EQ(header(r, "Cache-Control"), "no-store") << route.path;
        EXPECT_EQ(r.body.find("<script"), std::string::npos) << route.path;
    }
}

// Runs every test above once on each backend, so both stores must behave alike.
INSTANTIATE_TEST_SUITE_P(Backends, Platform, ::testing::Values(Backend::sqlite, Backend::postgres),
                         backendTestName);

} // namespace
