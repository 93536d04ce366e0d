// The order Tab takes over a screen's controls.

#include "toolkit/reading_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReadingOrder, RowsTopToBottomAndLeftToRightWithinARow) {
    struct Case {
        const char *name;
        std::vector<QRect> frames;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"made bottom first",
         {{80, 255, 50, 35}, {90, 150, 175, 40}, {50, 220, 104, 20}},
         {1, 2, 0}},
        {"one row made right to left", {{190, 255, 50, 35}, {80, 255, 50, 35}}, {1, 0}},
        // A button a point higher than its neighbour on the left still comes after it.
        {"a row not quite level", {{160, 420, 80, 32}, {62, 421, 80, 35}}, {1, 0}},
        {"two rows of two",
         {{141, 380, 80, 40}, {60, 380, 80, 40}, {141, 340, 80, 40}, {60, 340, 80, 40}},
         {3, 2, 1, 0}},
        // Half the lower one's height apart: rows of their own.
        {"a small box beside a tall field", {{0, 0, 100, 40}, {200, 20, 10, 10}}, {0, 1}},
        {"overlapping tabs", {{159, 0, 161, 40}, {0, 0, 161, 40}}, {1, 0}},
        {"alike frames keep the order made", {{10, 10, 20, 20}, {10, 10, 20, 20}}, {0, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readingOrder(c.frames), c.order) << c.name;
}

} // namespace
