// 概况 and 报表: a shop's redemptions at a glance, and summed by day, week or month, by
// terminal or title, with a chart drawn on the server.

#include "server/core/local_time.h"
#include "server/management/bar_chart.h"
#include "server/management/csv_text.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"
#include "server/store/report_periods.h"

#include <algorithm>
#include <map>

namespace vserver::management {

namespace {

constexpr std::size_t kReportRows = 50;
constexpr int kChartDays = 30;
constexpr std::size_t kTopTitles = 5;
constexpr std::size_t kMaxPeriods = 800; // two years of days

struct Choice {
    const char *value;
    const char *label;
};
constexpr Choice kGroupings[] = {{"day", "日"}, {"week", "周"}, {"month", "月"}};
constexpr Choice kSplits[] = {{"none", "不分"}, {"terminal", "按终端"}, {"title", "按标题"}};

// Any other text, the empty one included, counts as day. report() relies on this to find a wrong
// value: it compares the result with the text it came from.
ReportGrouping groupingOf(const std::string &value) {
    return value == "week"    ? ReportGrouping::week
           : value == "month" ? ReportGrouping::month
                              : ReportGrouping::day;
}

// Falls back to none in the same way as groupingOf falls back to day, and report() checks it the
// same way.
ReportSplit splitOf(const std::string &value) {
    return value == "terminal" ? ReportSplit::terminal
           : value == "title"  ? ReportSplit::title
                               : ReportSplit::none;
}

// Takes a table of exactly three entries, so a grouping or split added to its table does not
// compile until this size changes too. A chosen value that is not in the table leaves no entry
// selected.
mstch::array choices(const Choice (&all)[3], const std::string &chosen) {
    mstch::array list;
    for (const Choice &c : all)
        list.push_back(mstch::map{{"value", std::string(c.value)},
                                  {"label", std::string(c.label)},
                                  {"selected", chosen == c.value}});
    return list;
}

// "MM-DD" under a bar: the year is in the table.
std::string shortDay(const std::string &day) {
    // "2024-03-05" becomes "03-05". A label of any other length is passed through whole.
    return day.size() == 10 ? day.substr(5) : day;
}

// The periods' totals, oldest first, as the chart draws them and its table lists them.
std::vector<ChartBar> periodTotals(const std::vector<GroupedReportRow> &rows) {
    // Rows of one period, one per terminal or title when the report is split, add up under its
    // label. The map orders by label text, so "oldest first" holds as long as labels sort as text
    // in the order of their dates.
    std::map<std::string, std::int64_t> sums;
    for (const GroupedReportRow &r : rows)
        sums[r.period] += r.uses;
    std::vector<ChartBar> bars;
    bars.reserve(sums.size());
    for (const auto &[period, uses] : sums)
        bars.push_back({period, uses});
    return bars;
}

// Walks the bars backwards: the table lists the newest period first, while the chart keeps the
// oldest on the left.
mstch::array chartTable(const std::vector<ChartBar> &bars) {
    mstch::array rows;
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        rows.push_back(mstch::map{{"label", it->label}, {"value", std::to_string(it->value)}});
    return rows;
}

// Works on its own copy of the bars, so the caller's keep their full labels for chartTable.
std::vector<ChartBar> shortLabels(std::vector<ChartBar> bars) {
    for (ChartBar &b : bars)
        b.label = shortDay(b.label);
    return bars;
}

} // namespace

HttpResponse PlatformPages::home(Page &page) {
    // Without a chosen merchant no query is made; everything below dereferences merchantId.
    if (!page.merchantId)
        return render(page, "概况", "home", {{"needsMerchant", page.administrator()}});
    ConsumptionQuery today;
    today.merchantId = page.merchantId;
    today.from = periodStart(page.now, 1);
    today.to = page.now + 1;
    // The week shares today's merchant and end, and differs in its start alone. Set the common
    // fields before this copy, or the week total will miss them.
    ConsumptionQuery week = today;
    week.from = periodStartOf(page.now, ReportGrouping::week);
    const ConsumptionTotals todayTotals = store.consumptionTotals(today);
    const ConsumptionTotals weekTotals = store.consumptionTotals(week);

    // Every day of the last 30 has its bar, those without redemptions too.
    ReportQuery last30;
    // Copied from today for the merchant and the end; the start is then moved back.
    last30.filter = today;
    last30.filter.from = periodStart(page.now, kChartDays);
    const auto byDay = store.groupedReport(last30);
    std::map<std::string, std::int64_t> usesOfDay;
    for (const GroupedReportRow &r : byDay)
        usesOfDay[r.period] += r.uses;
    // The bars follow the calendar and not the rows found: usesOfDay gives 0 for a day it lacks.
    // This needs the store's period labels to match those of reportPeriods letter for letter,
    // otherwise a day with redemptions would be drawn as empty.
    std::vector<ChartBar> bars;
    for (const ReportPeriod &p :
         reportPeriods(last30.filter.from, last30.filter.to, ReportGrouping::day))
        bars.push_back({p.label, usesOfDay[p.label]});

    // The same days again, now by title. Months keep the rows few, but the range can cross a
    // month's edge and bring a title more than once, so its uses are summed: 7 in one month and 5
    // in the next count as 12.
    ReportQuery titles = last30;
    titles.grouping = ReportGrouping::month;
    titles.split = ReportSplit::title;
    std::map<std::string, std::int64_t> usesOfTitle;
    for (const GroupedReportRow &r : store.groupedReport(titles))
        usesOfTitle[r.key] += r.uses;
    // The map is ordered by title, so its entries move to a vector that can be sorted by uses. The
    // cut to kTopTitles must come after the sort, or the first titles by name would be kept
    // instead of the most used.
    std::vector<std::pair<std::string, std::int64_t>> top(usesOfTitle.begin(), usesOfTitle.end());
    std::sort(top.begin(), top.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    if (top.size() > kTopTitles)
        top.resize(kTopTitles);
    mstch::array topTitles;
    for (const auto &[title, uses] : top)
        topTitles.push_back(mstch::map{{"title", title}, {"uses", std::to_string(uses)}});

    // A terminal that has not been seen has no lastSeenAt, so that is tested before the time is
    // compared. Terminals last seen before today began are left out.
    mstch::array seenToday;
    for (const TerminalSummary &s : store.terminalSummaries(*page.merchantId, today.from))
        if (s.lastSeenAt && *s.lastSeenAt >= today.from)
            seenToday.push_back(mstch::map{{"deviceId", s.terminal.deviceId},
                                           {"name", s.terminal.deviceName},
                                           {"lastSeen", timeText(*s.lastSeenAt)},
                                           {"today", std::to_string(s.consumptionsToday)}});

    // The row counts leave out reversed consumptions: 12 rows with 2 reversed show as 10. The uses
    // are shown as the store totals them.
    return render(page, "概况", "home",
                  {{"overview", true},
                   {"todayUses", std::to_string(todayTotals.uses)},
                   {"todayRows", std::to_string(todayTotals.rows - todayTotals.reversed)},
                   {"weekUses", std::to_string(weekTotals.uses)},
                   {"weekRows", std::to_string(weekTotals.rows - weekTotals.reversed)},
                   {"chart", barChartSvg("最近 30 天每天消费次数", shortLabels(bars))},
                   {"chartRows", chartTable(bars)},
                   {"topTitles", topTitles},
                   {"seenToday", seenToday}});
}

// Checks the filter, then the grouping, then the split, and keeps the first error found. The
// store's report is asked for only after these and the limit on periods have passed.
HttpResponse PlatformPages::report(Page &page) {
    const Filter filter = filterOf(page);
    std::string error = filter.error;
    const std::string group = page.fields.text("group").empty() ? "day" : page.fields.text("group");
    const std::string split =
        page.fields.text("split").empty() ? "none" : page.fields.text("split");
    // groupingOf turns an unknown value into day, so a day that was not typed as "day" is an
    // error: "year" is refused here, while a missing group was already replaced by "day" above.
    if (error.empty() && groupingOf(group) == ReportGrouping::day && group != "day")
        error = "汇总方式不正确。";
    if (error.empty() && splitOf(split) == ReportSplit::none && split != "none")
        error = "分项方式不正确。";
    // Filled before the error is looked at, so that a refused form comes back with what was typed
    // and chosen.
    mstch::map context = filterContext(page, filter, "/report");
    context["withGrouping"] = true;
    context["groupChoices"] = choices(kGroupings, group);
    context["splitChoices"] = choices(kSplits, split);
    // Group and split are encoded because on the error path they are still whatever text the
    // request held.
    context["reportQuery"] =
        filter.linkQuery + "&group=" + formEncode(group) + "&split=" + formEncode(split);
    if (!error.empty()) {
        context["totalUses"] = std::string("0");
        return render(page, "报表", "report", context, 400, error);
    }
    ReportQuery query{filter.query, groupingOf(group), splitOf(split)};
    // Typed dates may span decades: so many periods make no page anyone reads.
    if (reportPeriods(query.filter.from, query.filter.to, query.grouping).size() > kMaxPeriods) {
        context["totalUses"] = std::string("0");
        return render(page, "报表", "report", context, 400,
                      "时间范围太长：最多 " + std::to_string(kMaxPeriods) +
                          " 个汇总时段，请缩短时间或改按周、按月汇总。");
    }
    const std::vector<GroupedReportRow> all = store.groupedReport(query);
    // Summed over the whole result before it is cut into pages, so the total stays the same from
    // page to page.
    std::int64_t total = 0;
    for (const GroupedReportRow &r : all)
        total += r.uses;

    // A page that is missing or that idOf refuses counts as page 1. With 120 rows, page 3 shows
    // rows 100 to 119 counted from zero; page 9 would start at 400, is held at 120 and shows an
    // empty table instead of reading past the end.
    const auto pageNumber = idOf(page.fields.text("page")).value_or(1);
    const std::size_t first =
        std::min(all.size(), static_cast<std::size_t>(pageNumber - 1) * kReportRows);
    const std::size_t last = std::min(all.size(), first + kReportRows);
    const std::vector<GroupedReportRow> shown(all.begin() + static_cast<std::ptrdiff_t>(first),
                                              all.begin() + static_cast<std::ptrdiff_t>(last));
    // Filled for a split by terminal alone. Otherwise the lookup below finds nothing and the key
    // stays as it is, as it also does for a terminal that is not among the merchant's summaries.
    std::map<std::string, std::string> names;
    if (query.split == ReportSplit::terminal)
        for (const TerminalSummary &s : store.terminalSummaries(*page.merchantId, page.now))
            names[s.terminal.deviceId] = s.terminal.deviceName;
    mstch::array rows;
    for (const GroupedReportRow &r : shown) {
        std::string key = r.key;
        if (const auto it = names.find(r.key); it != names.end())
            key = it->second + " " + r.key;
        rows.push_back(mstch::map{{"period", r.period},
                                  {"key", key},
                                  {"uses", std::to_string(r.uses)},
                                  {"consumptions", std::to_string(r.consumptions)}});
    }
    const std::vector<ChartBar> bars = periodTotals(shown);
    const char *unit = group == "week" ? "周" : group == "month" ? "月" : "天";
    context["rows"] = rows;
    context["split"] = query.split != ReportSplit::none;
    context["keyHeading"] = std::string(query.split == ReportSplit::terminal ? "终端" : "标题");
    context["totalUses"] = std::to_string(total);
    // With no rows the chart keys are left unset, so the template can leave the chart out.
    if (!bars.empty()) {
        context["chart"] = barChartSvg(
            std::string("每") + unit + "消费次数（" + filter.periodText + "）", shortLabels(bars));
        context["chartRows"] = chartTable(bars);
    }
    // Set only while rows remain after this page: of 120 rows, page 2 ends at 100 and has a next
    // page, page 3 ends at 120 and has none.
    if (last < all.size())
        context["nextPage"] = std::to_string(pageNumber + 1);
    if (pageNumber > 1)
        context["previousPage"] = std::to_string(pageNumber - 1);
    return render(page, "报表", "report", context);
}

// Writes the whole result without pages, under the same limit on periods as the page. Group and
// split are read as typed, without the defaults report() fills in, because an empty split has its
// own meaning below.
HttpResponse PlatformPages::reportCsv(Page &page) {
    const Filter filter = filterOf(page);
    if (!filter.error.empty())
        return message(&page, 400, "报表", filter.error);
    const std::string group = page.fields.text("group");
    const std::string split = page.fields.text("split");
    ReportQuery query{filter.query, groupingOf(group), splitOf(split)};
    if (reportPeriods(query.filter.from, query.filter.to, query.grouping).size() > kMaxPeriods)
        return message(&page, 400, "报表", "时间范围太长，请缩短时间或改按周、按月汇总。");
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"report.csv\"");
    const bool bySplit = query.split != ReportSplit::none;
    // The byte order mark has to be the first thing in the body; spreadsheet programs such as
    // Excel use it to recognise UTF-8.
    response.body = std::string(kUtf8Bom);
    // Tests the typed split and not the parsed one. A link without a split gets the old columns,
    // while the "split=none" that report() writes into its query gets the grouped columns below,
    // although splitOf gives none for both.
    if (!bySplit && query.grouping == ReportGrouping::day && split.empty()) {
        // The plain report: a row per day and title, as before.
        response.body += csvLine({"日期", "标题", "数量"});
        for (const ReportRow &r : store.merchantReport(filter.query))
            response.body += csvLine({r.day, r.title, std::to_string(r.count)});
        return response;
    }
    response.body += csvLine(
        {"开始日期", query.split == ReportSplit::terminal ? "终端" : "标题", "次数", "笔数"});
    for (const GroupedReportRow &r : store.groupedReport(query))
        response.body +=
            csvLine({r.period, r.key, std::to_string(r.uses), std::to_string(r.consumptions)});
    return response;
}

} // namespace vserver::management
