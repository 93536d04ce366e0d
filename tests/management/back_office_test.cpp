// The back office a shop runs on: reversing a consumption, restoring a voided voucher, the
// vouchers' states, the batches' figures, search, reports with their chart, and a terminal
// that moved to another shop.

#include "platform_fixture.h"

#include "server/commands/operator_commands.h"
#include "server/core/local_time.h"
#include "server/management/platform_pages.h"
#include "server/protocol/message_handler.h"
#include "server/protocol/record_stream.h"
#include "server/protocol/terminal_activity.h"
#include "server/shop/voucher_state.h"
#include "server/store/report_periods.h"

#include <algorithm>

using namespace vserver;
using namespace vserver::test;

namespace {

using BackOffice = PlatformFixture;

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The search moves on by one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// This tells only that some entry among those returned, at most 100 asked for, pairs the action
// with the actor. Neither the number of such entries nor what they acted on is checked.
bool audited(VoucherStore &store, const std::string &action, const std::string &actor) {
    const auto entries = store.auditEntries(std::nullopt, 100);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const AuditEntry &e) { return e.action == action && e.actor == actor; });
}

// Looks up the id of a voucher's single consumption. More or fewer rows fail the test through
// EXPECT, because ASSERT cannot be used in a function that returns a value; with no rows the id is
// 0.
std::int64_t onlyConsumptionOf(VoucherStore &store, std::int64_t merchant,
                               const std::string &voucher) {
    ConsumptionQuery q;
    q.merchantId = merchant;
    q.voucherNo = voucher;
    // The upper bound lies in 2038, far beyond the dates used here, so no consumption is cut off
    // at the end.
    q.to = INT32_MAX;
    const auto rows = store.consumptionPage(q);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? 0 : rows[0].id;
}

TEST_P(BackOffice, AReversalGivesTheUsesBackOnceWithItsReasonAndIsAudited) {
    Browser alice = signIn("alice");
    const std::int64_t id = onlyConsumptionOf(store, a, aVoucher);
    const std::string idField = "id=" + std::to_string(id);
    // The fixture has already consumed one of five uses. The later checks rest on this: 4 before
    // the reversal, 5 after it.
    ASSERT_EQ(store.findVoucher(aVoucher)->usesLeft, 4);

    // The row links to the form, and the form asks for the reason.
    EXPECT_TRUE(has(get(alice, "/consumptions", "period=1").body,
                    "/consumptions/reverse?id=" + std::to_string(id)));
    HttpResponse r = get(alice, "/consumptions/reverse", idField);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "id=\"reason\""));

    struct Refused {
        std::string fields;
        int status;
    };
    // In form encoding "+++" is three spaces, so a blank reason is refused like a missing one. An
    // id that is not a number gets the same 404 as an id nobody has.
    for (const Refused &c : std::vector<Refused>{{idField, 400},
                                                 {idField + "&reason=+++", 400},
                                                 {"id=999999&reason=x", 404},
                                                 {"id=abc&reason=x", 404}}) {
        r = post(alice, "/consumptions/reverse", c.fields);
        EXPECT_EQ(r.status, c.status) << c.fields << "\n" << r.body;
        // A refusal must leave no trace, so the uses are read again after each case and not just
        // once at the end.
        EXPECT_EQ(store.findVoucher(aVoucher)->usesLeft, 4) << c.fields;
    }
    // Another shop's consumption is as absent as an unknown one.
    Browser bob = signIn("bob");
    EXPECT_EQ(post(bob, "/consumptions/reverse", idField + "&reason=x").status, 404);
    EXPECT_EQ(get(bob, "/consumptions/reverse", idField).status, 404);

    // The clock moves on by a minute so that the time stored with the reversal can be told from
    // that of the earlier steps.
    now += 60;
    // The reason is sent as percent-encoded UTF-8 and must come back decoded from the store and on
    // the page.
    r = post(alice, "/consumptions/reverse", idField + "&reason=%E8%AF%AF%E6%89%AB");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(store.findVoucher(aVoucher)->usesLeft, 5);
    const auto row = store.findConsumption(id);
    // Both optionals are checked with ASSERT, since the next lines dereference them.
    ASSERT_TRUE(row && row->reversal);
    EXPECT_EQ(row->reversal->by, "alice");
    EXPECT_EQ(row->reversal->reason, "误扫");
    EXPECT_EQ(row->reversal->at, now);
    EXPECT_TRUE(has(r.body, "已冲正")) << r.body;
    EXPECT_TRUE(has(r.body, "误扫"));
    EXPECT_TRUE(audited(store, "reverse-consumption", "alice"));

    // Never twice, by the page or the store; the uses stay as they are.
    r = post(alice, "/consumptions/reverse", idField + "&reason=again");
    EXPECT_EQ(r.status, 409) << r.body;
    // The store is called directly as well, which shows that it refuses a second reversal by
    // itself and does not rely on the page's check. The first reason must survive both attempts.
    EXPECT_FALSE(store.reverseConsumption(id, {now, "x", "y"}));
    EXPECT_EQ(store.findVoucher(aVoucher)->usesLeft, 5);
    EXPECT_EQ(store.findConsumption(id)->reversal->reason, "误扫");

    // The record stays in the lists, marked; the totals count its uses no more.
    const std::string list = get(alice, "/consumptions", "period=1").body;
    EXPECT_TRUE(has(list, "已冲正")) << list;
    // The mark replaces the link: a reversed row no longer offers the reversal form.
    EXPECT_FALSE(has(list, "/consumptions/reverse?id=" + std::to_string(id)));
    ConsumptionQuery today;
    today.merchantId = a;
    // The fixture's consumption still lies within this hour after the clock moved by 60 seconds.
    // The totals keep it as a row, but its one use is taken out: rows 1, uses 0, reversed 1.
    today.from = now - 3600;
    today.to = now + 1;
    const ConsumptionTotals totals = store.consumptionTotals(today);
    EXPECT_EQ(totals.rows, 1);
    EXPECT_EQ(totals.uses, 0);
    EXPECT_EQ(totals.reversed, 1);
}

