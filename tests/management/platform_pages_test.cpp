// The platform's pages: binding terminals, issuing and voiding vouchers, consumptions paged
// and as CSV, client versions, and hostile input to every form.

#include "platform_fixture.h"

#include "server/core/password_hash.h"
#include "server/management/form_fields.h"
#include "server/management/platform_pages.h"
#include "server/protocol/terminal_activity.h"

using namespace vserver;
using namespace vserver::test;

namespace {

using Pages = PlatformFixture;

// Reads from behind the id up to the next '<', so the id has to be the last attribute of its tag.
// An absent id gives an empty string.
std::string passwordShown(const std::string &body, const std::string &id) {
    const std::string marker = "id=\"" + id + "\">";
    const auto at = body.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return body.substr(start, body.find('<', start) - start);
}

TEST_P(Pages, BindingATerminalShowsItsPasswordOnceAndTheTerminalLogsInWithIt) {
    Browser alice = signIn("alice");
    // Decoded, the id has small letters, colons, a dash and blanks inside and around it:
    // 00:1a:2b-3d 4e:5f. The checks below look it up as 001A2B3D4E5F.
    HttpResponse r = post(alice, "/terminals/add",
                          "device_id=+00%3A1a%3A2b-3d+4e%3A5f+&name=%E5%89%8D%E5%8F%B0&tel=400");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string password = passwordShown(r.body, "terminal-password");
    ASSERT_EQ(password.size(), 10u) << r.body;
    EXPECT_EQ(header(r, "Cache-Control"), "no-store");
    // What the terminal's login checks: the stored hash of the bound terminal.
    const auto logsIn = [this](const std::string &id, const std::string &pw) {
        const auto terminal = store.findTerminal(id);
        // An absent record and an empty hash both count as no login and are ruled out before the
        // password is verified.
        return terminal && !terminal->passwordHash.empty() &&
               verifyPassword(terminal->passwordHash, pw);
    };
    ASSERT_TRUE(logsIn("001A2B3D4E5F", password)) << "stored in the terminal's form";
    EXPECT_EQ(store.findTerminal("001A2B3D4E5F")->deviceName, "前台");
    EXPECT_EQ(get(alice, "/terminals").body.find(password), std::string::npos);

    // A reset password replaces the old one; an unbound terminal logs in with neither.
    r = post(alice, "/terminals/reset", "device_id=001A2B3D4E5F");
    const std::string reset = passwordShown(r.body, "terminal-password");
    ASSERT_EQ(reset.size(), 10u);
    EXPECT_FALSE(logsIn("001A2B3D4E5F", password));
    EXPECT_TRUE(logsIn("001A2B3D4E5F", reset));
    EXPECT_EQ(post(alice, "/terminals/unbind", "device_id=001a2b3d4e5f").status, 200);
    EXPECT_FALSE(logsIn("001A2B3D4E5F", reset));
    EXPECT_EQ(get(alice, "/terminals").body.find("001A2B3D4E5F"), std::string::npos);

    // Once unbound it may be bound again, by any shop.
    Browser bob = signIn("bob");
    r = post(bob, "/terminals/add", "device_id=001A2B3D4E5F&name=B2&tel=2");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(store.findTerminal("001A2B3D4E5F")->merchantId, b);
    const auto audit = store.auditEntries(std::nullopt, 100);
    for (const char *action : {"bind-terminal", "reset-terminal-password", "unbind-terminal"})
        EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [&](const AuditEntry &e) {
            return e.action == action;
        })) << action;
}

TEST_P(Pages, TerminalsShowWhenTheyWereLastSeenAndTodaysConsumptions) {
    {
        TerminalActivity activity(store);
        activity.seen(kATerminal, now - 60);
        activity.seen(kATerminal, now - 600); // an older request answered later changes nothing
    }                                         // written when it ends
    Browser alice = signIn("alice");
    const std::string page = get(alice, "/terminals").body;
    // The later of the two times must show: now - 60 was reported first and now - 600 second, so
    // the page would show the older one if the last report simply won.
    EXPECT_NE(page.find("\"最近请求\">" + management::timeText(now - 60) + "<"), std::string::npos)
        << page;
    EXPECT_NE(page.find("\"今日消费\">1<"), std::string::npos) << "today's one";
}

