/*
 * Sorts frame indexes by vertical middle, cuts that sequence into rows, then orders each row by
 * left edge.
 */
#include "toolkit/reading_order.h"

#include <algorithm>
#include <numeric>

std::vector<int> readingOrder(const std::vector<QRect> &frames) {
    std::vector<int> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    // Twice the middle, so that odd heights stay whole.
    auto middle2 = [&](int i) { return 2 * frames[i].top() + frames[i].height(); };
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return middle2(a) < middle2(b); });

    std::vector<int> result;
    result.reserve(order.size());
    auto rowBegin = order.begin();
    while (rowBegin != order.end()) {
        // A row: what follows its first element within half the smaller height.
        auto rowEnd = rowBegin + 1;
        while (rowEnd != order.end()) {
            const int lower = std::min(frames[*rowBegin].height(), frames[*rowEnd].height());
            // Both sides are doubled: tops 100 and 110 with heights 40 and 30 give 250 - 240 = 10,
            // below 30, so one row. Measuring from the row's first element stops a staircase of
            // frames from chaining together.
            if (middle2(*rowEnd) - middle2(*rowBegin) >= lower)
                break;
            ++rowEnd;
        }
        // Stable, so frames with equal left edges stay ordered by their middles.
        std::stable_sort(rowBegin, rowEnd,
                         [&](int a, int b) { return frames[a].left() < frames[b].left(); });
        result.insert(result.end(), rowBegin, rowEnd);
        rowBegin = rowEnd;
    }
    return result;
}
