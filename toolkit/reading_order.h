#pragma once

// The order a reader's eye takes over a screen: rows from top to bottom, and within a row
// from left to right. Elements whose vertical middles lie within half the lower one's height
// of each other stand on one row, so a button placed a point higher than its neighbour
// still comes after the one to its left.

#include <QRect>

#include <vector>

// Indexes into `frames`, in reading order.
std::vector<int> readingOrder(const std::vector<QRect> &frames);
