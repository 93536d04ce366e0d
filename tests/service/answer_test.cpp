// The rendering rule, the envelope test and the classification shared by every worker.

#include "service/answer.h"
#include "service/query_encoding.h"
#include "service/startup_messages.h"

#include <gtest/gtest.h>

using service::Body;
using service::Json;
using service::Outcome;

namespace {

// Whole-valued decimals lose their fraction, so 1.0 gives "1" and -0.0 gives "0", while booleans
// become "1" and "0". The largest unsigned 64-bit number must keep all its digits, which a detour
// through double would lose.
TEST(Rendering, EveryJsonKindBecomesText) {
    struct Case {
        const char *json;
        const char *text;
    } cases[] = {
        {R"("午餐")", "午餐"},
        {R"("")", ""},
        {"3", "3"},
        {"-7", "-7"},
        {"1.0", "1"},
        {"2.0", "2"},
        {"1.5", "1.5"},
        {"0.1", "0.1"},
        {"-0.0", "0"},
        {"1e3", "1000"},
        {"true", "1"},
        {"false", "0"},
        {"null", "<null>"},
        {"18446744073709551615", "18446744073709551615"},
        {R"(" 1")", " 1"},
        {R"("line\nbreak")", "line\nbreak"},
    };
    for (const Case &c : cases) {
        const Json value = Json::parse(c.json);
        EXPECT_EQ(service::render(&value), c.text) << c.json;
    }
    // A null pointer stands for a member that is not there. Its text "(null)" differs from
    // "<null>", the text of a JSON null that is present.
    EXPECT_EQ(service::render(nullptr), "(null)");
}

TEST(Rendering, MembersOfDataAreLookedUpByExactName) {
    // Title and title both exist with different values, so a lookup that ignored case could be
    // caught returning "x".
    const auto answer = service::readJson(
        Body(R"({"result":1,"data":{"Title":"午餐","title":"x","Remark":null,"N":2.0}})"));
    const Json *data = service::dataOf(answer);
    EXPECT_EQ(service::memberText(data, "Title"), "午餐");
    EXPECT_EQ(service::memberText(data, "Remark"), "<null>");
    EXPECT_EQ(service::memberText(data, "N"), "2");
    EXPECT_EQ(service::memberText(data, "Missing"), "(null)");

    // Data that is an array, null or absent, or that sits inside a top-level array, must read as a
    // missing member and not throw.
    for (const char *body : {R"({"result":1,"data":[1]})", R"({"result":1,"data":null})",
                             R"({"result":1})", R"([{"data":{"Title":"x"}}])"}) {
        const auto a = service::readJson(Body(body));
        EXPECT_EQ(service::memberText(service::dataOf(a), "Title"), "(null)") << body;
    }
}

// The cases agree with comparing the rendered result: true and 1.0 both render as "1" and succeed,
// while "01" and " 1" match neither "1" nor "0" and give NoOutcome. No body and an empty body are
// failures, but a body that is not a readable object is NoOutcome.
TEST(Classification, ResultDecidesTheOutcome) {
    struct Case {
        // The case built with an explicit length of 13 keeps the NUL after the twelve-character
        // object; without the length the string would end before it and the case would succeed.
        Body body;
        Outcome outcome;
    } cases[] = {
        {std::nullopt, Outcome::Failure},
        {Body(""), Outcome::Failure},
        {Body(R"({"result":0})"), Outcome::Failure},
        {Body(R"({"result":"0"})"), Outcome::Failure},
        {Body(R"({"result":false})"), Outcome::Failure},
        {Body(R"({"result":1})"), Outcome::Success},
        {Body(R"({"result":"1"})"), Outcome::Success},
        {Body(R"({"result":true})"), Outcome::Success},
        {Body(R"({"result":1.0})"), Outcome::Success},
        {Body(R"({"result":"01"})"), Outcome::NoOutcome},
        {Body(R"({"result":" 1"})"), Outcome::NoOutcome},
        {Body(R"({"result":null})"), Outcome::NoOutcome},
        {Body(R"({"result":2})"), Outcome::NoOutcome},
        {Body(R"({"data":{}})"), Outcome::NoOutcome},
        {Body(R"([{"result":1}])"), Outcome::NoOutcome},
        {Body("1"), Outcome::NoOutcome},
        {Body(R"("1")"), Outcome::NoOutcome},
        {Body("<html><body>502 Bad Gateway</body></html>"), Outcome::NoOutcome},
        {Body("{\"result\":1"), Outcome::NoOutcome},
        {Body(std::string("{\"result\":1}\0", 13)), Outcome::NoOutcome},
    };
    for (const Case &c : cases)
        EXPECT_EQ(service::classify(c.body).outcome, c.outcome)
            << (c.body ? *c.body : std::string("<no answer>"));
}

TEST(Classification, HugeNumbersAndDeepNestingDoNotCrash) {
    // 400 nines exceed the range of a double, about 1.8e308. The test only demands that such a
    // result is not mistaken for 1.
    const std::string big(400, '9');
    const auto answer = service::readJson(Body(R"({"result":)" + big + "}"));
    EXPECT_NE(service::resultText(answer), "1");
    // With 100,000 levels, a parser or destructor that recursed once per level could exhaust the
    // stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(service::readJson(Body(deep)).has_value());
}

// Encoding works on bytes: 密 is E5 AF 86 in UTF-8 and becomes %E5%AF%86, and the lone byte FF,
// which is not valid UTF-8, still becomes %FF. A space is %20, not a plus sign.
TEST(QueryEncoding, OnlyUnreservedCharactersStayAsTheyAre) {
    struct Case {
        const char *value;
        const char *encoded;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a&b=c", "a%26b%3Dc"},
        {"#%+ /?", "%23%25%2B%20%2F%3F"},
        {"密", "%E5%AF%86"},
        {"\n\t", "%0A%09"},
        {"", ""},
        {"\xFF", "%FF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(service::percentEncode(c.value), c.encoded) << c.value;
}

TEST(QueryEncoding, AddressesKeepTheParameterOrder) {
    EXPECT_EQ(service::helloRequest().address("http://h:1"), "http://h:1/client/hello");
    EXPECT_EQ(service::upgradeRequest("001A2B3D4E5F").address("http://h"),
              "http://h/client/upgrade?device_id=001A2B3D4E5F&device_type=qr_iphone"
              "&client_version=1.0");
    // The ampersand in the password must be encoded as %26, or "b" would be read as the start of
    // another parameter.
    EXPECT_EQ(service::loginRequest("001A2B3D4E5F", "a&b").address("http://h"),
              "http://h/client/getDeviceConf?device_id=001A2B3D4E5F&device_type=qr_iphone"
              "&password=a%26b");
}

// The comparison neither trims nor folds case, so even a trailing line feed makes the greeting
// fail.
TEST(StartupMessages, HelloMustBeExactlyYes) {
    EXPECT_TRUE(service::isHelloYes(Body("YES")));
    for (const char *body : {"yes", "YES ", "YES\n", " YES", "", "YESS"})
        EXPECT_FALSE(service::isHelloYes(Body(body))) << body;
    EXPECT_FALSE(service::isHelloYes(std::nullopt));
}

TEST(StartupMessages, UpgradeOfferNeedsResultOne) {
    auto offer =
        service::readUpgrade(Body(R"({"result":1,"data":{"DownloadFiles":"http://x/y"}})"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->downloadAddress, "http://x/y");
    // An offer without data is still an offer; its address is then the text of a missing member,
    // so callers cannot take a present offer to mean a usable address.
    offer = service::readUpgrade(Body(R"({"result":"1"})"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->downloadAddress, "(null)");
    for (const char *body : {R"({"result":0})", "", "garbage", R"({"result":"1 "})"})
        EXPECT_FALSE(service::readUpgrade(Body(body))) << body;
}

TEST(Utf8, ValidationRejectsBrokenSequences) {
    EXPECT_TRUE(service::isValidUtf8("密码 ok"));
    // In order: a three-byte sequence cut short, an overlong slash, the surrogate U+D800, U+110000
    // just past the last code point, and a continuation byte with no lead.
    for (const char *bad : {"\xE5\xAF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"})
        EXPECT_FALSE(service::isValidUtf8(bad)) << bad;
}

} // namespace
