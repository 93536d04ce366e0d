// Operator accounts and the safety of the forms: read-only operators, single-use tokens,
// confirmation pages, accounts disabled and re-passworded, the login form's own token, the
// login throttle that never keeps the real operator out, and the limit on heavy pages.

#include "platform_fixture.h"

#include "server/management/heavy_pages.h"
#include "server/management/operator_login_throttle.h"

#include <atomic>
#include <thread>

using namespace vserver;
using namespace vserver::test;
using management::PlatformHandler;

namespace {

using Accounts = PlatformFixture;

// Returns the text between the tag with this id and the next '<', so the id must be the tag's last
// attribute: id="operator-password">abc</b> gives abc. A page without the id gives an empty
// string, which fails the length checks on the passwords.
std::string shownById(const std::string &body, const std::string &id) {
    const std::string marker = "id=\"" + id + "\">";
    const auto at = body.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return body.substr(start, body.find('<', start) - start);
}

// Walks the platform's own route table, so a route added later is tried as well. The order
// matters: first the pages are opened, then the state is recorded, then the changes are tried
// against that record.
TEST_P(Accounts, AReadOnlyOperatorSeesEveryPageAndChangesNothingThroughAnyAction) {
    // Made read-only the way the pages make it.
    Browser alice = signIn("alice");
    const HttpResponse added = post(alice, "/operators/add", "login=viewer&access=read");
    ASSERT_EQ(added.status, 200);
    const std::string password = shownById(added.body, "operator-password");
    ASSERT_EQ(password.size(), 10u);
    ASSERT_TRUE(store.findOperator("viewer")->readOnly);
    // Fields that make every action of the platform do something, with confirmation given.
    const std::string everyField = "device_id=" + std::string(kATerminal) + "&number=" + aVoucher +
                                   "&title=x&uses=1&count=1&name=n&tel=1&device_type=t" +
                                   "&version=9&url=https%3A%2F%2Fx&login=alice&merchant=Shop+A" +
                                   "&confirm=1";

    Browser viewer;
    ASSERT_EQ(send(viewer, "POST", "/login", "login=viewer&password=" + password).status, 303);
    for (const auto &route : PlatformHandler::routes()) {
        // Administrators' pages are left out of the reading half, and the login page needs no
        // session. A page opened without its query may answer with a status in the 400s, so the
        // check is just that none of them fails on the server.
        if (route.method == "GET" && route.access != PlatformHandler::Access::administrator &&
            route.path != "/login") {
            EXPECT_LT(get(viewer, route.path).status, 500) << route.path;
        }
    }
    get(viewer, "/");
    // Taken after the pages were opened, because the loop below compares with it after each
    // refused request. The audit trail is not part of snapshot() and is counted beside it.
    const std::string before = snapshot();
    const auto auditBefore = store.auditEntries(std::nullopt, 1000).size();
    int refused = 0;
    for (const auto &route : PlatformHandler::routes()) {
        if (route.method != "POST" || route.path == "/login")
            continue;
        // Every POST but signing out and an administrator's choice of merchant is a change.
        EXPECT_EQ(route.changes, route.path != "/logout" && route.path != "/merchants/select")
            << route.path;
        // Signing out would end the session that the following rounds need, so routes that change
        // nothing are not posted.
        if (!route.changes)
            continue;
        get(viewer, "/");
        // The page fetched just before supplies a token, so the 403 comes from the operator's
        // rights and not from a used or missing token. In the same way everyField rules out a
        // missing field as the reason.
        const HttpResponse r = post(viewer, route.path, everyField);
        EXPECT_EQ(r.status, 403) << route.path;
        if (route.access != PlatformHandler::Access::administrator) {
            EXPECT_NE(r.body.find("只能查看"), std::string::npos) << route.path;
            ++refused;
        }
        EXPECT_EQ(snapshot(), before) << route.path;
    }
    // Guards against a loop that passes because it met no routes to try.
    EXPECT_GE(refused, 10);
    EXPECT_EQ(store.auditEntries(std::nullopt, 1000).size(), auditBefore);
    EXPECT_EQ(get(viewer, "/terminals").status, 200) << "still signed in";
}

TEST_P(Accounts, AFormsTokenIsUsedOnceAndTheSameFormSentAgainIssuesNothing) {
    Browser alice = signIn("alice");
    get(alice, "/vouchers/issue");
    // Copied because send() replaces alice.csrf with the token of each page that carries one. The
    // form below is kept as one string for the same reason: the repeats must be the same form byte
    // for byte.
    const std::string token = alice.csrf;
    const std::string form = "csrf=" + token + "&title=Lunch&uses=10&count=3&confirm=1";
    const HttpResponse first = send(alice, "POST", "/vouchers/issue", form);
    ASSERT_EQ(first.status, 303);
    const std::string location = header(first, "Location");
    EXPECT_EQ(location.rfind("/vouchers/batch?id=", 0), 0u) << location;
    // A double click or a refresh of the post: sent to the same result, nothing issued.
    for (int again = 0; again < 2; ++again) {
        const HttpResponse repeated = send(alice, "POST", "/vouchers/issue", form);
        EXPECT_EQ(repeated.status, 303);
        EXPECT_EQ(header(repeated, "Location"), location);
    }
    EXPECT_EQ(store.batchesOf(a).size(), 2u) << "the fixture's batch and this one";
    // The result page shows what was done, and shows it again on a refresh.
    const auto [path, query] = locationOf(first);
    for (int refresh = 0; refresh < 2; ++refresh)
        EXPECT_NE(get(alice, path, query).body.find("已发行 3 张凭证"), std::string::npos);
    EXPECT_EQ(store.batchesOf(a).size(), 2u);

    // A token of a refused form may be sent again once corrected; a token made by another
    // session, or changed, never.
    get(alice, "/vouchers/issue");
    const std::string second = alice.csrf;
    // The empty title is refused with 400 without using up the token, so the corrected form below
    // passes with the same one.
    EXPECT_EQ(
        send(alice, "POST", "/vouchers/issue", "csrf=" + second + "&title=&uses=1&count=1").status,
        400);
    EXPECT_EQ(send(alice, "POST", "/vouchers/issue",
                   "csrf=" + second + "&title=Dinner&uses=1&count=1&confirm=1")
                  .status,
              303);
    Browser bob = signIn("bob");
    std::string altered = bob.csrf;
    altered[0] = altered[0] == 'a' ? 'b' : 'a';
    // The braces copy the three tokens before the first request, so a token that send() picks up
    // from a reply cannot alter the list. They are one from alice's session, one with a changed
    // first character and one cut to its first 64 characters.
    for (const std::string &foreign : {alice.csrf, altered, bob.csrf.substr(0, 64)})
        EXPECT_EQ(send(bob, "POST", "/vouchers/issue",
                       "csrf=" + foreign + "&title=Eve&uses=1&count=1&confirm=1")
                      .status,
                  403);
    EXPECT_EQ(store.batchesOf(b).size(), 1u);
}

// Clicks that arrive together: one of them issues, the others are told it was sent.
TEST_P(Accounts, TheSameFormSentFromManyThreadsAtOnceIssuesOnce) {
    Browser alice = signIn("alice");
    get(alice, "/vouchers/issue");
    const std::string form = "csrf=" + alice.csrf + "&title=Rush&uses=1&count=2&confirm=1";
    std::vector<std::thread> clicks;
    std::atomic<int> redirected{0}, told{0};
    for (int i = 0; i < 8; ++i)
        clicks.emplace_back([&] {
            // Each thread works on its own copy because send() writes cookies and tokens back into
            // the browser it is given. The copies share alice's session cookie, so the server sees
            // one operator.
            Browser copy = alice;
            const int status = send(copy, "POST", "/vouchers/issue", form).status;
            (status == 303 ? redirected : told) += 1;
            // 303 is the redirect to the one batch, 409 the answer to a click that is not given
            // it. How many there are of each depends on timing, so both are accepted.
            EXPECT_TRUE(status == 303 || status == 409) << status;
        });
    // The threads hold references to form, redirected and told, so they must end before the counts
    // are read and before these locals go.
    for (auto &t : clicks)
        t.join();
    EXPECT_EQ(store.batchesOf(a).size(), 2u) << "the fixture's batch and one more";
    EXPECT_GE(redirected.load(), 1);
    EXPECT_EQ(redirected + told, 8);
}

TEST_P(Accounts, RiskyActionsAskFirstAndChangeNothingUntilConfirmed) {
    Browser root = signIn("root");
    post(root, "/operators/add", "login=carol&merchant=Shop+A");
    Browser alice = signIn("alice");
    struct Case {
        const char *path;
        std::string fields;
        std::string question;
    };
    // Terminal A is reset while it is still bound and unbound after that, so these two rows cannot
    // be swapped. The batch of 150 is asked about and so is the voucher with a consumption on it,
    // whereas the pages tests issue 4 vouchers and void an unused one with no question.
    const std::vector<Case> cases = {
        {"/vouchers/issue", "title=Lunch&uses=10&count=150&expires=2027-02-28",
         "发行 150 张 · 10次 · 有效期至 2027-02-28？"},
        {"/vouchers/void", "number=" + aVoucher, "作废凭证 " + aVoucher},
        {"/terminals/reset", "device_id=" + std::string(kATerminal),
         "重置终端 " + std::string(kATerminal)},
        {"/terminals/unbind", "device_id=" + std::string(kATerminal),
         "解除终端 " + std::string(kATerminal)},
        {"/operators/reset", "login=carol", "重置操作员 carol"},
    };
    for (const Case &c : cases) {
        const std::string before = snapshot();
        // The question comes back directly with status 200 instead of a redirect, and send()
        // remembers the token of its form for the confirmed post.
        const HttpResponse asked = post(alice, c.path, c.fields);
        EXPECT_EQ(asked.status, 200) << c.path;
        EXPECT_NE(shownById(asked.body, "confirm-question").find(c.question), std::string::npos)
            << c.path << "\n"
            << asked.body;
        EXPECT_EQ(snapshot(), before) << c.path;
        // The confirmation page's own form, sent as it is, makes the change.
        EXPECT_NE(asked.body.find("name=\"confirm\" value=\"1\""), std::string::npos);
        const HttpResponse confirmed = post(alice, c.path, c.fields + "&confirm=1");
        EXPECT_EQ(confirmed.status, 200) << c.path;
        EXPECT_NE(snapshot(), before) << c.path;
    }
    // The issue form starts with no number of vouchers in it.
    EXPECT_NE(get(alice, "/vouchers/issue").body.find("name=\"count\" value=\"\""),
              std::string::npos);
}

TEST_P(Accounts, AShopManagesItsOwnOperatorsAndSeesItsOwnAuditTrail) {
    Browser alice = signIn("alice");
    get(alice, "/operators");
    // Sent with send() to keep the address of the redirect: the test opens the result page twice,
    // and post() would already use up the one showing of the password.
    const HttpResponse added =
        send(alice, "POST", "/operators/add", "csrf=" + alice.csrf + "&login=dave&access=full");
    ASSERT_EQ(added.status, 303);
    const auto [path, query] = locationOf(added);
    const std::string first = shownById(get(alice, path, query).body, "operator-password");
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(store.findOperator("dave")->merchantId, a);
    // The password is shown once: the same page again shows it no more.
    const std::string refreshed = get(alice, path, query).body;
    EXPECT_EQ(refreshed.find(first), std::string::npos);
    EXPECT_NE(refreshed.find("password-gone"), std::string::npos);

    Browser dave;
    ASSERT_EQ(send(dave, "POST", "/login", "login=dave&password=" + first).status, 303);
    const HttpResponse reset = post(alice, "/operators/reset", "login=dave&confirm=1");
    ASSERT_EQ(reset.status, 200);
    const std::string second = shownById(reset.body, "operator-password");
    ASSERT_EQ(second.size(), 10u);
    // A page asked for without a live session answers with a redirect, which get() does not
    // follow, so 303 here means dave is signed out.
    EXPECT_EQ(get(dave, "/terminals").status, 303) << "a reset ends the operator's sessions";
    EXPECT_EQ(send(dave, "POST", "/login", "login=dave&password=" + first).status, 401);
    ASSERT_EQ(send(dave, "POST", "/login", "login=dave&password=" + second).status, 303);

    ASSERT_EQ(post(alice, "/operators/disable", "login=dave").status, 200);
    EXPECT_EQ(get(dave, "/terminals").status, 303) << "disabling ends the sessions";
    Browser again;
    EXPECT_EQ(send(again, "POST", "/login", "login=dave&password=" + second).status, 403);
    ASSERT_EQ(post(alice, "/operators/enable", "login=dave").status, 200);
    ASSERT_EQ(send(again, "POST", "/login", "login=dave&password=" + second).status, 303);
    ASSERT_EQ(post(alice, "/operators/signout", "login=dave").status, 200);
    EXPECT_EQ(get(again, "/terminals").status, 303);

    // Nobody of another shop, no administrator, and not oneself out of the door.
    const std::string before = snapshot();
    // Two logins by three actions make six requests, each answered as if the operator were not
    // there. confirm=1 is sent so that none of them can stop at a question instead.
    for (const char *fields : {"login=bob&confirm=1", "login=root&confirm=1"})
        for (const char *path : {"/operators/reset", "/operators/disable", "/operators/signout"})
            EXPECT_EQ(post(alice, path, fields).status, 404) << path << " " << fields;
    EXPECT_EQ(post(alice, "/operators/disable", "login=alice").status, 400);
    EXPECT_EQ(post(alice, "/operators/add", "login=eve&administrator=1").status, 400);
    EXPECT_EQ(snapshot(), before);

    const std::string operators = get(alice, "/operators").body;
    EXPECT_NE(operators.find("dave"), std::string::npos);
    EXPECT_EQ(operators.find("bob"), std::string::npos);
    EXPECT_EQ(operators.find("root"), std::string::npos);
    const std::string audit = get(alice, "/audit").body;
    for (const char *action : {"增加操作员", "重置操作员密码", "停用操作员", "启用操作员"})
        EXPECT_NE(audit.find(action), std::string::npos) << action;
    // The fixture bound "B till" as an audited action, so shop B does have an entry that could
    // show up here.
    EXPECT_EQ(audit.find("B till"), std::string::npos) << "another shop's entries";
    EXPECT_EQ(audit.find(kBTerminal), std::string::npos);
}

TEST_P(Accounts, TheLoginFormsTokenIsBoundToItsOwnCookie) {
    Browser browser;
    const HttpResponse form = get(browser, "/login");
    const std::string setCookie = header(form, "Set-Cookie");
    EXPECT_EQ(setCookie.rfind("vlogin=", 0), 0u);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    ASSERT_FALSE(browser.loginToken.empty());

    Browser attacker;
    get(attacker, "/login");
    struct Case {
        const char *what;
        std::string cookie, token;
    };
    const std::vector<Case> cases = {
        {"no cookie, no token", "", ""},
        {"the cookie, no token", browser.loginCookie, ""},
        {"a token, no cookie (another site's form)", "", browser.loginToken},
        {"another browser's token", browser.loginCookie, attacker.loginToken},
        {"a cookie that is not one", std::string(63, 'a') + "G", browser.loginToken},
    };
    for (const Case &c : cases) {
        Browser other;
        other.loginCookie = c.cookie;
        other.loginToken = "x"; // not fetched again
        // The data names login_csrf itself, so send() passes it on as it is and fetches no form.
        // The password is right, which leaves the cookie and the token as the reason for the 403.
        const HttpResponse r = send(other, "POST", "/login",
                                    "login_csrf=" + c.token + "&login=alice&password=secret-alice");
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_TRUE(other.cookie.empty()) << c.what;
    }
    EXPECT_EQ(send(browser, "POST", "/login", "login=alice&password=secret-alice").status, 303);
}

TEST_P(Accounts, NoOneElsesWrongPasswordsDelayTheOperatorsOwnLogin) {
    const std::string home = "192.0.2.50";
    {
        // A successful login makes this address known for alice before the failures begin. The
        // three strings are the session cookie, the CSRF token and the address.
        Browser first{"", "", home};
        ASSERT_EQ(send(first, "POST", "/login", "login=alice&password=secret-alice").status, 303);
    }
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> failures; // login, address
        std::string address;                                       // then alice's right password
        bool throttled;
    };
    std::vector<std::pair<std::string, std::string>> attack;
    // Ten failures from each of three addresses: i % 3 gives 0, 1 and 2, so the last parts are 1,
    // 2 and 3.
    for (int i = 0; i < 30; ++i)
        attack.emplace_back("alice", "198.51.100." + std::to_string(1 + i % 3));
    std::vector<std::pair<std::string, std::string>> typos(8, {"alice", home});
    const std::vector<Case> cases = {
        {"an attack on the account from elsewhere, alice at home", attack, home, false},
        {"the same attack, alice somewhere new", attack, "192.0.2.51", true},
        {"alice's own typos at home", typos, home, false},
        {"the attacker's own address", attack, "198.51.100.1", true},
    };
    for (const Case &c : cases) {
        for (const auto &[login, address] : c.failures) {
            Browser browser{"", "", address};
            send(browser, "POST", "/login", "login=" + login + "&password=wrong");
        }
        Browser browser{"", "", c.address};
        const HttpResponse r = send(browser, "POST", "/login", "login=alice&password=secret-alice");
        EXPECT_EQ(r.status, c.throttled ? 429 : 303) << c.what;
        // Moves the clock that the handler reads, so that the failures of this case are forgotten
        // before the next one starts. Without it the four cases would add up.
        now += management::LoginThrottle::kForgetSeconds;
    }
    const auto audit = store.auditEntries(std::nullopt, 200);
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(),
                            [](const AuditEntry &e) { return e.action == "login-throttled"; }));

    // The remembered address outlives the server: a new one over the same database.
    opened.reset();
    // The old store is destroyed by now, and both store and handler refer to it, so the rest of
    // the test uses neither. The database is there already and is opened without asking for a new
    // one.
    auto reopened = openVoucherStore(place.location(), {});
    management::PlatformHandler restarted(
        *reopened, {false, PasswordHashCost::minimal(), [this] { return now; }});
    // Does by hand what send() does, because send() goes through the fixture's handler: it fetches
    // the form and sends its cookie and token back together. The cookie is cut at the first ';',
    // so vlogin=abc; HttpOnly goes back as vlogin=abc.
    const auto loginAt = [&](const std::string &address) {
        HttpRequest form{"GET", "/login", "", {}, "", address, false};
        const HttpResponse page = restarted.handle(form);
        const std::string cookie = header(page, "Set-Cookie");
        HttpRequest request{"POST",
                            "/login",
                            "",
                            {{"content-type", "application/x-www-form-urlencoded"},
                             {"cookie", cookie.substr(0, cookie.find(';'))}},
                            "login_csrf=" + valueOf(page.body, "login_csrf") +
                                "&login=alice&password=" + std::string("secret-alice"),
                            address,
                            false};
        return restarted.handle(request).status;
    };
    // Ten wrong passwords from one address put the account under the throttle again, as the clock
    // has moved past the earlier failures.
    for (int i = 0; i < 10; ++i) {
        HttpRequest wrong{"GET", "/login", "", {}, "", "198.51.100.9", false};
        const HttpResponse page = restarted.handle(wrong);
        const std::string cookie = header(page, "Set-Cookie");
        restarted.handle(
            {"POST",
             "/login",
             "",
             {{"content-type", "application/x-www-form-urlencoded"},
              {"cookie", cookie.substr(0, cookie.find(';'))}},
             "login_csrf=" + valueOf(page.body, "login_csrf") + "&login=alice&password=wrong",
             "198.51.100.9",
             false});
    }
    EXPECT_EQ(loginAt(home), 303);
    // The refusal at a new address proves that the ten failures counted, so the 303 at home comes
    // from the remembered address.
    EXPECT_EQ(loginAt("192.0.2.52"), 429);
}