TEST_P(BackOffice, TheTerminalSeesAReversedRecordMarkedAndItsReportWithoutIt) {
    const std::int64_t id = onlyConsumptionOf(store, a, aVoucher);
    ASSERT_EQ(store.report(kATerminal, now - 3600).size(), 1u);
    // The reversal goes through the audited function with an actor and a time, without a browser;
    // shop `a` is passed so that the record is looked for among its own.
    ASSERT_EQ(reverseConsumptionAudited(store, {"alice", now}, a, id, "wrong voucher"),
              ReversalOutcome::reversed);
    const auto rows = store.consumptionsPage(kATerminal, now - 3600, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].reversed);
    RecordAnswers answers(store, 1000);
    const std::string body = answers.answer(kATerminal, now - 3600).body;
    // A reversed record sends its number as a quoted string with the mark in it, while an ordinary
    // one sends a bare number, as the check on the other terminal shows. A client must accept both
    // forms.
    EXPECT_TRUE(has(body, "\"ConsumedNumber\":\"-1 冲正\"")) << body;
    // The report held one row before the reversal. That was the terminal's only consumption in the
    // hour, so the report is now empty, whereas the record list still has its row.
    EXPECT_TRUE(store.report(kATerminal, now - 3600).empty());
    // Bob's records are untouched.
    const std::string other = answers.answer(kBTerminal, now - 3600).body;
    EXPECT_TRUE(has(other, "\"ConsumedNumber\":1")) << other;
}

TEST_P(BackOffice, ARestoredVoucherIsConsumedAgainAndTheRestoreIsAudited) {
    Browser alice = signIn("alice");
    ASSERT_EQ(post(alice, "/vouchers/void", "number=" + aVoucher).status, 200);
    const TerminalRecord till = *store.findTerminal(kATerminal);
    // A voided voucher is refused at the till even though it still has uses left.
    EXPECT_FALSE(store.consume(till, aVoucher, 1, now));
    HttpResponse r = get(alice, "/vouchers/find", "number=" + aVoucher);
    EXPECT_TRUE(has(r.body, "已作废"));
    EXPECT_TRUE(has(r.body, "id=\"restore-button\""));
    EXPECT_FALSE(has(r.body, "id=\"void-button\""));

    Browser bob = signIn("bob");
    // For another shop the voucher does not exist, so the answer is 404 and not a refusal that
    // would confirm the number. The next line makes sure that it stayed voided.
    EXPECT_EQ(post(bob, "/vouchers/restore", "number=" + aVoucher).status, 404);
    EXPECT_TRUE(store.findVoucher(aVoucher)->voidedAt);

    r = post(alice, "/vouchers/restore", "number=" + aVoucher);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(store.findVoucher(aVoucher)->voidedAt);
    EXPECT_TRUE(audited(store, "restore-voucher", "alice"));
    EXPECT_TRUE(has(r.body, "id=\"void-button\""));
    // Restoring works only on a voided voucher; a second attempt is a conflict and not a silent
    // success.
    EXPECT_EQ(post(alice, "/vouchers/restore", "number=" + aVoucher).status, 409);
    // This is the same call that failed while the voucher was void, so the restore is proved by
    // use and not just by the cleared field.
    EXPECT_TRUE(store.consume(till, aVoucher, 1, now));
}

