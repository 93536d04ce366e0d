#pragma once

#include "server/store/store_records.h"

#include <ctime>
#include <string>
#include <vector>

namespace vserver {

// One local day, week (Monday to Sunday) or calendar month, cut to [from, to).
struct ReportPeriod {
    std::time_t start = 0;
    std::time_t end = 0;
    std::string label; // "YYYY-MM-DD" of the period's first day, even when cut
};

// The periods that cover [from, to) in the server's time zone, oldest first.
std::vector<ReportPeriod> reportPeriods(std::time_t from, std::time_t to, ReportGrouping grouping);

// The local midnight that opens the day, week or month holding `t`.
std::time_t periodStartOf(std::time_t t, ReportGrouping grouping);

// Newest period first; within a period the most uses first, then by key.
void sortReport(std::vector<GroupedReportRow> &rows);

} // namespace vserver
