/*
 * Sends the terminal protocol's query strings to a message handler in-process and checks the
 * replies, with the parameterised suites repeated on SQLite and PostgreSQL. A test prepares
 * terminals, vouchers and releases through the fixture, sends a path and query, then compares the
 * reply and often reads the store back to see that a refusal changed nothing. Time comes from the
 * fixture's `now`, which tests set by hand, so expiry limits, receipts and calendar-day periods
 * are exact. The last test plays one scripted day against both backends side by side and compares
 * the raw replies.
 */
#include "server/core/local_time.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using nlohmann::json;

namespace {

// Every table runs against each store backend.
class MessagesTest : public ::testing::TestWithParam<Backend>, public ServiceFixture {
public:
    // GetParam() is already usable here because googletest sets the parameter before it constructs
    // the fixture. A new fixture object is built for each test, so changes to `now` do not carry
    // over to the next one.
    MessagesTest() : ServiceFixture(GetParam()) {}
};

// Carries no device_type and no trailing separator: tests append further fields, each starting
// with "&". Messages refuse keys they do not expect, so a field added here would break the tests
// that expect success.
const std::string kShopLogin = "device_id=A1B2C3D4E5F6&password=pw1";

// Paths are matched whole and by case. The unknown ones are sent with a valid login, so a 404 can
// only come from the path.
TEST_P(MessagesTest, HelloAnswersBareYesAndUnknownPathsAre404) {
    const Reply hello = send("/client/hello", "");
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "YES");
    // Compares the prefix only, so a charset parameter after the media type is allowed.
    EXPECT_EQ(hello.contentType.rfind("text/plain", 0), 0u);

