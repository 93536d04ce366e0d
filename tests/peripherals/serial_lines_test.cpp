/*
 * Feeds text to the line splitter in chunks and checks which complete lines each call gives back,
 * with the unfinished rest carried over to the next call.
 */
#include "peripherals/serial_lines.h"

#include <gtest/gtest.h>

using peripherals::SerialLineSplitter;
using Lines = std::vector<std::string>;

TEST(SerialLines, SplitsOnEveryLineEnding) {
    SerialLineSplitter lines;
    EXPECT_EQ(lines.feed("1111\r\n2222\n3333\r"), (Lines{"1111", "2222", "3333"}));
    EXPECT_EQ(lines.feed("\n\n\r\r"), Lines{}); // empty lines are no codes
}

TEST(SerialLines, JoinsALineSentInPieces) {
    SerialLineSplitter lines;
    EXPECT_EQ(lines.feed("8956"), Lines{});
    EXPECT_EQ(lines.feed("5135"), Lines{});
    EXPECT_EQ(lines.feed("\r"), Lines{"89565135"});
    // The "\r" before already ended the line, so this "\n" ends an empty one, which yields no
    // code.
    EXPECT_EQ(lines.feed("\n4444\n"), Lines{"4444"});
}

TEST(SerialLines, DropsAnOverlongLineAndRecoversAfterIt) {
    SerialLineSplitter lines;
    EXPECT_EQ(lines.feed(std::string(SerialLineSplitter::kMaxLine + 10, '7')), Lines{});
    // The overlong line goes on until its "\n"; the first "77" still belongs to it.
    EXPECT_EQ(lines.feed("77\n1234\n"), Lines{"1234"});
    EXPECT_EQ(lines.feed(std::string(SerialLineSplitter::kMaxLine, '5') + "\n"),
              Lines{std::string(SerialLineSplitter::kMaxLine, '5')});
}
