// 消费记录 and 报表: consumptions by terminal and period, paged, and as CSV.

#include "server/core/local_time.h"
#include "server/core/terminal_number.h"
#include "server/management/csv_text.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"

#include <memory>

namespace vserver::management {

namespace {

constexpr std::size_t kPageRows = 50;
constexpr std::size_t kCsvPieceRows = 500;

struct PeriodChoice {
    const char *value;
    const char *label;
    int days; // 0: by dates
};
constexpr PeriodChoice kPeriods[] = {
    {"1", "当天", 1},     {"7", "一周", 7},       {"31", "一个月", 31},
    {"365", "一年", 365}, {"range", "按日期", 0},
};

std::optional<std::time_t> dayStart(const std::string &day) {
    const auto end = endOfDay(day);
    if (!end)
        return std::nullopt;
    // The local midnight that opens the day: the end of the day before.
    return periodStart(*end - 1, 1);
}

// "AT-ID" of the last row of the page before.
std::optional<ConsumptionKey> parseCursor(const std::string &text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const auto at = idOf(std::string_view(text).substr(0, dash));
    const auto id = idOf(std::string_view(text).substr(dash + 1));
    if (!at || !id)
        return std::nullopt;
    return ConsumptionKey{static_cast<std::time_t>(*at), *id};
}

} // namespace

std::optional<PlatformPages::Filter> PlatformPages::filterOf(Page &page, std::string &error) {
    Filter f;
    f.period = page.fields.text("period");
    if (f.period.empty())
        f.period = "1";
    const PeriodChoice *choice = nullptr;
    for (const PeriodChoice &p : kPeriods)
        if (f.period == p.value)
            choice = &p;
    f.fromText = page.fields.text("from");
    f.toText = page.fields.text("to");
    f.query.merchantId = page.merchantId;
    if (!choice) {
        error = "时间范围不正确。";
        return std::nullopt;
    }
    if (choice->days > 0) {
        f.query.from = periodStart(page.now, choice->days);
        f.query.to = page.now + 1;
        f.periodText = choice->label;
    } else {
        const auto from = dayStart(f.fromText);
        const auto to = endOfDay(f.toText);
        if (!from || !to) {
            error = "日期不正确：请按 YYYY-MM-DD 填写存在的日期，例如 2027-02-28。";
            return std::nullopt;
        }
        if (*from >= *to) {
            error = "开始日期不能晚于结束日期。";
            return std::nullopt;
        }
        f.query.from = *from;
        f.query.to = *to;
        f.periodText = f.fromText + " 至 " + f.toText;
    }
    const std::string terminal = page.fields.text("terminal");
    if (!terminal.empty()) {
        const auto number = normalizeTerminalNumber(terminal);
        const auto found = number ? store.findTerminal(*number) : std::nullopt;
        if (!found || found->merchantId != *page.merchantId) {
            error = "没有此终端。";
            return std::nullopt;
        }
        f.query.deviceId = found->deviceId;
    }
    f.linkQuery = "terminal=" + formEncode(f.query.deviceId) + "&period=" + formEncode(f.period) +
                  "&from=" + formEncode(f.fromText) + "&to=" + formEncode(f.toText);
    return f;
}

mstch::map PlatformPages::filterContext(Page &page, const Filter &f, const char *action) {
    mstch::array terminals;
    for (const TerminalSummary &s : store.terminalSummaries(*page.merchantId, page.now))
        terminals.push_back(mstch::map{{"deviceId", s.terminal.deviceId},
                                       {"name", s.terminal.deviceName},
                                       {"selected", s.terminal.deviceId == f.query.deviceId}});
    mstch::array periods;
    for (const PeriodChoice &p : kPeriods)
        periods.push_back(mstch::map{{"value", std::string(p.value)},
                                     {"label", std::string(p.label)},
                                     {"selected", f.period == p.value}});
    return {{"action", std::string(action)},
            {"terminalChoices", terminals},
            {"periodChoices", periods},
            {"from", f.fromText},
            {"to", f.toText},
            {"periodText", f.periodText},
            {"query", f.linkQuery}};
}

HttpResponse PlatformPages::consumptions(Page &page) {
    std::string error;
    auto filter = filterOf(page, error);
    if (!filter) {
        Filter empty;
        empty.period = "1";
        mstch::map context = filterContext(page, empty, "/consumptions");
        context["totalRows"] = std::string("0");
        context["totalUses"] = std::string("0");
        return render(page, "消费记录", "consumptions", context, 400, error);
    }
    const std::string before = page.fields.text("before");
    if (!before.empty()) {
        filter->query.before = parseCursor(before);
        if (!filter->query.before)
            return message(&page, 400, "消费记录", "页码不正确。");
    }
    filter->query.limit = kPageRows + 1; // one more tells whether a next page exists
    std::vector<ConsumptionRow> rows = store.consumptionPage(filter->query);
    const bool more = rows.size() > kPageRows;
    if (more)
        rows.resize(kPageRows);
    const ConsumptionTotals totals = store.consumptionTotals(filter->query);

    mstch::map context = filterContext(page, *filter, "/consumptions");
    mstch::array list;
    for (const ConsumptionRow &c : rows)
        list.push_back(mstch::map{{"at", timeText(c.at)},
                                  {"deviceId", c.deviceId},
                                  {"deviceName", c.deviceName},
                                  {"voucherNo", c.voucherNo},
                                  {"title", c.title},
                                  {"consumeType", c.consumeType},
                                  {"count", std::to_string(c.count)},
                                  {"usesLeftAfter", std::to_string(c.usesLeftAfter)}});
    context["rows"] = list;
    context["totalRows"] = std::to_string(totals.rows);
    context["totalUses"] = std::to_string(totals.uses);
    if (more)
        context["nextPage"] = std::to_string(rows.back().at) + "-" + std::to_string(rows.back().id);
    context["firstPage"] = filter->query.before.has_value();
    return render(page, "消费记录", "consumptions", context);
}

HttpResponse PlatformPages::consumptionsCsv(Page &page) {
    std::string error;
    const auto filter = filterOf(page, error);
    if (!filter)
        return message(&page, 400, "消费记录", error);
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"consumptions.csv\"");
    // Large periods go out page by page as the browser takes them, never whole in memory.
    struct Cursor {
        ConsumptionQuery query;
        bool started = false;
        bool done = false;
    };
    auto cursor = std::make_shared<Cursor>();
    cursor->query = filter->query;
    cursor->query.limit = kCsvPieceRows;
    ManagementStore &s = store;
    response.pieces = [&s, cursor]() -> std::string {
        std::string piece;
        if (!cursor->started) {
            cursor->started = true;
            piece = std::string(kUtf8Bom) + csvLine({"时间", "终端号", "终端名称", "凭证号", "标题",
                                                     "数量", "单位", "剩余"});
        }
        if (cursor->done)
            return piece;
        const auto rows = s.consumptionPage(cursor->query);
        for (const ConsumptionRow &c : rows)
            piece +=
                csvLine({timeText(c.at), c.deviceId, c.deviceName, c.voucherNo, c.title,
                         std::to_string(c.count), c.consumeType, std::to_string(c.usesLeftAfter)});
        if (rows.size() < cursor->query.limit)
            cursor->done = true;
        else
            cursor->query.before = ConsumptionKey{rows.back().at, rows.back().id};
        return piece;
    };
    return response;
}

