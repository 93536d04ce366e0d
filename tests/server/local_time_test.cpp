/*
 * Checks the conversions between times and local date texts, the start of a period of days and the
 * end of an expiry date. The fixture sets the process's time zone to Berlin and restores it
 * afterwards, so results do not depend on the machine.
 */
#include "server/core/local_time.h"

#include "server_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vserver;
using vserver::test::localTime;

namespace {

// Berlin moves its clocks: a day there is not always 24 hours.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        // Copied, because setenv may invalidate the pointer that getenv returned.
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, TextsFitTheirColumns) {
    const std::time_t t = localTime(2026, 1, 2, 3, 4) + 5;
    EXPECT_EQ(recordTimeText(t), "01-02 03:04");
    EXPECT_EQ(dayText(t), "2026-01-02");
    EXPECT_EQ(receiptTimeText(t), "2026-01-02 03:04:05");
}

TEST_F(LocalTimeTest, PeriodsStartAtLocalMidnightAcrossClockChanges) {
    // The clocks went forward on 29 March 2026 at 02:00.
    const std::time_t now = localTime(2026, 3, 30, 12, 0);
    EXPECT_EQ(periodStart(now, 1), localTime(2026, 3, 30, 0, 0));
    // Today counts as the first day, so 2 reaches back one. The 29th had 23 hours: subtracting 24
    // from midnight on the 30th would land on the 28th at 23:00.
    EXPECT_EQ(periodStart(now, 2), localTime(2026, 3, 29, 0, 0));
    EXPECT_EQ(periodStart(now, 7), localTime(2026, 3, 24, 0, 0));
    EXPECT_EQ(periodStart(now, 31), localTime(2026, 2, 28, 0, 0));
    EXPECT_EQ(periodStart(now, 366), localTime(2025, 3, 30, 0, 0));
    EXPECT_EQ(periodStart(localTime(2026, 3, 30, 0, 0), 1), localTime(2026, 3, 30, 0, 0));
}

TEST_F(LocalTimeTest, ExpiryDatesLastTheWholeDay) {
    // The result is the first moment of the next day.
    EXPECT_EQ(endOfDay("2026-03-28"), localTime(2026, 3, 29, 0, 0));
    EXPECT_EQ(endOfDay("2026-12-31"), localTime(2027, 1, 1, 0, 0));
    EXPECT_EQ(endOfDay("2028-02-29"), localTime(2028, 3, 1, 0, 0));
    // Includes days the calendar lacks, missing zeros, trailing text and a real date before 1970.
    for (const char *bad : {"2026-02-29", "2026-04-31", "2026-13-01", "2026-00-10", "2026-1-01",
                            "26-01-01", "2026/01/01", "2026-01-01x", "", "1969-12-31"})
        EXPECT_FALSE(endOfDay(bad)) << bad;
}

} // namespace
