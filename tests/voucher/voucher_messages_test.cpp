// The lookup and consumption requests, the trimming of what the clerk typed, and the
// texts made of the answers.

#include "service/voucher_messages.h"

#include "service/request_id.h"

#include <gtest/gtest.h>

#include <set>

using service::Body;
using service::Json;

namespace {

// The query of a request as it goes on the wire.
std::string queryOf(const service::Request &request) {
    const std::string address = request.address("http://h");
    const auto mark = address.find('?');
    return mark == std::string::npos ? std::string() : address.substr(mark + 1);
}

// The strings are bytes in UTF-8, so trimming has to recognise whole characters of one, two or
// three bytes. Bytes that form no valid character count as content and end the trimming on their
// side. For " \xE3\x80" the blank goes, but the two bytes left are only the start of an
// ideographic space (E3 80 80) and stay.
TEST(Trimming, OnlyWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        const char *typed;
        const char *sent;
    } cases[] = {
        {"", ""},
        {"  ", ""},
        {"V123", "V123"},
        {" V123 ", "V123"},
        {"\t\r\n\v\fV123\n", "V123"},
        {"V 1\n2", "V 1\n2"},                       // inside stays
        {"\u3000V1\u3000", "V1"},                   // ideographic space
        {"\u00a0\u0085V1\u2028\u2029", "V1"},       // no-break space, NEL, line/para separators
        {"\u1680\u2000\u200aV1\u202f\u205f", "V1"}, // ends of the separator range
        {"\u200bV1\u200b", "\u200bV1\u200b"},       // zero width space is no white space
        {"\ufeffV1", "\ufeffV1"},                   // nor is a byte-order mark
        {" 午餐 ", "午餐"},
        {"券\u3000", "券"},
        {" \xC0\xA0V1", "\xC0\xA0V1"}, // an overlong space is not a space
        {"V1\x80 ", "V1\x80"},         // a stray byte stops the trimming
        {" \xE3\x80", "\xE3\x80"},     // a cut-off character too
    };
    for (const Case &c : cases)
        EXPECT_EQ(service::trimWhitespaceAndNewlines(c.typed), c.sent) << c.typed;
}

// Comparing the whole query fixes the order of the keys as well as their values.
TEST(Requests, KeysInTheirOrderAndTheTypedValuesTrimmed) {
    const auto info = service::voucherInfoRequest("001A2B3D4E5F", "pw", " V123\n");
    EXPECT_EQ(info.path, "/client/getVoucherInfo");
    EXPECT_EQ(queryOf(info), "device_id=001A2B3D4E5F&password=pw&input_type=ecode&voucher_no=V123");

    const auto consume = service::consumeRequest("001A2B3D4E5F", "pw", "\tV123 ", " 2 ");
    EXPECT_EQ(consume.path, "/client/setVoucherConsume");
    EXPECT_EQ(queryOf(consume),
              "device_id=001A2B3D4E5F&password=pw&voucher_no=V123&consume_number=2");

    // A device id of "(null)" is sent like any other text, with its parentheses escaped. An empty
    // number keeps its key, so the service still gets four parameters.
    EXPECT_EQ(queryOf(service::voucherInfoRequest("(null)", "a&b", "")),
              "device_id=%28null%29&password=a%26b&input_type=ecode&voucher_no=");
}

