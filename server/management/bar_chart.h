#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vserver::management {

struct ChartBar {
    std::string label; // under the bar, and in the bar's own title
    std::int64_t value = 0;
};

// A bar chart drawn on the server as inline SVG: no script, no request of its own. It is an
// image named by `title`; each bar carries its label and value as a title of its own, and the
// page shows the same numbers as a table beside it.
std::string barChartSvg(const std::string &title, const std::vector<ChartBar> &bars);

} // namespace vserver::management