HttpResponse PlatformPages::report(Page &page) {
    std::string error;
    const auto filter = filterOf(page, error);
    if (!filter) {
        Filter empty;
        empty.period = "1";
        mstch::map context = filterContext(page, empty, "/report");
        context["totalUses"] = std::string("0");
        return render(page, "报表", "report", context, 400, error);
    }
    mstch::map context = filterContext(page, *filter, "/report");
    mstch::array list;
    std::int64_t total = 0;
    for (const ReportRow &r : store.merchantReport(filter->query)) {
        total += r.count;
        list.push_back(
            mstch::map{{"day", r.day}, {"title", r.title}, {"count", std::to_string(r.count)}});
    }
    context["rows"] = list;
    context["totalUses"] = std::to_string(total);
    return render(page, "报表", "report", context);
}

HttpResponse PlatformPages::reportCsv(Page &page) {
    std::string error;
    const auto filter = filterOf(page, error);
    if (!filter)
        return message(&page, 400, "报表", error);
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"report.csv\"");
    response.body = std::string(kUtf8Bom) + csvLine({"日期", "标题", "数量"});
    for (const ReportRow &r : store.merchantReport(filter->query))
        response.body += csvLine({r.day, r.title, std::to_string(r.count)});
    return response;
}

} // namespace vserver::management
