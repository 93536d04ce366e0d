// A consumption named by its terminal with a request id is consumed once however often it is
// sent: a repeat (after a lost answer) gets the first answer back, byte for byte.

#include "server/commands/store_factory.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vserver;
using namespace vserver::test;
using nlohmann::json;

namespace {

// Each case runs against its own fixture and once per backend. ServiceFixture supplies the store,
// the handler, the settable clock `now` and the vouchers. The counts below rest on V-LUNCH and
// V-RIVAL both starting with 5 uses.
class RepeatedConsumptionTest : public ::testing::TestWithParam<Backend>, public ServiceFixture {
public:
    RepeatedConsumptionTest() : ServiceFixture(GetParam()) {}

    // Values go into the query as they are, without escaping, so a caller that wants a blank in
    // the id passes it already encoded as %20.
    static std::string consume(const std::string &voucher, int count, const std::string &id,
                               const std::string &login = kShopLogin) {
        return login + "&voucher_no=" + voucher + "&consume_number=" + std::to_string(count) +
               "&request_id=" + id;
    }

    static constexpr const char *kShopLogin = "device_id=A1B2C3D4E5F6&password=pw1";
    static constexpr const char *kRivalLogin = "device_id=0000000000B2&password=pw2";
    static constexpr const char *kPath = "/client/setVoucherConsume";
    // 32 lower-case hex digits, the accepted form of a request id; the refused ids further down
    // each break that form in one way.
    static constexpr const char *kId = "0123456789abcdef0123456789abcdef";
};

// Keeps the first reply whole and sends the id again while the clock, the count, the terminal's
// name and the uses left change around it. Neither the answer nor the store may move.
TEST_P(RepeatedConsumptionTest, ARepeatAnswersTheFirstAnswerAndConsumesNothing) {
    // 5 uses less 2 leaves 3, which has to show in the Remaining field, in the printed text and in
    // the store.
    const Reply first = send(kPath, consume("V-LUNCH", 2, kId));
    const json data = json::parse(first.body)["data"];
    EXPECT_EQ(json::parse(first.body)["result"], 1);
    EXPECT_EQ(data["RequestId"], kId);
    EXPECT_EQ(data["Remaining"], 3);
    EXPECT_NE(data["PrintText"].get<std::string>().find("剩余：3"), std::string::npos);
    ASSERT_EQ(usesLeft("V-LUNCH"), 3);

    struct Repeat {
        const char *what;
        std::string query;
        // Run just before the repeat is sent, to change something that a freshly made answer could
        // depend on.
        std::function<void()> meanwhile;
    };
    // The rows share one store and one clock, so their effects add up: the later rows also run an
    // hour on, and the last one after the renaming too. It needs exactly 3 uses left, so it also
    // fails if an earlier repeat consumed anything.
    const std::vector<Repeat> repeats = {
        {"the same request", consume("V-LUNCH", 2, kId), [] {}},
        {"an hour later", consume("V-LUNCH", 2, kId), [this] { now += 3600; }},
        {"with another count", consume("V-LUNCH", 1, kId), [] {}},
        {"after the terminal was renamed", consume("V-LUNCH", 2, kId),
         [this] { bind(kShopTerminal, shop, kShopPassword, "新名字", "010-1234"); }},
        {"after the uses ran out", consume("V-LUNCH", 2, kId),
         [this] {
             // A different valid id takes the remaining 3 uses, so the repeat that follows asks
             // for 2 when there are 0. A failing ASSERT here leaves only the lambda; the loop
             // still goes on to send the repeat.
             ASSERT_EQ(answer(kPath, consume("V-LUNCH", 3, std::string(32, 'f')))["result"], 1);
             ASSERT_EQ(usesLeft("V-LUNCH"), 0);
         }},
    };
    for (const Repeat &repeat : repeats) {
        SCOPED_TRACE(repeat.what);
        repeat.meanwhile();
        // Read after `meanwhile`, because the last row consumes 3 uses of its own there.
        const std::int64_t before = usesLeft("V-LUNCH");
        const Reply again = send(kPath, repeat.query);
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.contentType, first.contentType);
        // Compares the raw text rather than parsed JSON, so a change in key order or spacing fails
        // as well. The row that asks for 1 use must still get the answer given for 2.
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(usesLeft("V-LUNCH"), before);
    }
    // Two records: the first request and the one under the id of 32 f's. The five repeats add
    // none.
    EXPECT_EQ(store.consumptions(kShopTerminal, 0, 100).size(), 2u);
}

