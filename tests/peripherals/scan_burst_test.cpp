/*
 * Feeds a scan detector made-up key presses whose times are plain numbers, so no test waits on a
 * real clock. The table cases describe runs of keys; codesOf turns them into presses through
 * keyOf, passes them to one detector in order and collects the codes it reports. The separate
 * tests at the end call press directly, for what the table cannot express: where a burst starts, a
 * clock that runs backwards, and characters longer than one byte.
 */
#include "peripherals/scan_burst.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace peripherals;
using namespace std::chrono_literals;

namespace {

// Keys written as text: "\n" is Enter, "\t" Tab, "^" another key, anything else a character.
struct Typed {
    std::string keys;
    std::chrono::milliseconds gap; // between two keys
};

ScanKey keyOf(char c, std::chrono::milliseconds at) {
    switch (c) {
    case '\n':
        return {KeyKind::Enter, {}, at};
    case '\t':
        return {KeyKind::Tab, {}, at};
    case '^':
        return {KeyKind::Other, {}, at};
    default:
        // One char is one byte, so the table can spell only single-byte characters this way.
        return {KeyKind::Character, std::string(1, c), at};
    }
}

// Every code the detector reports while the runs are typed one after another, a second apart.
std::vector<std::string> codesOf(const std::vector<Typed> &runs, ScanBurstSettings settings = {}) {
    ScanBurstDetector detector(settings);
    std::vector<std::string> codes;
    std::chrono::milliseconds at = 1000ms;
    for (const Typed &run : runs) {
        for (char c : run.keys) {
            if (const auto verdict = detector.press(keyOf(c, at)); verdict.code)
                codes.push_back(*verdict.code);
            at += run.gap;
        }
        // The last key's gap has already been added, so the pause between runs is the gap plus a
        // second. In "enter_after_a_pause" the eighth digit comes at 1035 ms and Enter at 2040 ms.
        at += 1000ms;
    }
    return codes;
}

using Codes = std::vector<std::string>;

struct Case {
    const char *name;
    std::vector<Typed> runs;
    Codes expected;
    ScanBurstSettings settings{};
};

class ScanBurstTable : public testing::TestWithParam<Case> {};

TEST_P(ScanBurstTable, ReportsTheScansAndNothingElse) {
    EXPECT_EQ(codesOf(GetParam().runs, GetParam().settings), GetParam().expected);
}

// The values are the longest gap inside a burst, the fewest characters of a code and the key that
// ends it.
const ScanBurstSettings tabSuffix{50ms, 4, ScanSuffix::Tab};
const ScanBurstSettings slowScanner{120ms, 4, ScanSuffix::Enter};

INSTANTIATE_TEST_SUITE_P(
    Keys, ScanBurstTable,
    testing::Values(
        Case{"scanner_speed", {{"89565135909422634600\n", 8ms}}, {"89565135909422634600"}},
        Case{"exactly_the_gap", {{"1234\n", 50ms}}, {"1234"}},
        Case{"just_over_the_gap", {{"1234\n", 51ms}}, {}},
        Case{"typing_speed", {{"89565135\n", 180ms}}, {}},
        Case{"three_characters", {{"123\n", 5ms}}, {}},
        Case{"four_characters", {{"1234\n", 5ms}}, {"1234"}},
        Case{"two_scans_in_a_row",
             {{"11112222\n", 5ms}, {"33334444\n", 5ms}},
             {"11112222", "33334444"}},
        // Typed by hand first, then scanned: the scan alone is the code.
        Case{"typed_then_scanned", {{"12", 300ms}, {"99998888\n", 5ms}}, {"99998888"}},
        Case{"enter_after_a_pause", {{"99998888", 5ms}, {"\n", 5ms}}, {}},
        Case{"tab_when_enter_is_the_suffix", {{"99998888\t", 5ms}}, {}},
        Case{"tab_suffix", {{"99998888\t", 5ms}}, {"99998888"}, tabSuffix},
        Case{"enter_when_tab_is_the_suffix", {{"99998888\n", 5ms}}, {}, tabSuffix},
        Case{"other_key_breaks_the_burst", {{"9999^888\n", 5ms}}, {}},
        Case{"enter_alone", {{"\n\n", 5ms}}, {}},
        Case{"wider_gap_setting", {{"12345678\n", 100ms}}, {"12345678"}, slowScanner}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(ScanBurst, MarksWhereEachBurstStarts) {
    ScanBurstDetector detector;
    std::vector<bool> starts;
    // The step from 20 to 400 ms is 380 ms, far over the default gap of 50 ms, so the fourth key
    // opens a new burst.
    for (auto at : {0ms, 10ms, 20ms, 400ms, 410ms})
        starts.push_back(detector.press({KeyKind::Character, "7", at}).startsBurst);
    EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true, false}));
}

TEST(ScanBurst, ClockSteppingBackStartsAnew) {
    ScanBurstDetector detector;
    for (auto at : {100ms, 105ms, 110ms})
        detector.press({KeyKind::Character, "1", at});
    // The time falls from 110 to 50 ms; the negative gap must not pass as a short one.
    EXPECT_TRUE(detector.press({KeyKind::Character, "2", 50ms}).startsBurst);
}

TEST(ScanBurst, KeepsMultiByteCharactersWhole) {
    ScanBurstDetector detector;
    std::chrono::milliseconds at = 0ms;
    for (const char *c : {"券", "A", "1", "2"})
        detector.press({KeyKind::Character, c, at += 5ms});
    EXPECT_EQ(detector.press({KeyKind::Enter, {}, at += 5ms}).code,
              std::optional<std::string>("券A12"));
}

} // namespace