// Hostile input gets a clear message and changes nothing.
TEST_P(Pages, HostileFormsAreRefusedWithAMessageAndChangeNothing) {
    const std::string huge(1024 * 1024, 'x');
    const std::string issue = "/vouchers/issue";
    // The rest of the issue form, valid in itself, so that the title is what the message is about.
    const std::string good = "&uses=3&count=2";
    struct Case {
        std::string path;
        std::string fields;
        const char *message;
    };
    // Each row pairs a form with a part of the message it must get. %FF%FE is not UTF-8, %00 is a
    // zero byte, +++ decodes to three blanks and %ZZ is no valid escape. Twenty nines do not fit
    // in 64 bits. 2027-02-30 does not exist, 2020-01-01 lies before the fixture's clock in March
    // 2026, and a default count of 4 exceeds the 3 uses. The short device id has six digits
    // instead of twelve.
    const std::vector<Case> cases = {
        {issue, "title=" + huge + good, "过长"},
        {issue, "title=%FF%FE" + good, "无效字符"},
        {issue, "title=a%00b" + good, "无效字符"},
        {issue, "title=a&title=b" + good, "重复"},
        {issue, "title=a&uses=-1&count=1", "可用次数"},
        {issue, "title=a&uses=99999999999999999999&count=1", "可用次数"},
        {issue, "title=a&uses=0&count=1", "可用次数"},
        {issue, "title=a&uses=1.5&count=1", "可用次数"},
        {issue, "title=a&uses=3&count=100000", "张数"},
        {issue, "title=a&uses=3&count=1&expires=2027-02-30", "不是有效日期"},
        {issue, "title=a&uses=3&count=1&expires=2020-01-01", "已经过去"},
        {issue, "title=a&uses=3&count=1&default_count=4", "默认消费数量"},
        {issue, "title=+++&uses=3&count=1", "请填写“标题”"},
        {issue, "title=a%ZZ&uses=3&count=1", "表单格式不正确"},
        {"/terminals/add", "device_id=00%3A1a%3A2b&name=n&tel=1", "十二位十六进制"},
        {"/terminals/add", "device_id=GG1A2B3D4E5F&name=n&tel=1", "十二位十六进制"},
        {"/terminals/add", "device_id=001A2B3D4E5F&name=&tel=1", "请填写“终端名称”"},
        {"/terminals/add", "device_id=" + std::string(kATerminal) + "&name=n&tel=1", "已经绑定"},
        {"/terminals/add", "device_id=001A2B3D4E5F&name=n&tel=1&device_type=%3Cb%3E", "设备类型"},
        {"/terminals/rename", "device_id=" + std::string(kATerminal) + "&name=" + huge + "&tel=1",
         "过长"},
        {"/vouchers/void", "number=%3Cscript%3E", "没有此凭证号"},
    };
    Browser alice = signIn("alice");
    const std::string before = snapshot();
    for (const Case &c : cases) {
        const HttpResponse r = post(alice, c.path, c.fields);
        // The fields are cut to 80 characters in the output because some of the forms carry a
        // megabyte of text.
        EXPECT_GE(r.status, 400) << c.path << " " << c.fields.substr(0, 80);
        EXPECT_NE(r.body.find(c.message), std::string::npos)
            << c.path << " " << c.fields.substr(0, 80) << "\n"
            << r.body.substr(0, 3000);
        EXPECT_NE(r.body.find("class=\"error\""), std::string::npos) << c.path;
        EXPECT_EQ(snapshot(), before) << c.path << " " << c.fields.substr(0, 80);
    }
    // The same goes for the filters of the records.
    for (const char *query :
         {"period=range&from=2027-02-30&to=2027-03-01", "period=99",
          "period=range&from=2026-03-10&to=2026-03-01", "before=1-2-3", "terminal=nothing"}) {
        // Among these are a day that does not exist, a period that is not offered and a range that
        // ends before it begins. They are answered with 400 rather than with an empty or a default
        // list.
        const HttpResponse r = get(alice, "/consumptions", query);
        EXPECT_EQ(r.status, 400) << query;
        EXPECT_NE(r.body.find("class=\"error\""), std::string::npos) << query;
    }
}

