/*
 * Drives the platform's request handler in process, with no network: helpers build an HTTP
 * request, hand it to the handler and keep from the answer what a browser would keep. A test signs
 * in, which leaves a session cookie and a form token in a Browser, and passes that Browser to its
 * later requests. The store under the handler is open to the tests too, so they can check an
 * effect directly or compare snapshots from before and after. The clock is a plain field that the
 * handler reads when it needs the time, so a test moves time by assigning to it.
 */
#pragma once

#include "server/commands/store_factory.h"
#include "server/management/platform_handler.h"
#include "server/shop/shop_actions.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace vserver::test {

// One browser: its cookie and the CSRF token of the last page it saw.
struct Browser {
    // The bare value of the vsid cookie, without its name or attributes. The order of the fields
    // matters, as tests build a Browser from cookie, csrf and address in braces.
    std::string cookie;
    std::string csrf;
    std::string address = "192.0.2.10";
    // The login form's own cookie and the token of the last login form seen.
    std::string loginCookie = {};
    // While this is empty, send() fetches the login form before it sends a login.
    std::string loginToken = {};
};

// A platform over a fresh database with two shops. Shop A (operator "alice") has terminal
// A_TERMINAL, voucher A_VOUCHER in batch aBatch and one consumption; shop B ("bob") the same
// under B_... names; "root" is an administrator. Every password is "secret-<login>".
class PlatformFixture : public ::testing::TestWithParam<Backend> {
protected:
    static constexpr const char *kATerminal = "0A0000000001";
    static constexpr const char *kBTerminal = "0B0000000002";

    // Members are built in the order of their declaration: the place of the database, the store
    // over it, the reference to that store and then the handler that uses it. In the body,
    // terminals are bound before vouchers are consumed because consume() looks its terminal up.
    PlatformFixture()
        : place(GetParam()), opened(openVoucherStore(place.location(), {.create = true})),
          store(*opened),
          handler(store, {false, PasswordHashCost::minimal(), [this] { return now; }}) {
        a = store.ensureMerchant("Shop A");
        b = store.ensureMerchant("Shop B");
        addOperator("alice", a, OperatorRole::shop);
        addOperator("bob", b, OperatorRole::shop);
        addOperator("root", std::nullopt, OperatorRole::administrator);
        const Actor setup{"setup", now};
        bindTerminalAudited(store, setup, {kATerminal, a, "qr_iphone", "A till", "111", ""},
                            PasswordHashCost::minimal());
        bindTerminalAudited(store, setup, {kBTerminal, b, "qr_iphone", "B till", "222", ""},
                            PasswordHashCost::minimal());
        aVoucher = issue(a, "A lunch");
        bVoucher = issue(b, "B secret dinner");
        aBatch = *store.findVoucher(aVoucher)->batchId;
        bBatch = *store.findVoucher(bVoucher)->batchId;
        consume(kATerminal, aVoucher);
        consume(kBTerminal, bVoucher);
    }

    // Returns nothing because ASSERT_TRUE needs a void function; a failure leaves this helper and
    // not its caller. The hash is made at minimal cost, which keeps the many logins of the tests
    // short.
    void addOperator(const std::string &login, std::optional<std::int64_t> merchant,
                     OperatorRole role) {
        OperatorRecord op;
        op.login = login;
        op.merchantId = merchant;
        op.role = role;
        op.passwordHash = hashPassword("secret-" + login, PasswordHashCost::minimal());
        ASSERT_TRUE(store.addOperator(op));
    }

    std::string issue(std::int64_t merchant, const std::string &title, int uses = 5) {
        VoucherRecord pattern;
        pattern.merchantId = merchant;
        pattern.title = title;
        pattern.consumeType = "次";
        pattern.usesLeft = uses;
        std::ostringstream ignored;
        return issueBatch(store, {"setup", now}, pattern, 1, std::nullopt, ignored)
            .vouchers.at(0)
            .number;
    }

    void consume(const std::string &terminal, const std::string &voucher) {
        ASSERT_TRUE(store.consume(*store.findTerminal(terminal), voucher, 1, now));
    }

    static std::string header(const HttpResponse &r, const std::string &name) {
        for (const auto &[key, value] : r.headers)
            if (key == name)
                return value;
        return {};
    }

    // The whole body, also of an answer made piece by piece.
    static std::string bodyOf(const HttpResponse &r) {
        if (!r.pieces)
            return r.body;
        std::string body;
        // Each call of pieces() gives the next part, and an empty one ends the body.
        for (std::string piece = r.pieces(); !piece.empty(); piece = r.pieces())
            body += piece;
        return body;
    }

    // A login is sent from the login form, as a browser does: the form is fetched first when
    // the data carries no token of its own.
    HttpResponse send(Browser &browser, const std::string &method, const std::string &path,
                      const std::string &data = {}) {
        // A login without a form token is turned into a call with one, so the inner call passes
        // this branch by and the recursion ends. A token the browser already holds is used again
        // instead of fetching the form.
        if (method == "POST" && path == "/login" && data.find("login_csrf=") == std::string::npos) {
            if (browser.loginToken.empty())
                send(browser, "GET", "/login");
            return send(browser, method, path, "login_csrf=" + browser.loginToken + "&" + data);
        }
        HttpRequest request;
        request.method = method;
        request.path = path;
        if (method == "POST") {
            request.body = data;
            request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
        } else {
            request.rawQuery = data;
        }
        std::string cookies;
        if (!browser.cookie.empty())
            cookies = "vsid=" + browser.cookie;
        // The login cookie goes to /login alone. With both cookies the header reads vsid=abc;
        // vlogin=def.
        if (!browser.loginCookie.empty() && path == "/login")
            cookies += (cookies.empty() ? "" : "; ") + std::string("vlogin=") + browser.loginCookie;
        if (!cookies.empty())
            request.headers.emplace_back("cookie", cookies);
        request.peerAddress = browser.address;
        HttpResponse response = handler.handle(request);
        rememberCookie(browser, response);
        rememberCsrf(browser, response.body);
        return response;
    }