    for (const char *path : {"/client/nothing", "/client/hello/", "/client/Hello", "/", "",
                             "/client/getvoucherinfo", "/hello"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(send(path, kShopLogin).status, 404);
    }
}

// Bodies are compared as text because parsed JSON objects do not keep member order, and "result"
// has to come first. Lookups of one thing refuse with an empty object and the two lists with an
// empty array, even when the query cannot be decoded, as with "%zz".
TEST_P(MessagesTest, EveryEnvelopeStartsWithResultAndRefusalsKeepThePayloadShape) {
    const Reply refused = send("/client/getDeviceConf", "device_id=x&device_type=y&password=z");
    EXPECT_EQ(refused.body, R"({"result":0,"data":{}})");
    EXPECT_EQ(refused.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(send("/client/getConsumeRecord", "days=1").body, R"({"result":0,"data":[]})");
    EXPECT_EQ(send("/client/getConsumeReport", "%zz").body, R"({"result":0,"data":[]})");
}

TEST_P(MessagesTest, LoginAcceptsOnlyTheBoundTerminalWithItsPasswordAndType) {
    const json ok = answer("/client/getDeviceConf",
                           "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1");
    EXPECT_EQ(ok, json::parse(R"({"result":1,"data":{"DeviceName":"收银台一号",
                                                      "SupportTel":"010-1234"}})"));

    // Most entries differ from the accepted query above in one respect, so a failure points at one
    // check. The list covers credentials, then the exact set of keys, then decoding and length.
    const std::vector<std::string> refused = {
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw2",     // the other's password
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=PW1",     // case matters
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=",        // empty
        "device_id=a1b2c3d4e5f6&device_type=qr_iphone&password=pw1",     // ids are exact
        "device_id=FFFFFFFFFFFF&device_type=qr_iphone&password=pw1",     // not bound
        "device_id=A1B2C3D4E5F6&device_type=qr_android&password=pw1",    // another kind of device
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone",                  // missing password
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1&x=1", // a key not sent
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1&password=pw1", // repeated
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1&",             // stray separator
        "device_id=%27%20OR%201%3D1%20--&device_type=qr_iphone&password=%27%20OR%20%271", // SQL
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1%",   // truncated escape
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1%00", // NUL
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=%FF",    // not UTF-8
        "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=" + std::string(600, 'p'),
    };
    for (const std::string &query : refused) {
        SCOPED_TRACE(query);
        EXPECT_EQ(answer("/client/getDeviceConf", query)["result"], 0);
    }
}

// Splitting on "&" and "=" has to happen before percent-decoding; decoding first would cut this
// password at its own separators.
TEST_P(MessagesTest, PasswordsWithQuerySignsArriveAsOneValue) {
    // The terminal percent-encodes every value; "+" stands for itself.
    bind("0000000000C3", shop, "a&b=c #d+e 密码");
    EXPECT_EQ(answer("/client/getDeviceConf",
                     "device_id=0000000000C3&device_type=qr_iphone&password="
                     "a%26b%3Dc%20%23d%2Be%20%E5%AF%86%E7%A0%81")["result"],
              1);
    // Same password with a bare "+" where the first query has "%2B". Both must log in, so the
    // decoder may not turn "+" into a space as form decoding does.
    EXPECT_EQ(answer("/client/getDeviceConf",
                     "device_id=0000000000C3&device_type=qr_iphone&password="
                     "a%26b%3Dc%20%23d+e%20%E5%AF%86%E7%A0%81")["result"],
              1);
    // Unescaped, the "&" ends the value: the query now carries password "a" and an extra key "b",
    // and is refused.
    EXPECT_EQ(answer("/client/getDeviceConf",
                     "device_id=0000000000C3&device_type=qr_iphone&password=a&b=c")["result"],
              0);
}

TEST_P(MessagesTest, RebindingChangesThePasswordAtOnce) {
    const std::string login = "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=";
    // An ASSERT, because the refusal below only means something if the old password was accepted,
    // and so remembered, beforehand.
    ASSERT_EQ(answer("/client/getDeviceConf", login + "pw1")["result"], 1); // now remembered
    bind(kShopTerminal, shop, "fresh");
    EXPECT_EQ(answer("/client/getDeviceConf", login + "pw1")["result"], 0);
    EXPECT_EQ(answer("/client/getDeviceConf", login + "fresh")["result"], 1);
}

// A remembered password consumes without being checked again, yet a terminal given a new
// password or unbound since (here by another store on the same database, as another instance
// would) is refused at once, and the new password consumes; with a request id or without.
TEST_P(MessagesTest, AConsumptionSeesANewPasswordOrAnUnbindingAtOnce) {
    // A second store opened on the same database. Changes made through it do not pass through the
    // store object the handler works with, so a remembered password has to be checked against what
    // the database holds now.
    const auto other = openVoucherStore(place.location());
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        // Needed on the second round too: the first one ends with the terminal unbound.
        bind(kShopTerminal, shop, "pw1");
        addVoucher(named ? "V-NAMED" : "V-PLAIN", shop, "午餐", 5);
        const std::string voucher = named ? "V-NAMED" : "V-PLAIN";
        int ids = 0;
        // Each call takes the next number as its request id, zero-padded to 32 digits, so no call
        // in a round repeats an earlier one's id and each accepted call takes a use of its own.
        // The buffer holds the 32 digits and the terminating NUL.
        const auto consume = [&](const std::string &password) {
            char id[33];
            std::snprintf(id, sizeof id, "%032d", ++ids);
            return answer("/client/setVoucherConsume",
                          "device_id=A1B2C3D4E5F6&password=" + password + "&voucher_no=" + voucher +
                              "&consume_number=1" +
                              (named ? std::string("&request_id=") + id : std::string()));
        };
        const auto refusal = [&] {
            char id[33];
            std::snprintf(id, sizeof id, "%032d", ids);
            return named ? json({{"result", 0}, {"data", {{"RequestId", id}}}})
                         : json({{"result", 0}, {"data", json::object()}});
        };
        ASSERT_EQ(consume("pw1")["result"], 1); // now remembered
        ASSERT_EQ(consume("pw1")["result"], 1);
        // Works on a copy of the stored record and replaces only the hash, so the password is the
        // one thing that differs when the terminal is bound again.
        TerminalRecord terminal = *store.findTerminal(kShopTerminal);
        terminal.passwordHash = hashPassword("fresh", PasswordHashCost::minimal());
        other->bindTerminal(terminal);
        // The data is empty in the named round as well: a caller whose password fails does not get
        // its request id back.
        EXPECT_EQ(consume("pw1"), json({{"result", 0}, {"data", json::object()}}));
        // The voucher starts with 5 uses and two were consumed with "pw1", so 3 remain and the
        // refused call took none.
        EXPECT_EQ(usesLeft(voucher), 3);
        EXPECT_EQ(consume("fresh")["result"], 1);
        EXPECT_EQ(consume("fresh")["result"], 1); // remembered in its turn
        const json rememberedAnswer = consume("fresh");
        EXPECT_EQ(rememberedAnswer["result"], 1);
        EXPECT_NE(refusal(), rememberedAnswer);
        ASSERT_TRUE(other->unbindTerminal(kShopTerminal));
        EXPECT_EQ(consume("fresh"), json({{"result", 0}, {"data", json::object()}}));
        EXPECT_EQ(consume("pw1")["result"], 0);
        // The three calls with "fresh" used up the remaining 3, and the two after the unbinding
        // changed nothing.
        EXPECT_EQ(usesLeft(voucher), 0);
    }
    // Five consumptions succeeded in each of the two rounds. Their records are still found by
    // terminal id after the terminal was unbound.
    EXPECT_EQ(store.consumptions(kShopTerminal, 0, 100).size(), 10u);
}

