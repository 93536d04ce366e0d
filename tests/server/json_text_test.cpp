/*
 * Checks the hand-written JSON writer against nlohmann's dump of the same values. Strings,
 * integers and whole objects are appended to a std::string and must equal the library's text
 * exactly, including how invalid UTF-8 is replaced.
 */
#include "server/protocol/json_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace vserver;

namespace {

// What the answers were written with before: the library's compact dump, UTF-8 kept,
// invalid bytes replaced. The writer must match it byte for byte.
std::string libraryDump(const nlohmann::ordered_json &value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(JsonText, StringsAsTheLibraryWritesThem) {
    // The text with a zero byte is given its length, 13, because a plain literal would end at that
    // byte.
    const std::string cases[] = {
        "",
        "午餐券",
        "plain ascii",
        "quote \" backslash \\ slash /",
        "\b\t\n\f\r",
        std::string("nul \0 and \x01\x1f\x7f", 13),
        "emoji \xF0\x9F\x8E\x9F and U+10FFFF \xF4\x8F\xBF\xBF",
        "lone continuation \x80 end",
        "truncated \xE5\xAF",
        "truncated at end \xE5",
        "overlong \xC0\xAF slash",
        "surrogate \xED\xA0\x80 half",
        "past U+10FFFF \xF4\x90\x80\x80",
        "\xFF\xFE bytes never in UTF-8",
        "mixed \xE5\xAF\x86 \xE5 \n \xC3\xA9",
    };
    for (const std::string &text : cases) {
        std::string written;
        appendJsonString(written, text);
        EXPECT_EQ(written, libraryDump(text)) << "for " << ::testing::PrintToString(text);
    }
}

TEST(JsonText, NumbersAndObjectsAsTheLibraryWritesThem) {
    // The smallest value has no positive counterpart in 64 bits, so a writer that merely negates
    // it would overflow.
    for (const std::int64_t n :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1000000000},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        std::string written;
        appendJsonNumber(written, n);
        EXPECT_EQ(written, libraryDump(n));
    }
    std::string object;
    JsonObjectText(object)
        .add("Title", "午餐券 \"A\"")
        .add("Remaining", std::int64_t{7})
        .add("Remark", "line\nbreak \xE5")
        .close();
    // ordered_json keeps keys in insertion order, so the add() calls must follow the same order.
    EXPECT_EQ(
        object,
        libraryDump({{"Title", "午餐券 \"A\""}, {"Remaining", 7}, {"Remark", "line\nbreak \xE5"}}));
    std::string empty;
    JsonObjectText(empty).close();
    EXPECT_EQ(empty, libraryDump(nlohmann::ordered_json::object()));
}

} // namespace
