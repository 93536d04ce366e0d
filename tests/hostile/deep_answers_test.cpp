// Answers nested far deeper than any real one are read on a worker like any other: their
// texts render without recursion, so nothing overflows the worker's stack.

#include "service/answer.h"
#include "service/record_messages.h"
#include "service/shown_text.h"
#include "service/startup_messages.h"
#include "service/voucher_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

constexpr int kLevels = 100000;

std::string lists(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

std::string objects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "{\"a\":";
    return text + "1" + std::string(levels, '}');
}

// Runs `check` on a thread of its own, as the workers do, with the platform's default stack.
template <class F> void onWorker(F check) {
    std::thread worker(check);
    worker.join();
}

TEST(DeepAnswers, EveryReaderCopesOnAWorker) {
    const std::string deepResult =
        "{\"result\":" + lists(kLevels) + ",\"data\":{\"DeviceName\":" + objects(kLevels) + "}}";
    const std::string deepMembers = "{\"result\":1,\"data\":{\"Title\":" + lists(kLevels) +
                                    ",\"Remark\":" + objects(kLevels) + "}}";
    const std::string deepRows = "{\"result\":1,\"data\":[{\"Title\":" + lists(kLevels) + "}]}";
    onWorker([&] {
        EXPECT_EQ(service::classify(deepResult).outcome, service::Outcome::NoOutcome);
        EXPECT_FALSE(service::readUpgrade(deepResult));
        EXPECT_EQ(service::resultText(service::readJson(deepResult)), lists(kLevels));

        const service::Classified members = service::classify(deepMembers);
        ASSERT_EQ(members.outcome, service::Outcome::Success);
        const service::Json *data = service::dataOf(members.answer);
        // Rendered whole, then cut for the screen.
        EXPECT_EQ(service::readVoucherTexts(data).titleLine,
                  service::shownText("标题为：" + lists(kLevels)));
        EXPECT_EQ(service::readVoucherTexts(data).remarkLine,
                  service::shownText("略注信息:" + objects(kLevels)));
        EXPECT_EQ(service::querySummary(data),
                  service::shownText("(null) 剩下:(null),凭证的标题:" + lists(kLevels)));

        const auto rows =
            service::readRecordRows(service::readJson(deepRows), service::RecordMode::Record);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].title, lists(kLevels));
    });
}

TEST(DeepAnswers, ContainersRenderAsTheirCompactJsonText) {
    const char *cases[] = {
        R"([])",
        R"({})",
        R"([[1,"a"],{"k":null,"z":[true,false,-2.5]}])",
        R"({"b":{"c":[{}]},"a":"\"\\\n","é":1e300})",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        const service::Json value = service::Json::parse(text);
        EXPECT_EQ(service::render(&value), value.dump());
    }
}

} // namespace