TEST_P(MessagesTest, VoucherInfoAnswersTheMerchantsOwnVouchersWithTypedMembers) {
    addVoucher("V-EXPIRED", shop, "过期", 2, 1, "", "次", now - 1);
    const json info =
        answer("/client/getVoucherInfo", kShopLogin + "&input_type=ecode&voucher_no=V-LUNCH");
    EXPECT_EQ(info, json::parse(R"({"result":1,"data":{"Title":"午餐","Remaining":5,"Remark":"A",
                                   "DefaultConsumeNumber":1,"ConsumeType":"次"}})"));
    // An expired voucher can still be looked up; only its consumption is refused.
    EXPECT_EQ(answer("/client/getVoucherInfo",
                     kShopLogin + "&input_type=ecode&voucher_no=V-EXPIRED")["result"],
              1);

    // Another merchant's voucher and one that was never issued get the identical answer, so a
    // terminal cannot learn from a refusal that a foreign number exists.
    const std::vector<std::string> refused = {
        kShopLogin + "&input_type=ecode&voucher_no=V-RIVAL",    // another merchant's
        kShopLogin + "&input_type=ecode&voucher_no=V-NONE",     // never issued
        kShopLogin + "&input_type=ecode&voucher_no=",           // empty field
        kShopLogin + "&input_type=ecode&voucher_no=v-lunch",    // numbers are exact
        kShopLogin + "&input_type=ecode&voucher_no=%20V-LUNCH", // the terminal trims, we do not
        kShopLogin + "&input_type=qrcode&voucher_no=V-LUNCH",   // only "ecode" is sent
        kShopLogin + "&voucher_no=V-LUNCH",                     // missing input_type
        "device_id=A1B2C3D4E5F6&password=bad&input_type=ecode&voucher_no=V-LUNCH",
        kShopLogin + "&input_type=ecode&voucher_no=V-LUNCH%27%3B%20DROP%20TABLE%20vouchers%3B--",
    };
    for (const std::string &query : refused) {
        SCOPED_TRACE(query);
        EXPECT_EQ(answer("/client/getVoucherInfo", query),
                  json::parse(R"({"result":0,"data":{}})"));
    }
    // Looking a voucher up, successfully or not, must not consume it.
    EXPECT_EQ(usesLeft("V-LUNCH"), 5);
}

// One use is taken before the voiding, so the later refusal cannot be blamed on a bad request or
// an empty voucher: the same query succeeded a moment ago and 4 uses are left.
TEST_P(MessagesTest, AVoidedVoucherIsLookedUpButNeverConsumed) {
    const std::string consume = kShopLogin + "&voucher_no=V-LUNCH&consume_number=1";
    ASSERT_EQ(answer("/client/setVoucherConsume", consume)["result"], 1);
    ASSERT_TRUE(store.voidVoucher("V-LUNCH", now));
    EXPECT_FALSE(store.voidVoucher("V-LUNCH", now + 1)); // once
    // The refused second voiding came with now + 1; the stored time must still be that of the
    // first.
    EXPECT_EQ(store.findVoucher("V-LUNCH")->voidedAt, now);

    const json info =
        answer("/client/getVoucherInfo", kShopLogin + "&input_type=ecode&voucher_no=V-LUNCH");
    EXPECT_EQ(info["result"], 1);
    EXPECT_EQ(info["data"]["Remaining"], 4);
    EXPECT_EQ(answer("/client/setVoucherConsume", consume),
              json::parse(R"({"result":0,"data":{}})"));
    EXPECT_EQ(usesLeft("V-LUNCH"), 4);
    EXPECT_EQ(store.consumptions(kShopTerminal, 0, 100).size(), 1u);
    EXPECT_FALSE(store.voidVoucher("V-NONE", now));
}