TEST_P(Accounts, AMerchantRunsAtMostTwoHeavyPagesAtOnce) {
    Browser alice = signIn("alice");
    Browser bob = signIn("bob");
    // CSV files still being read hold their place.
    HttpResponse one = get(alice, "/consumptions.csv", "period=365");
    // Neither body has been read yet, so both places of shop A are taken although the handler has
    // already returned.
    HttpResponse two = get(alice, "/consumptions.csv", "period=365");
    ASSERT_EQ(one.status, 200);
    ASSERT_EQ(two.status, 200);
    const HttpResponse third = get(alice, "/report", "period=365");
    EXPECT_EQ(third.status, 503);
    EXPECT_NE(third.body.find("稍后再试"), std::string::npos);
    EXPECT_EQ(get(alice, "/report", "period=7").status, 200) << "a short period is light";
    EXPECT_EQ(get(bob, "/report", "period=365").status, 200) << "another shop is not held";
    // Reading to the end and dropping the response frees one place. The other is still held by
    // two, so one more heavy page fits.
    bodyOf(one);
    one = {};
    EXPECT_EQ(get(alice, "/report", "period=365").status, 200);
    // What a full queue answers.
    const HttpResponse busy = handler.busy();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(header(busy, "Retry-After"), "5");
    EXPECT_NE(busy.body.find("请稍后再试"), std::string::npos);
}

// Runs each TEST_P above once for each backend; the value reaches the fixture through GetParam().
INSTANTIATE_TEST_SUITE_P(Backends, Accounts, ::testing::Values(Backend::sqlite, Backend::postgres),
                         backendTestName);

} // namespace