// The table fixes which state wins when several apply: voided comes before expired, and expired
// before used up. With 0 uses and an expiry of now - 1 the voucher is expired; add a voiding time
// and it is voided.
TEST(VoucherStates, EachVoucherHasExactlyOneState) {
    const std::time_t now = 1'000'000;
    struct Case {
        std::int64_t usesLeft;
        std::optional<std::time_t> expiresAt;
        std::optional<std::time_t> voidedAt;
        const char *state;
    };
    for (const Case &c : std::vector<Case>{
             {3, std::nullopt, std::nullopt, "有效"},
             {3, now + 1, std::nullopt, "有效"},
             {0, std::nullopt, std::nullopt, "已用完"},
             {3, now, std::nullopt, "已过期"}, // the expiry is the first moment it is over
             {0, now - 1, std::nullopt, "已过期"},
             {3, now - 1, now - 5, "已作废"},
             {0, std::nullopt, now - 5, "已作废"},
         }) {
        VoucherRecord v;
        v.usesLeft = c.usesLeft;
        v.expiresAt = c.expiresAt;
        v.voidedAt = c.voidedAt;
        // STREQ compares the characters; comparing the two pointers would prove nothing about the
        // text.
        EXPECT_STREQ(voucherStateText(voucherState(v, now)), c.state) << c.usesLeft;
    }
}

TEST_P(BackOffice, OnlyAValidVoucherOffersVoidingAndEveryPageShowsItsState) {
    Browser alice = signIn("alice");
    // One use is issued and consumed at once, which leaves the voucher at 0 without an expiry:
    // used up, not expired.
    const std::string usedUp = issue(a, "used up", 1);
    ASSERT_TRUE(store.consume(*store.findTerminal(kATerminal), usedUp, 1, now));
    VoucherRecord expiring;
    expiring.number = "7777000011";
    expiring.merchantId = a;
    expiring.title = "expired";
    expiring.consumeType = "次";
    expiring.usesLeft = 2;
    // The voucher is put straight into the store with an expiry one second in the past, so it is
    // expired from the start while it still has 2 uses.
    expiring.expiresAt = now - 1;
    ASSERT_TRUE(store.addVoucher(expiring));

    struct Case {
        std::string number;
        const char *state;
        bool voidOffered;
    };
    for (const Case &c : std::vector<Case>{{aVoucher, "有效", true},
                                           {usedUp, "已用完", false},
                                           {"7777000011", "已过期", false}}) {
        const std::string page = get(alice, "/vouchers/find", "number=" + c.number).body;
        // The angle brackets make the state the whole text of an element, so a longer text that
        // merely contains the word does not match.
        EXPECT_TRUE(has(page, std::string(">") + c.state + "<")) << c.number << page;
        EXPECT_EQ(has(page, "id=\"void-button\""), c.voidOffered) << c.number;
        if (!c.voidOffered) {
            // The voiding is posted even though the page shows no button, because hiding the
            // button does not stop a request. The server must refuse it itself with 409 and leave
            // the voucher as it was.
            EXPECT_EQ(post(alice, "/vouchers/void", "number=" + c.number).status, 409);
            EXPECT_FALSE(store.findVoucher(c.number)->voidedAt) << c.number;
        }
    }
    // The search results and the batch say the same.
    EXPECT_TRUE(has(get(alice, "/vouchers/find", "number=used").body, ">已用完<"));
    const auto batch = store.findVoucher(usedUp)->batchId;
    EXPECT_TRUE(
        has(get(alice, "/vouchers/batch", "id=" + std::to_string(*batch)).body, ">已用完<"));
}