TEST_P(Pages, AScriptInATitleIsTextOnEveryPageAndInTheCsv) {
    Browser alice = signIn("alice");
    // Holds the five characters that have a meaning in HTML, <, >, ", ' and &, so the expected
    // text below covers the escape of each. formEncode() brings them through the form unchanged.
    const std::string script = "<script>alert(1)</script>\"'&";
    HttpResponse r = post(alice, "/vouchers/issue",
                          "title=" + management::formEncode(script) +
                              "&uses=3&count=1&remark=" + management::formEncode(script));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string number = store.batchesOf(a).empty() ? "" : [&] {
        const auto vouchers = store.vouchersOf(a);
        return vouchers.back().number;
    }();
    // Consumed once so that the title also reaches the consumption list, the report and the CSV
    // file.
    consume(kATerminal, number);
    const std::string shown = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;";
    const std::string batch = std::to_string(*store.findVoucher(number)->batchId);
    for (const auto &[path, query] :
         std::vector<std::pair<std::string, std::string>>{{"/vouchers/find", "number=" + number},
                                                          {"/vouchers/batch", "id=" + batch},
                                                          {"/vouchers/sheet", "id=" + batch},
                                                          {"/vouchers", ""},
                                                          {"/consumptions", ""},
                                                          {"/report", "split=title"}}) {
        r = get(alice, path, query);
        // Holds as long as these pages carry no script of their own; one added to them would fail
        // here.
        EXPECT_EQ(r.body.find("<script"), std::string::npos) << path;
        EXPECT_NE(r.body.find(shown), std::string::npos) << path;
    }
    const std::string csv = bodyOf(get(alice, "/consumptions.csv"));
    // CSV has other rules than HTML: the field is put in quotes and its own quote is doubled,
    // while < and & stay as they are.
    EXPECT_NE(csv.find(",\"<script>alert(1)</script>\"\"'&\","), std::string::npos) << csv;
}

TEST_P(Pages, IssuingShowsTheBatchWithItsQrCodesAndVoidingStopsConsumption) {
    Browser alice = signIn("alice");
    // The remark is sent with the line end of a browser form, %0D%0A, and the store is to hold a
    // single line feed, as checked below. Four vouchers are issued without a confirmation.
    HttpResponse r =
        post(alice, "/vouchers/issue",
             "title=%E5%8D%88%E9%A4%90&uses=3&count=4&remark=a%0D%0Ab&expires=2027-01-31");
    ASSERT_EQ(r.status, 200) << r.body;
    // Relies on the newest batch standing first, as the shop already has one from the fixture.
    const VoucherBatch batch = store.batchesOf(a).front();
    EXPECT_EQ(batch.count, 4);
    const auto vouchers = store.vouchersOfBatch(batch.id);
    ASSERT_EQ(vouchers.size(), 4u);
    EXPECT_EQ(vouchers[0].remark, "a\nb");
    for (const VoucherRecord &v : vouchers)
        EXPECT_NE(r.body.find(v.number), std::string::npos);
    const std::string sheet = get(alice, "/vouchers/sheet", "id=" + std::to_string(batch.id)).body;
    EXPECT_EQ(std::count(sheet.begin(), sheet.end() - 4, '<') > 0, true);
    std::size_t svgs = 0;
    for (auto at = sheet.find("<svg"); at != std::string::npos; at = sheet.find("<svg", at + 1))
        ++svgs;
    EXPECT_EQ(svgs, 4u);

    const std::string number = vouchers[0].number;
    // Nothing was consumed from this voucher, and one post without confirm voids it at once.
    r = post(alice, "/vouchers/void", "number=" + number);
    EXPECT_NE(r.body.find("已作废"), std::string::npos);
    EXPECT_FALSE(store.consume(*store.findTerminal(kATerminal), number, 1, now));
    EXPECT_NE(get(alice, "/vouchers/find", "number=" + number).body.find("已作废"),
              std::string::npos);
}