    // Where a redirect sends the browser: path and query.
    static std::pair<std::string, std::string> locationOf(const HttpResponse &r) {
        const std::string location = header(r, "Location");
        // A location of /vouchers/batch?id=7 becomes /vouchers/batch and id=7, the form in which
        // get() takes them.
        const auto q = location.find('?');
        if (q == std::string::npos)
            return {location, {}};
        return {location.substr(0, q), location.substr(q + 1)};
    }

    HttpResponse get(Browser &browser, const std::string &path, const std::string &query = {}) {
        return send(browser, "GET", path, query);
    }

    // Posts the fields with the browser's CSRF token in front, and follows the redirect to
    // the page that shows the result, as a browser does.
    HttpResponse post(Browser &browser, const std::string &path, const std::string &fields = {}) {
        HttpResponse r = send(browser, "POST", path,
                              "csrf=" + browser.csrf + (fields.empty() ? "" : "&" + fields));
        // Refusals and confirmation pages come back as they are. A 303 is followed once, so after
        // a change the caller sees the status of the result page and not the redirect.
        if (r.status != 303)
            return r;
        const auto [to, query] = locationOf(r);
        return get(browser, to, query);
    }

    Browser signIn(const std::string &login) {
        Browser browser;
        const HttpResponse r =
            send(browser, "POST", "/login", "login=" + login + "&password=secret-" + login);
        EXPECT_EQ(r.status, 303) << r.body;
        get(browser, "/"); // a page with a form carries the token
        EXPECT_FALSE(browser.csrf.empty());
        return browser;
    }

    static void rememberCookie(Browser &browser, const HttpResponse &r) {
        for (const auto &[key, value] : r.headers) {
            // The name and its '=' take five characters: in vsid=abc; Path=/ the ';' is at 8, and
            // 8 - 5 leaves the three of abc. A cookie set to nothing is stored as empty, and
            // send() then leaves it out.
            if (key == "Set-Cookie" && value.rfind("vsid=", 0) == 0)
                browser.cookie = value.substr(5, value.find(';') - 5);
            if (key == "Set-Cookie" && value.rfind("vlogin=", 0) == 0)
                browser.loginCookie = value.substr(7, value.find(';') - 7);
        }
    }

    // Expects the value attribute right after the name and takes the first such field of the page;
    // a page without one gives an empty string.
    static std::string valueOf(const std::string &body, const std::string &name) {
        const std::string marker = "name=\"" + name + "\" value=\"";
        const auto at = body.find(marker);
        if (at == std::string::npos)
            return {};
        const auto start = at + marker.size();
        return body.substr(start, body.find('"', start) - start);
    }

    // A page with no token leaves the old one in place. The quote in front of the name in the
    // marker keeps login_csrf from being taken for csrf.
    static void rememberCsrf(Browser &browser, const std::string &body) {
        if (const std::string token = valueOf(body, "csrf"); !token.empty())
            browser.csrf = token;
        if (const std::string token = valueOf(body, "login_csrf"); !token.empty())
            browser.loginToken = token;
    }

    // What a change would touch, to compare before and after a refused request.
    std::string snapshot() {
        // Password hashes are included so that a reset shows even when nothing else differs.
        // Vouchers and batches are those of the two fixture shops; sessions and audit entries are
        // not part of it.
        std::string s;
        for (const auto &[id, name] : store.merchants())
            s += name + "|";
        for (const TerminalRecord &t : store.terminals())
            s += t.deviceId + t.deviceName + t.supportTel + t.passwordHash + "|";
        for (std::int64_t m : {a, b})
            for (const VoucherRecord &v : store.vouchersOf(m))
                s += v.number + v.title + std::to_string(v.usesLeft) + (v.voidedAt ? "void" : "") +
                     "|";
        for (const ReleaseRecord &r : store.allReleases())
            s += r.deviceType + r.version + "|";
        for (const OperatorRecord &op : store.operators())
            s += op.login + op.passwordHash + (op.disabled ? "off" : "") + "|";
        s += std::to_string(store.batchesOf(a).size() + store.batchesOf(b).size());
        return s;
    }

    std::time_t now = localTime(2026, 3, 14, 15, 9);
    StoreLocation place;
    // Owns what store refers to, so once a test resets it neither store nor handler may be used.
    // It is declared before both and is therefore destroyed after them.
    std::unique_ptr<VoucherStore> opened;
    VoucherStore &store;
    management::PlatformHandler handler;
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::string aVoucher;
    std::string bVoucher;
    std::int64_t aBatch = 0;
    std::int64_t bBatch = 0;
};

// Inline because more than one test file includes this header.
inline std::string backendTestName(const ::testing::TestParamInfo<Backend> &info) {
    return backendName(info.param);
}

} // namespace vserver::test