TEST_P(BackOffice, ABatchShowsWhatBecameOfItsVouchersAndDownloadsItsNumbers) {
    // Three vouchers of 5 uses meet different fates: the first loses 2 and keeps 3, the second
    // loses 1 and gets it back, the third is voided. That leaves 3 + 5 + 0 = 8 uses and 2
    // redeemed.
    VoucherRecord pattern;
    pattern.merchantId = a;
    pattern.title = "套餐";
    pattern.consumeType = "次";
    pattern.usesLeft = 5;
    pattern.expiresAt = now + 30 * 86400;
    std::ostringstream ignored;
    const IssuedBatch issued = issueBatch(store, {"alice", now}, pattern, 3, std::nullopt, ignored);
    const auto &v = issued.vouchers;
    const TerminalRecord till = *store.findTerminal(kATerminal);
    ASSERT_TRUE(store.consume(till, v[0].number, 2, now));
    ASSERT_TRUE(store.consume(till, v[1].number, 1, now));
    // The helper fits here because this voucher was consumed exactly once.
    ASSERT_EQ(reverseConsumptionAudited(store, {"alice", now}, a,
                                        onlyConsumptionOf(store, a, v[1].number), "mistake"),
              ReversalOutcome::reversed);
    ASSERT_TRUE(voidVoucherAudited(store, {"alice", now}, a, v[2].number));

    const auto summary = store.batchSummary(issued.batch.id, now);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->batch.title, "套餐");
    // This is the number of uses each voucher was issued with, not the sum of 15 for the batch.
    EXPECT_EQ(summary->uses, 5);
    EXPECT_EQ(summary->expiresAt, pattern.expiresAt);
    EXPECT_EQ(summary->issued, 3);
    EXPECT_EQ(summary->usesRedeemed, 2);
    EXPECT_EQ(summary->usesLeft, 3 + 5) << "the voided voucher's uses are none";
    EXPECT_EQ(summary->voided, 1);
    // Once expired, nothing is left to redeem.
    EXPECT_EQ(store.batchSummary(issued.batch.id, now + 31 * 86400)->usesLeft, 0);

    const auto all = store.batchSummaries(a, now);
    // The fixture has already issued one batch for this shop, hence two. The new one must come
    // first.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].batch.id, issued.batch.id) << "newest first";
    EXPECT_EQ(all[1].usesRedeemed, 1) << "the fixture's batch";

    Browser alice = signIn("alice");
    const std::string list = get(alice, "/vouchers").body;
    EXPECT_TRUE(has(list, "data-label=\"已用次数\">2<")) << list;
    EXPECT_TRUE(has(list, "data-label=\"作废张数\">1<"));
    // The expiry is the first moment at which the voucher is over, so the page shows the day of
    // the second before it. An expiry at midnight is thus shown as the day that ends there, not
    // the one that begins.
    EXPECT_TRUE(has(list, dayText(now + 30 * 86400 - 1)));
    const std::string page =
        get(alice, "/vouchers/batch", "id=" + std::to_string(issued.batch.id)).body;
    EXPECT_TRUE(has(page, "id=\"batch-left\">8<")) << page;

    const HttpResponse csv =
        get(alice, "/vouchers/batch.csv", "id=" + std::to_string(issued.batch.id));
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    // Each number must be followed directly by the batch's title, which fixes the order of these
    // two columns.
    for (const VoucherRecord &voucher : v)
        EXPECT_TRUE(has(csv.body, voucher.number + ",套餐,")) << csv.body;
    EXPECT_TRUE(has(csv.body, ",已作废"));
    Browser bob = signIn("bob");
    EXPECT_EQ(get(bob, "/vouchers/batch.csv", "id=" + std::to_string(issued.batch.id)).status, 404);
}