TEST(Requests, AnyVoucherNumberOrCountStaysOneValue) {
    // Whatever is typed must not end its value or start a new parameter: "&input_type=x" arrives
    // as text and leaves the real input_type alone. A line break inside is escaped, not trimmed,
    // while digits, '-' and '.' pass unchanged.
    struct Case {
        std::string typed;
        std::string encoded;
    } cases[] = {
        {"a&b=c", "a%26b%3Dc"},
        {"1#2%3", "1%232%253"},
        {"12 34", "12%2034"},
        {"a\r\nb", "a%0D%0Ab"},
        {"午餐", "%E5%8D%88%E9%A4%90"},
        {"&input_type=x", "%26input_type%3Dx"},
        {"-1.5", "-1.5"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(queryOf(service::voucherInfoRequest("D", "P", c.typed)),
                  "device_id=D&password=P&input_type=ecode&voucher_no=" + c.encoded)
            << c.typed;
        // The same text goes in as the count, which is the last parameter here, so both typed
        // fields are held to one encoding.
        EXPECT_EQ(queryOf(service::consumeRequest("D", "P", "V", c.typed)),
                  "device_id=D&password=P&voucher_no=V&consume_number=" + c.encoded)
            << c.typed;
    }

    // Each of the 8192 characters grows to three, 24576 in all; the comparison shows that a long
    // value is neither cut nor split.
    const std::string big(8192, '&');
    std::string encoded;
    for (size_t i = 0; i < big.size(); ++i)
        encoded += "%26";
    const auto request = service::voucherInfoRequest("D", "P", big);
    ASSERT_EQ(request.params.size(), 4u);
    EXPECT_EQ(queryOf(request), "device_id=D&password=P&input_type=ecode&voucher_no=" + encoded);
}

const Json *dataIn(const std::optional<Json> &answer) {
    // Gives a pointer, so the tests keep the parsed answer in a named variable for as long as they
    // read from it.
    return service::dataOf(answer);
}

// Two kinds of nothing are told apart: a member that is null reads "<null>", a missing one
// "(null)". A whole number shows no decimals, so 3, "3" and 3.0 all give the same line.
TEST(VoucherTexts, MembersOfEveryKindRenderIntoTheirLines) {
    struct Case {
        const char *remaining;
        const char *line;
    } cases[] = {
        {R"("Remaining":3)", "剩余次为：3"},   {R"("Remaining":"3")", "剩余次为：3"},
        {R"("Remaining":3.0)", "剩余次为：3"}, {R"("Remaining":null)", "剩余次为：<null>"},
        {R"("Other":1)", "剩余次为：(null)"},
    };
    for (const Case &c : cases) {
        const auto answer =
            service::readJson(Body(std::string(R"({"result":1,"data":{)") + c.remaining + "}}"));
        EXPECT_EQ(service::readVoucherTexts(dataIn(answer)).remainingLine, c.line) << c.remaining;
    }

    // In the raw string, \n is a JSON escape; parsing turns it into a real line break, which the
    // remark line keeps.
    const auto full = service::readJson(Body(
        R"({"result":"1","data":{"Title":"午餐 ","Remaining":5,"Remark":"A\nB","DefaultConsumeNumber":1,"ConsumeType":"次"}})"));
    const auto texts = service::readVoucherTexts(dataIn(full));
    EXPECT_EQ(texts.titleLine, "标题为：午餐 "); // the member itself is not trimmed
    EXPECT_EQ(texts.remainingLine, "剩余次为：5");
    EXPECT_EQ(texts.remarkLine, "略注信息:A\nB");
    EXPECT_EQ(texts.proposedCount, "1");
}

// A list, a missing member and a plain text all count as no data. The Title inside the list is not
// searched for, and each text falls back to "(null)" as if its member were missing.
TEST(VoucherTexts, DataThatIsNoObjectGivesNullInEveryLine) {
    for (const char *body : {R"({"result":1,"data":[{"Title":"x"}]})", R"({"result":1})",
                             R"({"result":1,"data":"x"})"}) {
        const auto answer = service::readJson(Body(body));
        const auto texts = service::readVoucherTexts(dataIn(answer));
        EXPECT_EQ(texts.titleLine, "标题为：(null)") << body;
        EXPECT_EQ(texts.remainingLine, "剩余次为：(null)") << body;
        EXPECT_EQ(texts.remarkLine, "略注信息:(null)") << body;
        EXPECT_EQ(texts.proposedCount, "(null)") << body;
        EXPECT_EQ(service::querySummary(dataIn(answer)),
                  "(null) 剩下:(null),凭证的标题:(null),说明:(null),消费数量:(null)")
            << body;
        EXPECT_EQ(service::printText(dataIn(answer)), "(null)") << body;
    }
}

TEST(QuerySummary, ConsumeTypeFirstWithOneBlankAndAsciiPunctuation) {
    const auto answer = service::readJson(Body(
        R"({"result":1,"data":{"ConsumeType":"次","Remaining":5,"Title":"午餐","Remark":"A","DefaultConsumeNumber":1}})"));
    EXPECT_EQ(service::querySummary(dataIn(answer)), "次 剩下:5,凭证的标题:午餐,说明:A,消费数量:1");

    // The blank after the type belongs to the summary and not to the value, so it follows even a
    // type that ends in a line break. Missing and null members differ here as they do in the
    // dialog's lines.
    const auto sparse =
        service::readJson(Body(R"({"result":1,"data":{"ConsumeType":"次\n","Remark":null}})"));
    EXPECT_EQ(service::querySummary(dataIn(sparse)),
              "次\n 剩下:(null),凭证的标题:(null),说明:<null>,消费数量:(null)");
}

TEST(PrintText, ShownAsItComes) {
    // Blanks and line breaks at the ends survive, unlike those of typed values, because the
    // service lays this text out.
    const auto answer =
        service::readJson(Body(R"({"result":1,"data":{"PrintText":"  券 V1\n已消费 2 次\n"}})"));
    EXPECT_EQ(service::printText(dataIn(answer)), "  券 V1\n已消费 2 次\n");
    // A number is accepted as well and shown by its digits.
    const auto number = service::readJson(Body(R"({"result":1,"data":{"PrintText":12}})"));
    EXPECT_EQ(service::printText(dataIn(number)), "12");
}

} // namespace

