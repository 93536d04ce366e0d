#include "server/store/report_periods.h"

#include "server/core/local_time.h"

#include <algorithm>

namespace vserver {

namespace {

// Local midnight of a calendar date; mktime carries days and months over.
std::time_t midnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::tm localOf(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The local midnight that opens the period holding `t`, and the one that opens the next.
std::pair<std::time_t, std::time_t> periodAround(std::time_t t, ReportGrouping grouping) {
    const std::tm l = localOf(t);
    const int year = l.tm_year + 1900, month = l.tm_mon + 1;
    switch (grouping) {
    case ReportGrouping::day:
        return {midnight(year, month, l.tm_mday), midnight(year, month, l.tm_mday + 1)};
    case ReportGrouping::week: {
        const int sinceMonday = (l.tm_wday + 6) % 7;
        return {midnight(year, month, l.tm_mday - sinceMonday),
                midnight(year, month, l.tm_mday - sinceMonday + 7)};
    }
    case ReportGrouping::month:
        return {midnight(year, month, 1), midnight(year, month + 1, 1)};
    }
    return {t, t + 1};
}

} // namespace

std::time_t periodStartOf(std::time_t t, ReportGrouping grouping) {
    return periodAround(t, grouping).first;
}

std::vector<ReportPeriod> reportPeriods(std::time_t from, std::time_t to, ReportGrouping grouping) {
    std::vector<ReportPeriod> periods;
    for (std::time_t t = from; t < to;) {
        const auto [start, next] = periodAround(t, grouping);
        // A clock that steps back over midnight must still move on.
        const std::time_t end = std::max(next, t + 1);
        periods.push_back({t, std::min(end, to), dayText(start)});
        t = end;
    }
    return periods;
}

void sortReport(std::vector<GroupedReportRow> &rows) {
    std::sort(rows.begin(), rows.end(), [](const GroupedReportRow &a, const GroupedReportRow &b) {
        if (a.period != b.period)
            return a.period > b.period;
        if (a.uses != b.uses)
            return a.uses > b.uses;
        return a.key < b.key;
    });
}

} // namespace vserver