TEST_P(BackOffice, TheVoucherPageShowsItsBatchIssueDateAndWholeHistory) {
    Browser alice = signIn("alice");
    const TerminalRecord till = *store.findTerminal(kATerminal);
    const std::string many = issue(a, "many", 200);
    // The 60 consumptions get 60 different seconds, from now - 1000 to now - 941, so their order
    // by time is clear. The 200 uses are enough for all of them.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(store.consume(till, many, 1, now - 1000 + i));
    const std::string first = get(alice, "/vouchers/find", "number=" + many).body;
    EXPECT_TRUE(
        has(first, "/vouchers/batch?id=" + std::to_string(*store.findVoucher(many)->batchId)));
    EXPECT_TRUE(has(first, "id=\"voucher-issued\">" + management::timeText(now)));
    // The reverse links serve as a count of the rows: 50 on the first page, which leaves 10 for
    // the next.
    EXPECT_EQ(count(first, "class=\"reverse-link\""), 50u);
    const auto at = first.find("before=");
    ASSERT_NE(at, std::string::npos) << "a link to the older consumptions";
    // "before=" is 7 characters long, so the cursor starts at `at + 7` and ends at the closing
    // quote of the link: from before=42" it takes 42. It is passed on exactly as the page gave it.
    const std::string cursor = first.substr(at + 7, first.find('"', at) - at - 7);
    const std::string older =
        get(alice, "/vouchers/find", "number=" + many + "&before=" + cursor).body;
    EXPECT_EQ(count(older, "class=\"reverse-link\""), 10u);
}

TEST_P(BackOffice, SearchFindsANumberByItsFirstDigitsOrATitlePageByPage) {
    Browser alice = signIn("alice");
    VoucherRecord pattern;
    pattern.merchantId = a;
    pattern.title = "周末早餐";
    pattern.consumeType = "次";
    pattern.usesLeft = 1;
    std::ostringstream ignored;
    // Sixty vouchers with one title fill a page of 50 and leave 10 for the second.
    issueBatch(store, {"alice", now}, pattern, 60, std::nullopt, ignored);

    std::string r = get(alice, "/vouchers/find", "number=" + aVoucher.substr(0, 4)).body;
    EXPECT_TRUE(has(r, ">" + aVoucher + "<")) << r;
    // Digits typed in groups are one prefix; three digits are too few.
    r = get(alice, "/vouchers/find",
            "number=" + aVoucher.substr(0, 2) + "+" + aVoucher.substr(2, 3))
            .body;
    EXPECT_TRUE(has(r, ">" + aVoucher + "<"));
    EXPECT_EQ(get(alice, "/vouchers/find", "number=" + aVoucher.substr(0, 3)).status, 404);
    // Another shop's numbers and titles are not found.
    EXPECT_EQ(get(alice, "/vouchers/find", "number=" + bVoucher.substr(0, 6)).body.find(bVoucher),
              std::string::npos);
    EXPECT_EQ(get(alice, "/vouchers/find", "number=secret").status, 404);

    // The search word is the last two characters of the title, in percent-encoded UTF-8, so a
    // title is matched inside and not just from its start.
    HttpResponse page1 = get(alice, "/vouchers/find", "number=%E6%97%A9%E9%A4%90");
    ASSERT_EQ(page1.status, 200);
    EXPECT_EQ(count(page1.body, "<td data-label=\"标题\">周末早餐<"), 50u);
    EXPECT_TRUE(has(page1.body, "id=\"next-page\""));
    const std::string page2 = get(alice, "/vouchers/find", "number=%E6%97%A9%E9%A4%90&page=2").body;
    EXPECT_EQ(count(page2, "<td data-label=\"标题\">周末早餐<"), 10u);
    // With 50 and 10 rows the 60 vouchers are complete, so the second page must not offer a third.
    EXPECT_FALSE(has(page2, "id=\"next-page\""));
}