// V-LUNCH has 5 uses, so "6" is the smallest count that is too high. "%31%00" decodes to "1"
// followed by a NUL, the 23-digit number overflows a 64-bit integer, and the last entry is a
// full-width digit. Parsing has to consume the whole value and reject signs and spaces, not stop
// at the first odd character.
TEST_P(MessagesTest, ConsumptionRefusesEveryCountButAPositiveWholeNumberWithinTheUsesLeft) {
    const std::string prefix = kShopLogin + "&voucher_no=V-LUNCH&consume_number=";
    for (const std::string count : {"0", "-1", "6", "1.5", "2.0", "1e0", "+1", " 1", "1 ", "0x1",
                                    "abc", "", "%31%00", "99999999999999999999999", "１"}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(answer("/client/setVoucherConsume", prefix + count),
                  json::parse(R"({"result":0,"data":{}})"));
    }
    EXPECT_EQ(usesLeft("V-LUNCH"), 5);
    EXPECT_TRUE(store.consumptions("", 0, 100).empty());
}

// Follows one voucher down to zero: 5 - 2 = 3, then 4 is refused because only 3 remain, then "03"
// is read as 3 and leaves 0, then even 1 is refused. A leading zero is thus accepted, while signs
// and spaces are not.
TEST_P(MessagesTest, ConsumptionLowersTheUsesAndPrintsAReceipt) {
    const json first =
        answer("/client/setVoucherConsume", kShopLogin + "&voucher_no=V-LUNCH&consume_number=2");
    ASSERT_EQ(first["result"], 1);
    // The receipt is compared whole, line breaks included, with no newline at the end. The
    // remaining count is the one after this consumption, and the time is the fixture's clock, not
    // the system's.
    EXPECT_EQ(first["data"]["PrintText"], "终端：收银台一号\n"
                                          "凭证号：V-LUNCH\n"
                                          "标题：午餐\n"
                                          "本次消费：2次\n"
                                          "剩余：3次\n"
                                          "时间：2026-03-14 15:09:00");
    EXPECT_EQ(usesLeft("V-LUNCH"), 3);
    EXPECT_EQ(answer("/client/setVoucherConsume",
                     kShopLogin + "&voucher_no=V-LUNCH&consume_number=4")["result"],
              0);
    EXPECT_EQ(answer("/client/setVoucherConsume",
                     kShopLogin + "&voucher_no=V-LUNCH&consume_number=03")["result"],
              1);
    EXPECT_EQ(usesLeft("V-LUNCH"), 0);
    EXPECT_EQ(answer("/client/setVoucherConsume",
                     kShopLogin + "&voucher_no=V-LUNCH&consume_number=1")["result"],
              0);

    const auto records = store.consumptions(kShopTerminal, 0, 100);
    // Only the two accepted calls left a record. Both happened at the same `now`, so newest first
    // has to hold for equal times too: the later consumption of 3 precedes the earlier one of 2.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].count, 3);
    EXPECT_EQ(records[0].usesLeftAfter, 0);
    EXPECT_EQ(records[1].count, 2);
}

// Pins the expiry limit from both sides: a voucher expiring at now + 1 is still accepted and one
// expiring at now is refused, so the expiry time itself is already too late. The extra input_type,
// valid in a lookup, makes a consumption fail.
TEST_P(MessagesTest, ConsumptionRefusesOtherMerchantsExpiredVouchersAndWrongPasswords) {
    addVoucher("V-TODAY", shop, "今天", 2, 1, "", "次", now + 1);
    addVoucher("V-YESTERDAY", shop, "昨天", 2, 1, "", "次", now);
    const std::vector<std::pair<std::string, int>> cases = {
        {kShopLogin + "&voucher_no=V-RIVAL&consume_number=1", 0},
        {kShopLogin + "&voucher_no=V-YESTERDAY&consume_number=1", 0}, // expires exactly now
        {kShopLogin + "&voucher_no=V-NONE&consume_number=1", 0},
        {"device_id=A1B2C3D4E5F6&password=pw2&voucher_no=V-LUNCH&consume_number=1", 0},
        {"device_id=0000000000B2&password=pw2&voucher_no=V-LUNCH&consume_number=1", 0},
        {kShopLogin + "&voucher_no=V-LUNCH&consume_number=1&input_type=ecode", 0},
        {kShopLogin + "&voucher_no=V-TODAY&consume_number=1", 1},
    };
    for (const auto &[query, result] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(answer("/client/setVoucherConsume", query)["result"], result);
    }
    EXPECT_EQ(usesLeft("V-RIVAL"), 5);
    EXPECT_EQ(usesLeft("V-YESTERDAY"), 2);
    EXPECT_EQ(usesLeft("V-LUNCH"), 5);
    // The one accepted case lowered its voucher from 2 to 1; the refused ones above left theirs
    // untouched.
    EXPECT_EQ(usesLeft("V-TODAY"), 1);
}