// An id counts per terminal. Were it looked up alone, the rival would be handed the shop's answer
// with 4 remaining, instead of consuming 2 of its own 5 and being told 3.
TEST_P(RepeatedConsumptionTest, AnotherTerminalsSameIdIsItsOwn) {
    ASSERT_EQ(answer(kPath, consume("V-LUNCH", 1, kId))["result"], 1);
    const json rival = answer(kPath, consume("V-RIVAL", 2, kId, kRivalLogin));
    EXPECT_EQ(rival["result"], 1);
    EXPECT_EQ(rival["data"]["Remaining"], 3);
    EXPECT_EQ(usesLeft("V-LUNCH"), 4);
    EXPECT_EQ(usesLeft("V-RIVAL"), 3);
}

TEST_P(RepeatedConsumptionTest, AnInvalidIdIsRefusedAndConsumesNothing) {
    // Several of these are 32 characters long once decoded, so a check of the length alone would
    // let them pass: the one with %20 is 16 digits, a blank and 15 digits.
    const std::vector<std::string> invalid = {
        "",
        "0123456789ABCDEF0123456789ABCDEF",  // upper case
        "0123456789abcdef0123456789abcde",   // 31 digits
        "0123456789abcdef0123456789abcdef0", // 33 digits
        "0123456789abcdef0123456789abcdeg",
        "0123456789abcdef%200123456789abcde",
        "-123456789abcdef0123456789abcdef",
    };
    for (const std::string &id : invalid) {
        SCOPED_TRACE(id);
        // The whole answer is compared, so an invalid id that was echoed back in `data` would fail
        // too.
        EXPECT_EQ(answer(kPath, consume("V-LUNCH", 1, id)),
                  json::parse(R"({"result":0,"data":{}})"));
    }
    // The id appears once, and only with the other four.
    EXPECT_EQ(answer(kPath, consume("V-LUNCH", 1, kId) + "&request_id=" + kId)["result"], 0);
    EXPECT_EQ(answer(kPath, consume("V-LUNCH", 1, kId) + "&input_type=ecode")["result"], 0);
    EXPECT_EQ(usesLeft("V-LUNCH"), 5);
}

TEST_P(RepeatedConsumptionTest, ARefusalEchoesTheIdAndKeepsNothing) {
    // 9 is more than the 5 uses there are. The id itself is well formed, so it comes back, but
    // with neither Remaining nor PrintText beside it.
    EXPECT_EQ(answer(kPath, consume("V-LUNCH", 9, kId)),
              json::parse(std::string(R"({"result":0,"data":{"RequestId":")") + kId + "\"}}"));
    EXPECT_EQ(answer(kPath, consume("V-RIVAL", 1, kId))["data"]["RequestId"], kId);
    // A wrong password is refused before the store is asked.
    EXPECT_EQ(answer(kPath, consume("V-LUNCH", 1, kId, "device_id=A1B2C3D4E5F6&password=x")),
              json::parse(R"({"result":0,"data":{}})"));
    EXPECT_EQ(usesLeft("V-LUNCH"), 5);
    // Nothing was consumed under the id, so it still consumes once.
    EXPECT_EQ(answer(kPath, consume("V-LUNCH", 1, kId))["result"], 1);
    // This one is a repeat of the line above: it also reports success, yet the two together take
    // the count only from 5 to 4.
    EXPECT_EQ(answer(kPath, consume("V-LUNCH", 1, kId))["result"], 1);
    EXPECT_EQ(usesLeft("V-LUNCH"), 4);
}

// Without an id there is nothing to recognise a repeat by, so the same request sent twice consumes
// twice, 5 to 3.
TEST_P(RepeatedConsumptionTest, WithoutAnIdTheAnswerIsAsBefore) {
    const json a = answer(kPath, std::string(kShopLogin) + "&voucher_no=V-LUNCH&consume_number=1");
    EXPECT_EQ(a["result"], 1);
    // A size of 1 rules out RequestId and Remaining, which belong to answers for requests with an
    // id.
    EXPECT_EQ(a["data"].size(), 1u) << a.dump();
    EXPECT_TRUE(a["data"].contains("PrintText"));
    answer(kPath, std::string(kShopLogin) + "&voucher_no=V-LUNCH&consume_number=1");
    EXPECT_EQ(usesLeft("V-LUNCH"), 3);
}