TEST_P(BackOffice, AReboundTerminalShowsOnlyItsNewShopsFiguresAndStaysInTheOldHistory) {
    {
        // The terminal is seen 30 seconds ago, while it still belongs to shop A. The block ends
        // the life of `activity` before the terminal is unbound.
        TerminalActivity activity(store);
        activity.seen(kATerminal, now - 30);
    }
    Browser alice = signIn("alice");
    // The first shop has to release the terminal before the second can add the same device id.
    ASSERT_EQ(post(alice, "/terminals/unbind", std::string("device_id=") + kATerminal).status, 200);
    Browser bob = signIn("bob");
    HttpResponse r =
        post(bob, "/terminals/add",
             std::string("device_id=") + kATerminal + "&name=B2&tel=2&device_type=qr_iphone");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto summaries = store.terminalSummaries(b, now - 3600);
    const auto moved = std::find_if(summaries.begin(), summaries.end(), [](const auto &s) {
        return s.terminal.deviceId == kATerminal;
    });
    // The iterator is dereferenced below, so a terminal missing from the new shop's list must stop
    // the test here.
    ASSERT_NE(moved, summaries.end());
    // The fixture's consumption falls within the hour asked for, so the zero comes from the change
    // of shop and not from the time window.
    EXPECT_EQ(moved->consumptionsToday, 0) << "shop A's consumption is not shop B's";
    EXPECT_FALSE(moved->lastSeenAt) << "seen while it was shop A's";

    // Shop A still filters its history by the terminal it had.
    r = get(alice, "/consumptions", std::string("period=1&terminal=") + kATerminal);
    // The filter still accepts a terminal that is no longer the shop's own, because its old
    // consumptions stay with the shop where they were made.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, aVoucher));
    EXPECT_TRUE(has(r.body, "共 1 笔"));
    EXPECT_FALSE(has(r.body, ">B2 ")) << "shop B's name for it is not shown to shop A";
    // And shop B sees none of shop A's consumptions by it.
    r = get(bob, "/consumptions", std::string("period=1&terminal=") + kATerminal);
    // The new owner may filter by the terminal too, but gets an ordinary page without the earlier
    // shop's voucher.
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(has(r.body, aVoucher));
}

TEST_P(BackOffice, BindingANumberOfAnotherShopSaysOnlyThatItCannotBeUsed) {
    Browser alice = signIn("alice");
    const HttpResponse r =
        post(alice, "/terminals/add", std::string("device_id=") + kBTerminal + "&name=n&tel=1");
    EXPECT_EQ(r.status, 400);
    // The message says that the number is unusable without giving the reason. Naming another shop
    // would let anyone find out which numbers are in use elsewhere.
    EXPECT_TRUE(has(r.body, "此终端号不可用。")) << r.body;
    EXPECT_FALSE(has(r.body, "其他商户"));
}

TEST_P(BackOffice, ShopsSeeNeitherClientVersionsNorJargon) {
    Browser alice = signIn("alice");
    EXPECT_FALSE(has(get(alice, "/").body, "客户端版本"));
    // The page is refused to the shop's own account and open to root, so leaving the link off the
    // shop's home page is not the only barrier.
    EXPECT_EQ(get(alice, "/releases").status, 403);
    Browser root = signIn("root");
    EXPECT_TRUE(has(get(root, "/").body, "/releases"));
    EXPECT_EQ(get(root, "/releases").status, 200);
    const std::string form = get(alice, "/terminals/add").body;
    EXPECT_TRUE(has(form, "<select id=\"device_type\""));
    EXPECT_TRUE(has(form, "扫码终端"));
    const std::string list = get(alice, "/terminals").body;
    // The list must not show the raw type code; the form above offers a readable name for the
    // choice instead.
    EXPECT_FALSE(has(list, "qr_iphone")) << list;
    const std::string shown =
        post(alice, "/terminals/reset", std::string("device_id=") + kATerminal).body;
    EXPECT_FALSE(has(shown, "散列"));
}

TEST(ReportPeriods, DaysWeeksAndMonthsAreCutAtLocalMidnights) {
    const std::time_t thursday = localTime(2026, 3, 12, 10, 0); // 2026-03-12 is a Thursday
    const std::time_t end = localTime(2026, 4, 2, 0, 0);
    const auto weeks = reportPeriods(thursday, end, ReportGrouping::week);
    // The range touches the weeks of 9, 16, 23 and 30 March. The first starts at Thursday 10:00,
    // where the range begins, but keeps its Monday as the label; later periods start at local
    // midnight.
    ASSERT_EQ(weeks.size(), 4u);
    EXPECT_EQ(weeks[0].label, "2026-03-09") << "the first week is cut, labelled by its Monday";
    EXPECT_EQ(weeks[0].start, thursday);
    EXPECT_EQ(weeks[1].start, localTime(2026, 3, 16, 0, 0));
    EXPECT_EQ(weeks[3].label, "2026-03-30");
    EXPECT_EQ(weeks[3].end, end);
    const auto months = reportPeriods(thursday, end, ReportGrouping::month);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[1].label, "2026-04-01");
    EXPECT_EQ(months[1].start, localTime(2026, 4, 1, 0, 0));
    // There are 20 days from 12 to 31 March, plus 1 April. The range ends at midnight on 2 April,
    // so that day adds nothing.
    EXPECT_EQ(reportPeriods(thursday, end, ReportGrouping::day).size(), 21u);
    // Unlike the periods above, this gives the start of the whole month and does not cut it to any
    // range.
    EXPECT_EQ(periodStartOf(thursday, ReportGrouping::month), localTime(2026, 3, 1, 0, 0));
}