// Adds a fixed history on top of the message fixture. SetUp runs before each test of this suite,
// so the row counts and sums in the tests below depend on the calls it makes.
class RecordsTest : public MessagesTest {
protected:
    // Moves the fixture's clock to `at` and leaves it there, so the caller has to set `now` again
    // afterwards. It goes through the handler and not the store, so the history is made the way a
    // terminal makes it.
    void consumeAt(std::time_t at, const std::string &terminal, const std::string &password,
                   const std::string &voucher, int count) {
        now = at;
        const json r =
            answer("/client/setVoucherConsume", "device_id=" + terminal + "&password=" + password +
                                                    "&voucher_no=" + voucher +
                                                    "&consume_number=" + std::to_string(count));
        ASSERT_EQ(r["result"], 1);
    }

    // The shop terminal gets five rows: one on 1 March, two on the 13th and two on the 14th, one
    // of them exactly at midnight. The rows of the rival and of the shop's second terminal are
    // there to be left out. The clock ends at 23:59 on the 14th, so a one-day period covers that
    // date from 00:00.
    void SetUp() override {
        addVoucher("V-CAR", shop, "洗车", 50);
        addVoucher("V-CAKE", shop, "蛋糕", 50);
        consumeAt(localTime(2026, 3, 1, 9, 0), kShopTerminal, kShopPassword, "V-CAR", 1);
        consumeAt(localTime(2026, 3, 13, 18, 30), kShopTerminal, kShopPassword, "V-CAR", 2);
        consumeAt(localTime(2026, 3, 13, 19, 0), kShopTerminal, kShopPassword, "V-CAR", 3);
        consumeAt(localTime(2026, 3, 14, 0, 0), kShopTerminal, kShopPassword, "V-CAKE", 1);
        consumeAt(localTime(2026, 3, 14, 8, 5), kShopTerminal, kShopPassword, "V-CAR", 1);
        consumeAt(localTime(2026, 3, 14, 8, 6), kRivalTerminal, kRivalPassword, "V-RIVAL", 1);
        bind("0000000000C3", shop, "pw3");
        consumeAt(localTime(2026, 3, 14, 9, 0), "0000000000C3", "pw3", "V-CAR", 4);
        now = localTime(2026, 3, 14, 23, 59);
    }

    // `days` is text and goes into the query as it is, so tests can send malformed or
    // percent-encoded values.
    json records(const std::string &path, const std::string &days) {
        return answer(path, kShopLogin + "&days=" + days);
    }
};

// A period of n days is today and the n - 1 dates before it. From 14 March, 7 days start on the
// 8th and give 4 rows; 13 days start on the 2nd and still give 4; 14 days start on the 1st and
// take in the fifth. The midnight row belongs to the day it opens.
TEST_P(RecordsTest, RecordsAreThisTerminalsOwnNewestFirstWithinCalendarDays) {
    EXPECT_EQ(records("/client/getConsumeRecord", "1"), json::parse(R"({"result":1,"data":[
        {"ConsumedTime":"03-14 08:05","VoucherNo":"V-CAR","Title":"洗车","ConsumedNumber":1},
        {"ConsumedTime":"03-14 00:00","VoucherNo":"V-CAKE","Title":"蛋糕","ConsumedNumber":1}]})"));

    const json week = records("/client/getConsumeRecord", "7");
    ASSERT_EQ(week["data"].size(), 4u);
    EXPECT_EQ(week["data"][2]["ConsumedTime"], "03-13 19:00");
    EXPECT_EQ(week["data"][3]["ConsumedTime"], "03-13 18:30");
    EXPECT_EQ(records("/client/getConsumeRecord", "13")["data"].size(), 4u);
    EXPECT_EQ(records("/client/getConsumeRecord", "14")["data"].size(), 5u);
}

