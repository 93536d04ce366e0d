// 消费记录: consumptions by terminal and period, paged, and as CSV; the filter the report shares.

#include "server/core/local_time.h"
#include "server/core/terminal_number.h"
#include "server/management/csv_text.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"
#include "server/store/report_periods.h"

#include <memory>

namespace vserver::management {

namespace {

constexpr std::size_t kPageRows = 50;
constexpr std::size_t kCsvPieceRows = 500;

// An entry with days above 0 needs nothing more. One with 0 needs its own branch in filterOf(),
// because a value not named there is treated as typed dates. The table's order is the order of the
// choices in the form.
struct PeriodChoice {
    const char *value;
    const char *label;
    int days; // 0: by dates
};
// days 0: a calendar month or typed dates.
constexpr PeriodChoice kPeriods[] = {
    {"1", "当天", 1},         {"7", "近 7 天", 7},    {"31", "近 31 天", 31}, {"month", "本月", 0},
    {"lastmonth", "上月", 0}, {"365", "近一年", 365}, {"range", "按日期", 0},
};

// Going one second back from the day's end lands inside the day, and periodStart() then finds its
// midnight. Subtracting 24 hours instead would miss on days when the clocks change. Empty when the
// text is not a date endOfDay() accepts.
std::optional<std::time_t> dayStart(const std::string &day) {
    const auto end = endOfDay(day);
    if (!end)
        return std::nullopt;
    // The local midnight that opens the day: the end of the day before.
    return periodStart(*end - 1, 1);
}

// "AT-ID" of the last row of the page before.
std::optional<ConsumptionKey> parseCursor(const std::string &text) {
    // Splits at the first dash: "1700000000-42" gives time 1700000000 and id 42, while "42" alone
    // is refused. The id is needed beside the time because several consumptions can fall in the
    // same second.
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

// Turns the request's fields into a store query, the form's texts and the query string for links.
// Failure is reported in the filter's error, and callers must test it before using the query. The
// other fields are still filled as far as known, so the form can be shown again. A merchant must
// be chosen before a terminal is looked up, as its id is dereferenced.
PlatformPages::Filter PlatformPages::filterOf(Page &page) {
    Filter f;
    std::string &error = f.error;
    f.period = page.fields.text("period");
    if (f.period.empty())
        f.period = "1";
    const PeriodChoice *choice = nullptr;
    for (const PeriodChoice &p : kPeriods)
        if (f.period == p.value)
            choice = &p;
    // What was typed stays in the form, also when it is refused.
    f.fromText = page.fields.text("from");
    f.toText = page.fields.text("to");
    f.query.merchantId = page.merchantId;
    // The upper end is exclusive, so adding 1 includes consumptions of the current second. The
    // choices that count days and the current month keep this end; last month and typed dates
    // replace it.
    f.query.to = page.now + 1;
    f.query.from = periodStart(page.now, 1);
    const std::string terminal = page.fields.text("terminal");
    f.query.deviceId = terminal;
    // Set before the checks so that the early returns carry a usable query string too; there it
    // holds the terminal as typed.
    f.linkQuery = "terminal=" + formEncode(terminal) + "&period=" + formEncode(f.period) +
                  "&from=" + formEncode(f.fromText) + "&to=" + formEncode(f.toText);
    if (!choice) {
        error = "时间范围不正确。";
        return f;
    }
    f.periodText = choice->label;
    if (choice->days > 0) {
        f.query.from = periodStart(page.now, choice->days);
    } else if (f.period == "month") {
        f.query.from = periodStartOf(page.now, ReportGrouping::month);
    } else if (f.period == "lastmonth") {
        // The end is set first because the start is derived from it. In March 2027 it is midnight
        // on 1 March; one second earlier is still February, whose start is 1 February.
        f.query.to = periodStartOf(page.now, ReportGrouping::month);
        f.query.from = periodStartOf(f.query.to - 1, ReportGrouping::month);
        f.periodText = "上月（" + dayText(f.query.from).substr(0, 7) + "）";
    } else {
        const auto from = dayStart(f.fromText);
        const auto to = endOfDay(f.toText);
        if (!from || !to) {
            error = "日期不正确：请按 YYYY-MM-DD 填写存在的日期，例如 2027-02-28。";
            return f;
        }
        // The end is the close of the typed day, so the same date twice passes and covers that one
        // day. From 2027-03-01 to 2027-02-28 both fall on the same midnight, which is why equality
        // is refused too.
        if (*from >= *to) {
            error = "开始日期不能晚于结束日期。";
            return f;
        }
        f.query.from = *from;
        f.query.to = *to;
        f.periodText = f.fromText + " 至 " + f.toText;
    }
    if (!terminal.empty()) {
        // The merchant's bound terminals, and those it had: a terminal bound to another shop
        // since stays in the history of the first.
        const auto number = normalizeTerminalNumber(terminal);
        const auto found = number ? store.findTerminal(*number) : std::nullopt;
        if (!found || (found->merchantId != *page.merchantId &&
                       !store.terminalInHistory(*page.merchantId, found->deviceId))) {
            // Cleared so that filterContext() does not list the refused number as a former
            // terminal. An unreadable number, an unknown one and one that was never this
            // merchant's all give the same message.
            f.query.deviceId.clear();
            error = "没有此终端。";
            return f;
        }
        f.query.deviceId = found->deviceId;
    }
    // Built again because the device id is now the store's own form of the number, which may
    // differ from what was typed.
    f.linkQuery = "terminal=" + formEncode(f.query.deviceId) + "&period=" + formEncode(f.period) +
                  "&from=" + formEncode(f.fromText) + "&to=" + formEncode(f.toText);
    return f;
}

// Needs a chosen merchant. It also serves filters that were refused, so it relies on nothing but
// the form's texts and the device id.
mstch::map PlatformPages::filterContext(Page &page, const Filter &f, const char *action) {
    mstch::array terminals;
    // True from the start when no terminal was chosen, so the extra entry below is added just for
    // a number missing from the list.
    bool chosenListed = f.query.deviceId.empty();
    for (const TerminalSummary &s : store.terminalSummaries(*page.merchantId, page.now)) {
        chosenListed = chosenListed || s.terminal.deviceId == f.query.deviceId;
        terminals.push_back(mstch::map{{"deviceId", s.terminal.deviceId},
                                       {"name", s.terminal.deviceName},
                                       {"selected", s.terminal.deviceId == f.query.deviceId}});
    }
    // A former terminal of the merchant, now bound elsewhere: its number only.
    if (!chosenListed)
        terminals.push_back(mstch::map{{"deviceId", f.query.deviceId},
                                       {"name", std::string("（已解除绑定）")},
                                       {"selected", true}});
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
    auto filter = filterOf(page);
    const std::string error = filter.error;
    // No query is run for a refused filter; the form returns with its error and zero totals.
    if (!error.empty()) {
        mstch::map context = filterContext(page, filter, "/consumptions");
        context["totalRows"] = std::string("0");
        context["totalUses"] = std::string("0");
        return render(page, "消费记录", "consumptions", context, 400, error);
    }
    const std::string before = page.fields.text("before");
    if (!before.empty()) {
        filter.query.before = parseCursor(before);
        if (!filter.query.before)
            return message(&page, 400, "消费记录", "页码不正确。");
    }
    filter.query.limit = kPageRows + 1; // one more tells whether a next page exists
    std::vector<ConsumptionRow> rows = store.consumptionPage(filter.query);
    const bool more = rows.size() > kPageRows;
    if (more)
        rows.resize(kPageRows);
    const ConsumptionTotals totals = store.consumptionTotals(filter.query);

    mstch::map context = filterContext(page, filter, "/consumptions");
    mstch::array list;
    for (const ConsumptionRow &c : rows) {
        mstch::map row = consumptionContext(c);
        row["voucherNo"] = c.voucherNo;
        row["title"] = c.title;
        list.push_back(std::move(row));
    }
    context["rows"] = list;
    context["totalRows"] = std::to_string(totals.rows);
    context["totalUses"] = std::to_string(totals.uses);
    if (totals.reversed > 0)
        context["totalReversed"] = std::to_string(totals.reversed);
    // Written in the form parseCursor() reads. It names the last row shown, not the extra one that
    // was cut off, so that row opens the next page.
    if (more)
        context["nextPage"] = std::to_string(rows.back().at) + "-" + std::to_string(rows.back().id);
    // True on pages reached with a cursor, not on the first page itself.
    context["firstPage"] = filter.query.before.has_value();
    return render(page, "消费记录", "consumptions", context);
}

// A refused filter is answered with an ordinary message page, before the download headers are set.
HttpResponse PlatformPages::consumptionsCsv(Page &page) {
    const auto filter = filterOf(page);
    if (!filter.error.empty())
        return message(&page, 400, "消费记录", filter.error);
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
    // The position is shared, not held in the callback itself: the callback outlives this call and
    // may be copied, and copies must advance the same position. For the same reason it refers to
    // the store and not to the page or the filter.
    auto cursor = std::make_shared<Cursor>();
    cursor->query = filter.query;
    cursor->query.limit = kCsvPieceRows;
    ManagementStore &s = store;
    response.pieces = [&s, cursor]() -> std::string {
        std::string piece;
        // The header goes out with the first piece, so a period without consumptions still gives a
        // file with its column names.
        if (!cursor->started) {
            cursor->started = true;
            piece = std::string(kUtf8Bom) + csvLine({"时间", "终端号", "终端名称", "凭证号", "标题",
                                                     "数量", "单位", "剩余", "冲正"});
        }
        if (cursor->done)
            return piece;
        const auto rows = s.consumptionPage(cursor->query);
        for (const ConsumptionRow &c : rows)
            piece +=
                csvLine({timeText(c.at), c.deviceId, c.deviceName, c.voucherNo, c.title,
                         std::to_string(c.count), c.consumeType, std::to_string(c.usesLeftAfter),
                         c.reversal ? timeText(c.reversal->at) + " " + c.reversal->by + "：" +
                                          c.reversal->reason
                                    : std::string()});
        // A short piece is the last one. For 1200 rows the pieces hold 500, 500 and 200. For
        // exactly 1000 a third query finds nothing and returns an empty piece. A full piece moves
        // the cursor to its last row, where the next query continues.
        if (rows.size() < cursor->query.limit)
            cursor->done = true;
        else
            cursor->query.before = ConsumptionKey{rows.back().at, rows.back().id};
        return piece;
    };
    return response;
}

} // namespace vserver::management