TEST_P(BackOffice, TheReportGroupsSplitsChartsAndKeepsTypedDates) {
    const TerminalRecord till = *store.findTerminal(kATerminal);
    const std::string dinner = issue(a, "dinner", 100);
    // Last month: two on the 2nd; this month: the fixture's lunch today and dinners.
    ASSERT_TRUE(store.consume(till, dinner, 2, localTime(2026, 2, 2, 12, 0)));
    ASSERT_TRUE(store.consume(till, dinner, 3, localTime(2026, 3, 2, 12, 0)));
    ASSERT_TRUE(store.consume(till, dinner, 4, localTime(2026, 3, 13, 12, 0)));

    ReportQuery q;
    q.filter.merchantId = a;
    q.filter.from = localTime(2026, 2, 1, 0, 0);
    q.filter.to = now + 1;
    q.grouping = ReportGrouping::month;
    q.split = ReportSplit::title;
    const auto rows = store.groupedReport(q);
    // In March dinner has 3 + 4 = 7 uses from 2 consumptions and comes before the lunch with 1;
    // February's dinner follows as a row of its own. Newer periods come first.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].period, "2026-03-01");
    EXPECT_EQ(rows[0].key, "dinner");
    EXPECT_EQ(rows[0].uses, 7);
    EXPECT_EQ(rows[0].consumptions, 2);
    EXPECT_EQ(rows[1].key, "A lunch");
    EXPECT_EQ(rows[2].period, "2026-02-01");
    // Split by terminal, titles merge: the week of 9 March holds 4 dinner uses and 1 lunch, so 5.
    // The weeks of 2 March and 2 February make up the other two rows.
    q.grouping = ReportGrouping::week;
    q.split = ReportSplit::terminal;
    const auto weeks = store.groupedReport(q);
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(weeks[0].period, "2026-03-09");
    EXPECT_EQ(weeks[0].key, kATerminal);
    EXPECT_EQ(weeks[0].uses, 5);

    Browser alice = signIn("alice");
    std::string page = get(alice, "/report", "period=lastmonth").body;
    EXPECT_TRUE(has(page, "<td data-label=\"开始日期\">2026-02-02</td>")) << page;
    // The dinner of 2 March lies just beyond last month, so its date would show a range that runs
    // over the month's end.
    EXPECT_FALSE(has(page, "2026-03-02"));
    page = get(alice, "/report", "period=month&group=month").body;
    // March adds up to 3 + 4 dinner uses and 1 lunch, so 8. The chart's own label further down
    // must carry the same figure.
    EXPECT_TRUE(has(page, "data-label=\"次数\">8<")) << page;
    // The chart is an image named by its title, with the same numbers as the table.
    EXPECT_TRUE(has(page, "<svg class=\"chart\" role=\"img\" aria-labelledby=\"chart-title\""));
    EXPECT_TRUE(has(page, "<title id=\"chart-title\">"));
    EXPECT_TRUE(has(page, "<title>03-01：8</title>")) << page;
    page = get(alice, "/report", "period=month&split=title").body;
    EXPECT_TRUE(has(page, "id=\"chart-table\""));
    EXPECT_TRUE(has(page, "data-label=\"标题\">dinner<"));

    // 30 February has the form of a date but does not exist. The request is refused, yet the form
    // comes back with the typed date and the chosen grouping, so the user can correct one field
    // and keep the rest.
    const HttpResponse bad =
        get(alice, "/report", "period=range&from=2026-02-30&to=2026-03-01&group=week");
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(has(bad.body, "value=\"2026-02-30\"")) << "what was typed stays";
    EXPECT_TRUE(has(bad.body, "type=\"date\""));
    EXPECT_TRUE(has(bad.body, "<option value=\"week\" selected>"));
    EXPECT_EQ(get(alice, "/report", "period=1&group=year").status, 400);
    // No grouping is given here, and the 130 years are refused as too long.
    const HttpResponse decades =
        get(alice, "/report", "period=range&from=1970-01-01&to=2099-12-31");
    EXPECT_EQ(decades.status, 400);
    EXPECT_TRUE(has(decades.body, "时间范围太长"));
    // Fifty years by month make 600 periods, which is accepted, so the length of the range alone
    // does not decide.
    EXPECT_EQ(
        get(alice, "/report", "period=range&from=2000-01-01&to=2049-12-31&group=month").status, 200)
        << "by month the same range is a page";

    const std::string home = get(alice, "/").body;
    // Today has only the fixture's lunch; the week adds the 4 dinners of 13 March to it.
    EXPECT_TRUE(has(home, "id=\"today-uses\">1<")) << home;
    EXPECT_TRUE(has(home, "id=\"week-uses\">5<"));
    EXPECT_TRUE(has(home, "<title id=\"chart-title\">"));
    // The chart has 30 bars although this test consumes on only a few dates, so empty places get a
    // bar as well.
    EXPECT_EQ(count(home, "<rect class=\"bar\""), 30u);
    EXPECT_TRUE(has(home, "id=\"chart-table\""));
    // The 7 are March's dinners, 3 + 4. The 2 from 2 February are left out of this table.
    EXPECT_TRUE(has(home, "<td>dinner</td><td class=\"number\">7</td>"));
}