namespace {

// A thousand ids cannot prove that none ever repeats, but they catch a generator that is constant
// or starts over. insert() reports a duplicate through its second member.
TEST(RequestIds, ThirtyTwoLowerCaseHexDigitsAndNeverTheSame) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = service::newRequestId();
        EXPECT_TRUE(service::isRequestId(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    // Each misses the form by one thing: nothing at all, upper-case letters, 31 digits, 33 digits,
    // and a letter beyond f.
    for (const char *notAnId :
         {"", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
          "0123456789abcdef0123456789abcdefa", "g123456789abcdef0123456789abcdef"})
        EXPECT_FALSE(service::isRequestId(notAnId)) << notAnId;
}

TEST(Requests, TheRequestIdGoesLastAndOnlyWhenGiven) {
    EXPECT_EQ(queryOf(service::consumeRequest("ID", "pw", " V1 ", " 2 ",
                                              "00112233445566778899aabbccddeeff")),
              "device_id=ID&password=pw&voucher_no=V1&consume_number=2"
              "&request_id=00112233445566778899aabbccddeeff");
    // Without an id the key is left out altogether and not sent with an empty value.
    EXPECT_EQ(queryOf(service::consumeRequest("ID", "pw", "V1", "2")),
              "device_id=ID&password=pw&voucher_no=V1&consume_number=2");
}

// Uncertain is the default for whatever cannot be read as a clear yes or no, since calling it a
// refusal could lead the clerk to charge the voucher twice.
TEST(ConsumeOutcome, OnlyResultZeroIsARefusalAndEveryLostAnswerIsUncertain) {
    using service::ConsumeOutcome;
    struct Case {
        const char *what;
        // Body is optional: nullopt means that nothing arrived, an empty string that an answer
        // came without content. In the last case the result says 1, but the byte FF never occurs
        // in UTF-8, so the whole answer counts as unreadable and not as a success.
        Body body;
        ConsumeOutcome outcome;
    } cases[] = {
        {"success", Body(R"({"result":1,"data":{}})"), ConsumeOutcome::Consumed},
        {"refusal", Body(R"({"result":"0","data":{}})"), ConsumeOutcome::Refused},
        {"nothing arrived", std::nullopt, ConsumeOutcome::Uncertain},
        {"an empty body (a 500)", Body(""), ConsumeOutcome::Uncertain},
        {"a proxy's error page", Body("<html>502 Bad Gateway</html>"), ConsumeOutcome::Uncertain},
        {"an unexpected result", Body(R"({"result":2})"), ConsumeOutcome::Uncertain},
        {"a bad byte", Body("{\"result\":1,\"data\":{\"PrintText\":\"\xFF\"}}"),
         ConsumeOutcome::Uncertain},
    };
    for (const Case &c : cases)
        EXPECT_EQ(service::consumeOutcome(service::classify(c.body)), c.outcome) << c.what;
}

TEST(ConsumptionAnswer, RemainingAndTheEchoedIdWhenPresent) {
    const Json echo = Json::parse(R"({"RequestId":"00112233445566778899aabbccddeeff",
                                      "Remaining":3,"PrintText":"p"})");
    EXPECT_TRUE(service::echoesRequestId(&echo, "00112233445566778899aabbccddeeff"));
    // Only the id that was sent counts as an echo; another one, an empty one, an answer without
    // the member and no data at all do not.
    EXPECT_FALSE(service::echoesRequestId(&echo, "ffffffffffffffffffffffffffffffff"));
    EXPECT_FALSE(service::echoesRequestId(&echo, ""));
    const Json bare = Json::parse(R"({"PrintText":"p"})");
    EXPECT_FALSE(service::echoesRequestId(&bare, "00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(service::echoesRequestId(nullptr, "00112233445566778899aabbccddeeff"));

    EXPECT_EQ(service::remainingLineAfter(&echo), "剩余次为：3");
    const Json text = Json::parse(R"({"Remaining":"0"})");
    EXPECT_EQ(service::remainingLineAfter(&text), "剩余次为：0");
    // Null still counts as told and gives a line, whereas a missing member gives nullopt, so that
    // the caller can leave the old line standing.
    const Json null = Json::parse(R"({"Remaining":null})");
    EXPECT_EQ(service::remainingLineAfter(&null), "剩余次为：<null>");
    EXPECT_EQ(service::remainingLineAfter(&bare), std::nullopt);
    EXPECT_EQ(service::remainingLineAfter(nullptr), std::nullopt);
}

} // namespace
