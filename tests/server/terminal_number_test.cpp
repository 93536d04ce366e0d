/*
 * Pins down which typed forms of a twelve-digit hexadecimal number are accepted and what they
 * become. Accepted input comes out as upper-case digits without separators; everything else has to
 * give no value.
 */
#include "server/core/terminal_number.h"

#include <gtest/gtest.h>

using vserver::normalizeTerminalNumber;

namespace {

TEST(TerminalNumber, TypedHardwareAddressesBecomeTheNumberTheTerminalSends) {
    // Separators may be mixed, surround the digits or trail them: " 02:Fc-00 00:00:01" with a tab
    // after it still yields 02FC00000001.
    const std::pair<const char *, const char *> cases[] = {
        {"02FC00000001", "02FC00000001"},      {"02fc00000001", "02FC00000001"},
        {"02:fc:00:00:00:01", "02FC00000001"}, {"02-FC-00-00-00-01", "02FC00000001"},
        {"02 fc 00 00 00 01", "02FC00000001"}, {" 02:Fc-00 00:00:01\t", "02FC00000001"},
        {"001a2b3d4e5f", "001A2B3D4E5F"},      {"02:fc:00:00:00:01:", "02FC00000001"},
    };
    for (const auto &[typed, number] : cases)
        EXPECT_EQ(normalizeTerminalNumber(typed), number) << typed;
}

TEST(TerminalNumber, AnythingElseIsRefused) {
    // Some cases do contain twelve good digits, such as those after 0x or around the line feed, so
    // stray characters must cause refusal and not be skipped.
    const char *const cases[] = {
        "",
        "0a1b2c",            // too short
        "02:fc:00:00:00:0",  // eleven digits
        "02fc000000010",     // thirteen
        "02fc0000000g",      // not hexadecimal
        "02.fc.00.00.00.01", // dots are not a separator the operator was told of
        "0x02fc00000001",
        "(null)",
        "02fc0000\n0001",
        "０２FC00000001", // full-width digits
    };
    for (const char *typed : cases)
        EXPECT_EQ(normalizeTerminalNumber(typed), std::nullopt) << typed;
}

} // namespace