TEST_P(BackOffice, OperatorCommandsReverseAndRestore) {
    const std::int64_t id = onlyConsumptionOf(store, a, aVoucher);
    // Runs a command as the command line would and returns its exit status with both output texts.
    // If the arguments do not parse, std::get throws and the test fails there.
    const auto run = [](int (*command)(const CommandLine &, std::ostream &, std::ostream &),
                        const std::vector<std::string> &args) {
        auto parsed = parseCommandLine(args, kFlagOptions);
        std::ostringstream out, err;
        const int status = command(std::get<CommandLine>(parsed), out, err);
        return std::make_tuple(status, out.str(), err.str());
    };
    // The commands are given the database's location and not the fixture's `store`. Reading the
    // results through `store` therefore shows that they reached the database.
    const std::string db = place.location();
    // The exit statuses differ by cause: 2 for a missing argument, 1 for a request that the
    // record's state does not allow, 0 for success.
    EXPECT_EQ(std::get<0>(run(reverseConsumptionCommand,
                              {"reverse-consumption", "--db", db, "--record", std::to_string(id)})),
              2)
        << "a reason is required";
    const auto [status, out, err] =
        run(reverseConsumptionCommand, {"reverse-consumption", "--db", db, "--record",
                                        std::to_string(id), "--reason", "till error"});
    EXPECT_EQ(status, 0) << err;
    // The voucher had 4 uses left and the reversal gives 1 back.
    EXPECT_TRUE(has(out, "5 uses left")) << out;
    EXPECT_EQ(store.findVoucher(aVoucher)->usesLeft, 5);
    EXPECT_EQ(store.findConsumption(id)->reversal->reason, "till error");
    EXPECT_EQ(
        std::get<0>(run(reverseConsumptionCommand, {"reverse-consumption", "--db", db, "--record",
                                                    std::to_string(id), "--reason", "again"})),
        1);
    // Commands have no signed-in user, so the audit names the command line itself as the actor.
    EXPECT_TRUE(audited(store, "reverse-consumption", "命令行"));

    // The voucher is voided by alice and restored by the command, so the last audit check can only
    // be met by the command's own entry.
    ASSERT_TRUE(voidVoucherAudited(store, {"alice", now}, a, aVoucher));
    EXPECT_EQ(std::get<0>(run(restoreVoucherCommand,
                              {"restore-voucher", "--db", db, "--voucher", aVoucher})),
              0);
    EXPECT_FALSE(store.findVoucher(aVoucher)->voidedAt);
    EXPECT_EQ(std::get<0>(run(restoreVoucherCommand,
                              {"restore-voucher", "--db", db, "--voucher", aVoucher})),
              1);
    EXPECT_TRUE(audited(store, "restore-voucher", "命令行"));
}

// The tests built on the fixture run once on each database and must give the same results on both.
// The two plain tests, for voucher states and report periods, use no store and run once.
INSTANTIATE_TEST_SUITE_P(Backends, BackOffice,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backendTestName);

} // namespace