// Another instance on the same database, or this one after a restart, knows the id.
TEST_P(RepeatedConsumptionTest, ARepeatIsKnownToAnotherInstanceOfTheStore) {
    const Reply first = send(kPath, consume("V-LUNCH", 2, kId));
    // A second store on the same location, with its own authenticator and handler, holds nothing
    // from the first one's memory, so the id and its answer must come from the database. Its clock
    // runs an hour ahead, as it would for a late repeat.
    auto other = openVoucherStore(place.location(), {});
    TerminalAuthenticator otherAuth(*other, PasswordHashCost::minimal());
    MessageHandler otherHandler(*other, otherAuth, [this] { return now + 3600; });
    EXPECT_EQ(otherHandler.handle(kPath, consume("V-LUNCH", 2, kId)).body, first.body);
    EXPECT_EQ(other->findVoucher("V-LUNCH")->usesLeft, 3);
}

// Repeats sent together, as a terminal and a proxy's retry might: one consumption, one answer.
TEST_P(RepeatedConsumptionTest, RepeatsSentTogetherConsumeOnce) {
    constexpr int kSenders = 12;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // 31 letters and the round's digit make a valid 32-digit id, new in each round, so every
        // round consumes once.
        const std::string id = std::string(31, 'a') + std::to_string(round);
        // Sized before the threads start: each writes only its own element, and nothing is
        // reallocated under them, so no lock is needed.
        std::vector<std::string> bodies(kSenders);
        std::atomic<int> ready{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < kSenders; ++i)
            senders.emplace_back([&, i] {
                ++ready;
                // Holds each thread until all 12 have started, so that the requests overlap
                // instead of running one after the other.
                while (ready < kSenders)
                    std::this_thread::yield();
                bodies[i] = handler.handle(kPath, consume("V-LUNCH", 1, id)).body;
            });
        // The bodies may be read only after the joins.
        for (auto &t : senders)
            t.join();
        for (const std::string &body : bodies)
            EXPECT_EQ(body, bodies[0]);
        // One use per round: 4 are left after round 0, 3 after round 1 and 2 after round 2.
        EXPECT_EQ(json::parse(bodies[0])["data"]["Remaining"], 4 - round);
        EXPECT_EQ(usesLeft("V-LUNCH"), 4 - round);
    }
    // 36 requests under three ids leave three records.
    EXPECT_EQ(store.consumptions(kShopTerminal, 0, 100).size(), 3u);
}

// The same, straight at the store: the id's unique index decides, whatever reaches it first.
TEST_P(RepeatedConsumptionTest, TheStoreKeepsOneAnswerPerTerminalAndId) {
    const TerminalRecord till = *store.findTerminal(kShopTerminal);
    std::atomic<int> made{0};
    // Builds the answer from the count that the consumption left, so the text shows which request
    // was the one carried out.
    const TerminalStore::AnswerOf answerOf = [&](const Consumption &c) {
        ++made;
        return "left " + std::to_string(c.usesLeftAfter);
    };
    constexpr int kSenders = 16;
    std::vector<std::optional<std::string>> answers(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] {
            // Even senders ask for 1 use and odd ones for 2, so the outcome shows which kind came
            // first: 4 left or 3. The others get that same answer, even those that asked for the
            // other count.
            answers[i] = store.consumeOnce(till, "V-LUNCH", 1 + i % 2, now, kId, answerOf);
        });
    for (auto &t : senders)
        t.join();
    const std::int64_t left = usesLeft("V-LUNCH");
    EXPECT_TRUE(left == 4 || left == 3) << left;
    for (const auto &a : answers)
        EXPECT_EQ(a, "left " + std::to_string(left));
    EXPECT_EQ(store.consumptions(kShopTerminal, 0, 100).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RepeatedConsumptionTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             // Puts the backend's name into the test name, so a failure tells
                             // which store it came from.
                             return backendName(info.param);
                         });

} // namespace