TEST_P(Pages, ConsumptionsArePagedAndTheCsvHasThemAll) {
    const std::string voucher = issue(a, "Paged", 1000);
    for (int i = 0; i < 120; ++i) {
        // Seven seconds apart, so that each row has its own time. The 120 steps add up to 840
        // seconds and take the clock from 15:09 to 15:23 on the same day, which is why the report
        // below has a single line of 120 for this title.
        now += 7;
        consume(kATerminal, voucher);
    }
    Browser alice = signIn("alice");
    std::set<std::string> seen;
    std::string query = "period=7";
    int pages = 0;
    while (true) {
        const HttpResponse r = get(alice, "/consumptions", query);
        ASSERT_EQ(r.status, 200);
        ++pages;
        // The 120 made here and one from the fixture. Each page states the whole total, not the
        // rows it shows itself.
        EXPECT_NE(r.body.find("共 121 笔"), std::string::npos);
        const std::string row = "<tr><td data-label=\"时间\">";
        for (auto at = r.body.find(row); at != std::string::npos; at = r.body.find(row, at + 1))
            seen.insert(r.body.substr(at, 200));
        // The link stands in HTML, so its & is written &amp;. The text from the marker to the
        // closing quote is the place to go on from, and a page without such a link is the last.
        const std::string marker = "&amp;before=";
        const auto next = r.body.find(marker);
        if (next == std::string::npos)
            break;
        query = "period=7&before=" +
                r.body.substr(next + marker.size(), r.body.find('"', next) - next - marker.size());
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen.size(), 121u) << "every consumption once, none twice";

    const HttpResponse csv = get(alice, "/consumptions.csv", "period=7");
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    const std::string text = bodyOf(csv);
    // The bytes EF BB BF are the UTF-8 byte order mark, by which spreadsheet programs recognise
    // the encoding.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF时间,终端号,", 0), 0u);
    // One header line and 121 consumptions, each ended by a line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 122);
    const std::string report = bodyOf(get(alice, "/report.csv", "period=7"));
    EXPECT_EQ(report.rfind("\xEF\xBB\xBF日期,标题,数量\r\n", 0), 0u);
    EXPECT_NE(report.find(",Paged,120\r\n"), std::string::npos) << report;
}

TEST_P(Pages, AdministratorsPublishAndWithdrawClientVersions) {
    Browser root = signIn("root");
    HttpResponse r =
        post(root, "/releases/publish",
             "device_type=qr_iphone&version=1.10&url=https%3A%2F%2Fexample.invalid%2Ft");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(store.releases("qr_iphone").size(), 1u);
    // A letter in the version, a link with the javascript scheme, and a link containing a quote
    // and '>', which would end an attribute in HTML.
    for (const char *bad :
         {"version=1.x&url=https%3A%2F%2Fa", "version=1.2&url=javascript%3Aalert(1)",
          "version=1.2&url=https%3A%2F%2Fa%22%3E"}) {
        r = post(root, "/releases/publish", std::string("device_type=qr_iphone&") + bad);
        EXPECT_EQ(r.status, 400) << bad;
    }
    r = post(root, "/releases/withdraw", "device_type=qr_iphone&version=1.10");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(store.releases("qr_iphone").empty());
    Browser alice = signIn("alice");
    // The fields are valid, so the 403 is about who sends the form and not about what is in it.
    EXPECT_EQ(
        post(alice, "/releases/publish", "device_type=qr_iphone&version=2.0&url=https%3A%2F%2Fa")
            .status,
        403);
}

TEST_P(Pages, AdministratorsAddOperatorsWhoSeeOnlyTheirShop) {
    Browser root = signIn("root");
    HttpResponse r = post(root, "/operators/add", "login=carol&merchant=Shop+C");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string password = passwordShown(r.body, "operator-password");
    ASSERT_EQ(password.size(), 10u);
    EXPECT_EQ(post(root, "/operators/add", "login=carol&merchant=Shop+C").status, 400);
    Browser carol;
    ASSERT_EQ(send(carol, "POST", "/login", "login=carol&password=" + password).status, 303);
    const std::string terminals = get(carol, "/terminals").body;
    // The store does hold terminals of the two fixture shops, so an empty list here shows that the
    // page is limited to carol's shop.
    EXPECT_EQ(terminals.find(kATerminal), std::string::npos);
    EXPECT_NE(terminals.find("还没有终端"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, Pages, ::testing::Values(Backend::sqlite, Backend::postgres),
                         backendTestName);

} // namespace
