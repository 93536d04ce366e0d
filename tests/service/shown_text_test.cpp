// Service texts are cut before they are shown: whole characters only, ended with "…".

#include "service/shown_text.h"
#include "service/startup_messages.h"
#include "service/voucher_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string times(const std::string &piece, std::size_t n) {
    std::string text;
    text.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        text += piece;
    return text;
}

TEST(ShownText, CutsWholeCharactersAndEndsWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},             // exactly the limit stays whole
        {"abcde", 4, "abc…"},            // one more is cut to the limit, ellipsis included
        {"午餐券四张", 5, "午餐券四张"}, // 15 bytes, five characters: whole
        {"午餐券四张", 4, "午餐券…"},
        {"a午b餐c", 3, "a午…"},
        {"😀😀😀", 2, "😀…"},                          // four-byte characters are never split
        {"e\u0301e\u0301e\u0301", 4, "e\u0301e…"}, // a combining mark is a character
        {"ab\ncd\nef", 5, "ab\nc…"},               // line breaks count, and stay
        {"abcdef", 1, "…"},
        {"abcdef", 0, ""},
        // Bytes that are not UTF-8: each counts as a character, and a cut-off sequence
        // ends where the next character begins.
        {"\x80\x80\x80\x80\x80", 3, "\x80\x80…"},
        {"\xE5\xAF"
         "abcd",
         3,
         "\xE5\xAF"
         "a…"},
        {"a\xF0\x9F\x98"
         "bcd",
         3, "a\xF0\x9F\x98…"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
        EXPECT_EQ(service::shownText(c.text, c.limit), c.shown);
    }
}

TEST(ShownText, FiveMegabytesOfAnyKindEndAtTheLongestShown) {
    const std::size_t fiveMB = 5 * 1024 * 1024;
    const struct {
        std::string text;
        std::size_t bytesPerCharacter;
    } kinds[] = {
        {std::string(fiveMB, 'x'), 1},
        {times("凭证", fiveMB / 6), 3},
        {times("lunch voucher for two ", fiveMB / 22), 1},
        {times("😀", fiveMB / 4), 4},
        {std::string(fiveMB, '\x80'), 1},
    };
    for (const auto &[text, bytes] : kinds) {
        SCOPED_TRACE(text.substr(0, 24));
        const std::string shown = service::shownText(text);
        const std::size_t kept = (service::kLongestShownText - 1) * bytes;
        EXPECT_EQ(shown, text.substr(0, kept) + "…");
    }
    // Exactly the longest shown stays whole.
    const std::string longest = times("券", service::kLongestShownText);
    EXPECT_EQ(service::shownText(longest), longest);
}

// Every text the screens make of an answer is cut, whichever member is long.
TEST(ShownText, EveryTextMadeForTheScreenIsCut) {
    const std::string huge = times("凭证", 1024 * 1024);
    using Texts = std::vector<std::string>;
    const struct {
        const char *member;
        std::function<Texts(const service::Json *)> texts;
    } cases[] = {
        {"DeviceName",
         [](const service::Json *d) { return Texts{service::readLoginTexts(d).deviceNameLine}; }},
        {"SupportTel",
         [](const service::Json *d) { return Texts{service::readLoginTexts(d).supportTelLine}; }},
        {"Title",
         [](const service::Json *d) {
             return Texts{service::readVoucherTexts(d).titleLine, service::querySummary(d)};
         }},
        {"Remaining",
         [](const service::Json *d) {
             return Texts{service::readVoucherTexts(d).remainingLine, service::querySummary(d)};
         }},
        {"Remark",
         [](const service::Json *d) {
             return Texts{service::readVoucherTexts(d).remarkLine, service::querySummary(d)};
         }},
        {"DefaultConsumeNumber",
         [](const service::Json *d) {
             return Texts{service::readVoucherTexts(d).proposedCount, service::querySummary(d)};
         }},
        {"ConsumeType", [](const service::Json *d) { return Texts{service::querySummary(d)}; }},
        {"PrintText", [](const service::Json *d) { return Texts{service::printText(d)}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.member);
        const service::Json data = {{c.member, huge}};
        for (const std::string &text : c.texts(&data)) {
            const auto characters = std::count_if(text.begin(), text.end(), [](char b) {
                return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
            });
            EXPECT_EQ(static_cast<std::size_t>(characters), service::kLongestShownText);
            EXPECT_EQ(text.substr(text.size() - 3), "…");
        }
    }
}

} // namespace