// A busy terminal's long answer is written a page at a time, with the same bytes as one built
// whole; a terminal has at most two long answers running, and a third is told to come back.
TEST_P(RecordsTest, ALongRecordComesInPiecesAndATerminalRunsFewAtOnce) {
    constexpr int kRows = 1234; // two full pages and a part
    addVoucher("V-BUSY", shop, "忙", kRows);
    const TerminalRecord till = *store.findTerminal(kShopTerminal);
    // Thread t writes rows t, t + 8, t + 16 and so on, so the eight together write each row once
    // and use up the voucher's 1234 uses exactly.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Integer division gives up to four rows the same second: rows 0 to 3 share the first,
            // and row 1233 falls 308 seconds later. Those rows come from different threads, so a
            // page may end among equal times, and the next must neither skip nor repeat one.
            for (int i = t; i < kRows; i += 8)
                ASSERT_TRUE(store.consume(till, "V-BUSY", 1, now - 3600 + i / 4));
        });
    for (auto &thread : threads)
        thread.join();

    // ordered_json keeps members in the order they are inserted; plain json would sort them, and
    // the byte comparison below would fail. The rows are read from the store in one call without a
    // practical limit, as a reference for the paged answer.
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    for (const Consumption &c :
         store.consumptions(kShopTerminal, localTime(2026, 3, 14, 0, 0), SIZE_MAX))
        expected.push_back({{"ConsumedTime", recordTimeText(c.at)},
                            {"VoucherNo", c.voucherNo},
                            {"Title", c.title},
                            {"ConsumedNumber", c.count}});
    // The two extra rows are the shop terminal's own from SetUp on 14 March, at 00:00 and 08:05.
    ASSERT_EQ(expected.size(), kRows + 2u);

    const std::string query = kShopLogin + "&days=1";
    // Keeping the replies alive is what keeps both answers running. A reply that went out of scope
    // here would free its place, and the 503 below would not come.
    std::vector<Reply> running;
    for (int i = 0; i < 2; ++i) {
        running.push_back(handler.handle("/client/getConsumeRecord", query));
        ASSERT_TRUE(running.back().pieces);
    }
    EXPECT_EQ(handler.handle("/client/getConsumeRecord", query).status, 503);
    // Another terminal's short answer is not held up.
    EXPECT_EQ(
        answer("/client/getConsumeRecord", "device_id=0000000000C3&password=pw3&days=1")["data"]
            .size(),
        1u);

    std::string body;
    std::size_t pieces = 0;
    // Each call returns the next part of the body, and an empty string marks the end. At roughly
    // 85 bytes a row the body is about 105,000 bytes, so it cannot fit in one piece under the 64
    // KiB limit.
    for (std::string piece; !(piece = running[0].pieces()).empty(); ++pieces) {
        EXPECT_LT(piece.size(), 64u * 1024);
        body += piece;
    }
    EXPECT_GT(pieces, 2u);
    // The same bytes as an answer built whole.
    EXPECT_TRUE(body == nlohmann::ordered_json({{"result", 1}, {"data", expected}}).dump());

    // A place is given back when the reply is destroyed, whether or not it was read to the end;
    // otherwise a terminal that hung up midway would stay blocked.
    running.clear(); // both let go, one read whole and one not
    EXPECT_TRUE(handler.handle("/client/getConsumeRecord", query).pieces);
}

// Sums are per date and title for this terminal alone: the two consumptions on the 13th make 2 + 3
// = 5, while the 4 that the shop's second terminal took on the 14th are not in that day's 1. Dates
// carry the year here, unlike in the record list.
TEST_P(RecordsTest, ReportSumsEachDayAndTitleNewestDayFirst) {
    EXPECT_EQ(records("/client/getConsumeReport", "31"), json::parse(R"({"result":1,"data":[
        {"ConsumedTime":"2026-03-14","Title":"洗车","ConsumedNumber":1},
        {"ConsumedTime":"2026-03-14","Title":"蛋糕","ConsumedNumber":1},
        {"ConsumedTime":"2026-03-13","Title":"洗车","ConsumedNumber":5},
        {"ConsumedTime":"2026-03-01","Title":"洗车","ConsumedNumber":1}]})"));
}

