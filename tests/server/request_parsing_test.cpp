/*
 * Checks the functions that turn text from outside into values: query strings, consume counts,
 * days, client versions and listen addresses. The parsers answer malformed or out-of-range text
 * with an empty result, so most cases pair the last accepted value with the first refused one. A
 * query is first split and decoded, then matched against the exact keys a request wants, and its
 * values are parsed one by one. The tests share no state and need neither store nor server.
 */
#include "server/core/query_string.h"
#include "server/core/request_values.h"
#include "server/http/listen_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vserver;

namespace {

TEST(QueryString, DecodesWhatTheTerminalEncodes) {
    // Splitting comes before decoding, so %26 and %3D end up as & and = inside the password. A
    // plus sign stays a plus and does not become a blank: %2b+ gives ++.
    const auto params =
        parseQuery("device_id=A1B2&password=a%26b%3Dc%20%E5%AF%86&voucher_no=&x=%2b+");
    ASSERT_TRUE(params);
    EXPECT_EQ(
        *params,
        (QueryParams{
            {"device_id", "A1B2"}, {"password", "a&b=c 密"}, {"voucher_no", ""}, {"x", "++"}}));
    EXPECT_EQ(parseQuery(""), QueryParams{});
}

TEST(QueryString, RefusesMalformedQueries) {
    const std::string longValue(kMaxValueBytes + 1, 'v');
    // Among the bytes that are not UTF-8, C0 AF is an overlong slash, ED A0 80 a surrogate, and F4
    // 90 80 80 lies just past U+10FFFF.
    for (const std::string raw : {
             "a",       "=1",        "a=1&",        "&a=1",           "a=1&&b=2",
             "a=1&a=2", "a=1&%61=2", // repeated, even encoded
             "a=%",     "a=%4",      "a=%G0",       "a=%0g",          "%zz=1",  // bad escapes
             "a=%C3",   "a=%C0%AF",  "a=%ED%A0%80", "a=%F4%90%80%80", "a=\xff", // not UTF-8
             "a=%00",   "a=%0A",     "a=%7F",       "a=\t", // control characters
         }) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(parseQuery(raw));
    }
    EXPECT_FALSE(parseQuery("a=" + longValue));
    // Dropping one character leaves exactly kMaxValueBytes, which is still accepted.
    EXPECT_TRUE(parseQuery("a=" + longValue.substr(1)));
    // Nine pairs, each fine by itself and with its own key: it is their number that is refused.
    EXPECT_FALSE(parseQuery("a=1&b=1&c=1&d=1&e=1&f=1&g=1&h=1&i=1"));
    EXPECT_FALSE(parseQuery(std::string(kMaxQueryBytes + 1, 'a')));
}

TEST(QueryString, Utf8ValidityAtTheEdges) {
    EXPECT_TRUE(isValidUtf8("\x7f"));
    EXPECT_TRUE(isValidUtf8("\xc2\x80"));
    EXPECT_TRUE(isValidUtf8("\xef\xbf\xbf"));
    EXPECT_TRUE(isValidUtf8("\xf4\x8f\xbf\xbf"));  // U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xc1\xbf"));         // overlong
    EXPECT_FALSE(isValidUtf8("\xe0\x9f\xbf"));     // overlong
    EXPECT_FALSE(isValidUtf8("\xf0\x8f\xbf\xbf")); // overlong
    EXPECT_FALSE(isValidUtf8("\xed\xbf\xbf"));     // surrogate
    EXPECT_FALSE(isValidUtf8("\xf8\x88\x80\x80\x80"));
    EXPECT_FALSE(isValidUtf8("\xe5\xaf")); // cut short
    // The second byte, 2f, is a plain slash and not a continuation byte.
    EXPECT_FALSE(isValidUtf8("\xe5\x2f\x86"));
}

TEST(QueryString, ExactKeysWantEveryKeyAndNoOther) {
    const QueryParams params = {{"b", "2"}, {"a", "1"}};
    // Values come back in the order the keys are asked for, not the order they were given in.
    EXPECT_EQ(exactKeys(params, {"a", "b"}), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(exactKeys(params, {"a"}));
    EXPECT_FALSE(exactKeys(params, {"a", "b", "c"}));
    // As many keys as were asked for, but not the same ones, so comparing the counts would not be
    // enough.
    EXPECT_FALSE(exactKeys(params, {"a", "c"}));
}

TEST(RequestValues, Counts) {
    // An empty optional stands for a refusal. Leading zeros are allowed, the range is 1 to
    // 1000000000, and the last text is too large even for 64 bits.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1", 1},           {"007", 7},  {"1000000000", 1000000000},
        {"1000000001", {}}, {"0", {}},   {"-3", {}},
        {"+3", {}},         {"3.0", {}}, {"3e0", {}},
        {" 3", {}},         {"", {}},    {"99999999999999999999", {}},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseConsumeCount(text), expected);
    }
}

TEST(RequestValues, Days) {
    EXPECT_EQ(parseDays("1"), 1);
    EXPECT_EQ(parseDays("366"), 366);
    EXPECT_EQ(parseDays("0365"), 365);
    // 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits before the range check.
    for (const char *bad : {"0", "367", "-1", "7.0", "", "4294967297"})
        EXPECT_FALSE(parseDays(bad)) << bad;
}

TEST(RequestValues, ClientVersionsCompareByNumber) {
    // Dereferences the result, so it may be given valid versions only.
    const auto v = [](const char *text) { return *parseClientVersion(text); };
    // As numbers 10 is greater than 9, while a comparison as text would say the opposite. Missing
    // parts count as zero, which makes 1.0 equal to 1.
    EXPECT_EQ(compareVersions(v("1.10"), v("1.9")), 1);
    EXPECT_EQ(compareVersions(v("1.0"), v("1")), 0);
    EXPECT_EQ(compareVersions(v("1.0.1"), v("1")), 1);
    EXPECT_EQ(compareVersions(v("0.9"), v("1.0")), -1);
    for (const char *bad : {"", ".", "1.", ".1", "1..2", "v1", "1.0-beta", "1.2.3.4.5.6.7.8.9"})
        EXPECT_FALSE(parseClientVersion(bad)) << bad;
}

TEST(ListenAddress, HostAndPort) {
    const auto v4 = parseListenAddress("127.0.0.1:8471");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host, "127.0.0.1");
    EXPECT_EQ(v4->port, 8471);
    // The brackets set an IPv6 host apart from its port and are not part of the host; without them
    // ::1:80 is refused. Port 0 is accepted, 65536 is not.
    const auto v6 = parseListenAddress("[::1]:0");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 0);
    for (const char *bad : {"127.0.0.1", ":80", "127.0.0.1:", "127.0.0.1:65536", "::1:80",
                            "[::1:80", "host:-1", "host:8o"})
        EXPECT_FALSE(parseListenAddress(bad)) << bad;
}

} // namespace