// 366 is accepted and 367 is not. "%37%00" decodes to "7" followed by a NUL and must not pass as
// 7. A wrong password and an unexpected key are refused on both paths as well.
TEST_P(RecordsTest, PeriodsOutsideOneToThreeHundredSixtySixDaysAreRefused) {
    for (const std::string path : {"/client/getConsumeRecord", "/client/getConsumeReport"}) {
        for (const std::string days : {"0", "367", "-1", "7.0", "", "1e1", "%37%00", "seven"}) {
            SCOPED_TRACE(path + " days=" + days);
            EXPECT_EQ(records(path, days), json::parse(R"({"result":0,"data":[]})"));
        }
        EXPECT_EQ(records(path, "366")["result"], 1);
        EXPECT_EQ(answer(path, "device_id=A1B2C3D4E5F6&password=bad&days=1")["result"], 0);
        EXPECT_EQ(answer(path, kShopLogin + "&days=1&device_type=qr_iphone")["result"], 0);
    }
}

// The empty list looks the same as in a refusal, so only "result" being 1 tells the terminal that
// the request was fine and there was nothing to show.
TEST_P(RecordsTest, AQuietPeriodIsASuccessWithNoRows) {
    now = localTime(2026, 6, 1, 12, 0);
    EXPECT_EQ(records("/client/getConsumeRecord", "7"), json::parse(R"({"result":1,"data":[]})"));
    EXPECT_EQ(records("/client/getConsumeReport", "7"), json::parse(R"({"result":1,"data":[]})"));
}

// Versions are compared number by number, not as text: 1.10 beats 1.9, and a missing part counts
// as zero, so "1" is older than 1.10 and "1.10.0" is equal to it. A version that does not parse
// gets no offer. The query carries no password.
TEST_P(MessagesTest, UpgradeOffersOnlyANewerReleaseForTheSameKindOfDevice) {
    const std::string query = "device_id=X&device_type=qr_iphone&client_version=";
    EXPECT_EQ(answer("/client/upgrade", query + "1.0"), json::parse(R"({"result":0,"data":{}})"));
    store.publishRelease("qr_iphone", {"1.2", "http://example.invalid/1.2"}, now);
    store.publishRelease("qr_iphone", {"1.10", "http://example.invalid/1.10"}, now);
    store.publishRelease("qr_android", {"9.0", "http://example.invalid/android"}, now);

    // An empty second member means that no release may be offered.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {query + "1.0", "http://example.invalid/1.10"}, // 1.10 is newer than 1.2
        {query + "1", "http://example.invalid/1.10"},
        {query + "1.9", "http://example.invalid/1.10"},
        {query + "1.10", ""},
        {query + "1.10.0", ""},
        {query + "2.0", ""},
        {query + "1.0a", ""},
        {query + "", ""},
        {"device_id=X&device_type=qr_other&client_version=1.0", ""},
        {"device_type=qr_iphone&client_version=1.0", ""},
    };
    for (const auto &[q, url] : cases) {
        SCOPED_TRACE(q);
        const json a = answer("/client/upgrade", q);
        if (url.empty()) {
            EXPECT_EQ(a["result"], 0);
        } else {
            EXPECT_EQ(a, json({{"result", 1}, {"data", {{"DownloadFiles", url}}}}));
        }
    }
}

const auto kBothBackends = ::testing::Values(Backend::sqlite, Backend::postgres);
// Names the instances after their backend instead of by index. googletest needs these names to be
// unique and made of letters, digits and underscores.
const auto kBackendName = [](const ::testing::TestParamInfo<Backend> &info) {
    return backendName(info.param);
};
INSTANTIATE_TEST_SUITE_P(Backends, MessagesTest, kBothBackends, kBackendName);
// Needed although RecordsTest derives from MessagesTest: googletest instantiates each suite by its
// own name, and the derived suite does not run the base's tests again.
INSTANTIATE_TEST_SUITE_P(Backends, RecordsTest, kBothBackends, kBackendName);

// The same day of a shop on both backends, message by message: every answer the same bytes.
TEST(BackendsAgree, EveryAnswerIsTheSameByteForByte) {
    ServiceFixture sqlite(Backend::sqlite), postgres(Backend::postgres);
    // Both fixtures must receive the same vouchers and release in the same order, or a difference
    // in the replies would say nothing about the backends. V-OLD expires at the starting time
    // itself and V-SOON an hour later.
    for (ServiceFixture *f : {&sqlite, &postgres}) {
        f->addVoucher("V-CAR", f->shop, "洗车", 9, 2, "line one\nline two", "次");
        f->addVoucher("V-OLD", f->shop, "旧", 3, 1, "", "张", f->now);
        f->addVoucher("V-SOON", f->shop, "快到期", 3, 1, "", "次", f->now + 3600);
        f->store.publishRelease("qr_iphone", {"1.2", "http://example.invalid/1.2"}, f->now);
    }
    const std::string login = "device_id=A1B2C3D4E5F6&password=pw1";
    // minutesLater counts from the start of the day, not from the previous step, so a step can be
    // added without shifting those after it.
    struct Step {
        int minutesLater;
        std::string path;
        std::string query;
    };
    // Order matters, since steps share balances: V-CAR goes 9, 7, 5, refuses 6, and is emptied by
    // 5 at minute 600. One request id is sent twice a minute apart, so a repeated request is
    // compared too. The start is 15:09, so minute 600 falls at 01:09 the next day: the one-day
    // list then holds only that last consumption, while seven days reach back over midnight.
    const std::vector<Step> steps = {
        {0, "/client/getDeviceConf", login + "&device_type=qr_iphone"},
        {0, "/client/getDeviceConf", "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=x"},
        {0, "/client/upgrade", "device_id=X&device_type=qr_iphone&client_version=1.0"},
        {0, "/client/getVoucherInfo", login + "&input_type=ecode&voucher_no=V-CAR"},
        {0, "/client/getVoucherInfo", login + "&input_type=ecode&voucher_no=V-OLD"},
        {0, "/client/getVoucherInfo", login + "&input_type=ecode&voucher_no=V-RIVAL"},
        {1, "/client/setVoucherConsume", login + "&voucher_no=V-CAR&consume_number=2"},
        {1, "/client/setVoucherConsume", login + "&voucher_no=V-CAR&consume_number=2"},
        {1, "/client/setVoucherConsume", login + "&voucher_no=V-LUNCH&consume_number=1"},
        {2, "/client/setVoucherConsume", login + "&voucher_no=V-CAR&consume_number=6"},
        {2, "/client/setVoucherConsume", login + "&voucher_no=V-OLD&consume_number=1"},
        {2, "/client/setVoucherConsume", login + "&voucher_no=V-RIVAL&consume_number=1"},
        {3, "/client/setVoucherConsume", login + "&voucher_no=V-SOON&consume_number=3"},
        {3, "/client/setVoucherConsume", login + "&voucher_no=V-SOON&consume_number=1"},
        {4, "/client/setVoucherConsume",
         login +
             "&voucher_no=V-LUNCH&consume_number=1&request_id=00112233445566778899aabbccddeeff"},
        {5, "/client/setVoucherConsume",
         login +
             "&voucher_no=V-LUNCH&consume_number=1&request_id=00112233445566778899aabbccddeeff"},
        {5, "/client/setVoucherConsume",
         login +
             "&voucher_no=V-LUNCH&consume_number=9&request_id=ffeeddccbbaa99887766554433221100"},
        {600, "/client/setVoucherConsume", login + "&voucher_no=V-CAR&consume_number=5"},
        {601, "/client/getConsumeRecord", login + "&days=1"},
        {601, "/client/getConsumeRecord", login + "&days=7"},
        {601, "/client/getConsumeReport", login + "&days=7"},
        {601, "/client/getConsumeReport", login + "&days=0"},
        {601, "/client/getVoucherInfo", login + "&input_type=ecode&voucher_no=V-CAR"},
    };
    const std::time_t start = sqlite.now;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.path + "?" + step.query);
        // Both clocks are set to the same instant before each step, because receipts and records
        // print the time and the bodies are compared as bytes.
        sqlite.now = postgres.now = start + 60 * step.minutesLater;
        const Reply a = sqlite.send(step.path, step.query);
        const Reply b = postgres.send(step.path, step.query);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.contentType, b.contentType);
        EXPECT_EQ(a.body, b.body);
    }
}

} // namespace
