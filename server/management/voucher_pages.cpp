// 凭证管理: issuing batches and their figures, QR sheets and CSV, finding, voiding and restoring.

#include "server/core/local_time.h"
#include "server/management/csv_text.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"
#include "server/management/qr_svg.h"
#include "server/shop/voucher_state.h"

#include <algorithm>
#include <sstream>

namespace vserver::management {

namespace {

// voucherIssue enforces this bound on the count field and both renderings of the form show it as
// maxCount, so the hint and the check stay in step.
constexpr int kMaxBatch = 1000;
// Both row limits are page sizes; the queries ask for one row more, which is never shown and only
// tells whether a further page exists.
constexpr std::size_t kHistoryRows = 50;
constexpr std::size_t kSearchRows = 50;
// Applies only to text made of digits; a title of one or two characters is still searched.
constexpr std::size_t kMinPrefix = 4;

// The state is worked out for the moment now, so a voucher turns expired on the pages without its
// record changing. Callers pass withQr only where the code is displayed, which spares lists the
// drawing of an SVG per row.
mstch::map voucherContext(const VoucherRecord &v, bool withQr, std::time_t now) {
    const VoucherState state = voucherState(v, now);
    mstch::map m{{"number", v.number},
                 {"title", v.title},
                 {"remark", v.remark},
                 {"consumeType", v.consumeType},
                 {"usesLeft", std::to_string(v.usesLeft)},
                 {"defaultCount", std::to_string(v.defaultConsumeNumber)},
                 {"voided", v.voidedAt.has_value()},
                 {"state", std::string(voucherStateText(state))},
                 {"stateClass", std::string(state == VoucherState::valid ? "valid" : "spent")},
                 // Only a voucher that could still be consumed is worth voiding.
                 {"canVoid", state == VoucherState::valid}};
    // expiresAt is the first moment at which the voucher no longer counts, so one second is taken
    // off to name the last usable day: an expiry at midnight opening 1 July is shown as 30 June. A
    // voucher without expiry leaves the key unset.
    if (v.expiresAt)
        m["expires"] = dayText(*v.expiresAt - 1);
    if (v.voidedAt)
        m["voidedAt"] = timeText(*v.voidedAt);
    if (withQr)
        m["qr"] = qrSvg(v.number);
    return m;
}

// A missing id and one that idOf refuses give the same empty result, so ownBatch has one case to
// handle.
std::optional<std::int64_t> batchId(const FormFields &fields) {
    const auto text = fields.get("id");
    return text ? idOf(*text) : std::nullopt;
}

// Unlike voucherContext, a batch without expiry gets the text 长期 here, so the key is present in
// either case.
mstch::map batchContext(const BatchSummary &s) {
    mstch::map m{{"id", std::to_string(s.batch.id)},
                 {"title", s.batch.title},
                 {"count", std::to_string(s.batch.count)},
                 {"createdAt", timeText(s.batch.createdAt)},
                 {"createdBy", s.batch.createdBy},
                 {"uses", std::to_string(s.uses)},
                 {"expires", s.expiresAt ? dayText(*s.expiresAt - 1) : std::string("长期")},
                 {"issued", std::to_string(s.issued)},
                 {"usesRedeemed", std::to_string(s.usesRedeemed)},
                 {"usesLeft", std::to_string(s.usesLeft)},
                 {"voided", std::to_string(s.voided)}};
    return m;
}

// "AT-ID" of the last row of the page before.
std::optional<ConsumptionKey> historyCursor(const std::string &text) {
    // The first dash separates the parts: "1700000000-42" becomes time 1700000000 and id 42. Text
    // without a dash, or with a half that idOf refuses, gives no cursor, and voucherPage then
    // shows the newest page instead of an error.
    const auto dash = text.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const auto at = idOf(std::string_view(text).substr(0, dash));
    const auto id = idOf(std::string_view(text).substr(dash + 1));
    if (!at || !id)
        return std::nullopt;
    return ConsumptionKey{static_cast<std::time_t>(*at), *id};
}

// Empty text is not a number here; without that test find_first_not_of would find nothing wrong
// with it and it would pass as digits.
bool allDigits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// The list is limited to the merchant of the page, which must be set before this handler runs,
// since merchantId is dereferenced unchecked.
HttpResponse PlatformPages::vouchers(Page &page) {
    mstch::array batches;
    for (const BatchSummary &b : store.batchSummaries(*page.merchantId, page.now))
        batches.push_back(batchContext(b));
    return render(page, "凭证管理", "vouchers", {{"batches", batches}});
}

// The keys are the ones voucherIssue fills again after a refused entry, so a default added here
// needs its counterpart there.
HttpResponse PlatformPages::voucherIssueForm(Page &page) {
    return render(page, "发行凭证", "voucher_issue",
                  {{"consumeType", std::string("次")},
                   {"defaultCount", std::string("1")},
                   {"count", std::string("1")},
                   {"maxCount", std::to_string(kMaxBatch)}});
}

// Reads the fields through one FormChecks, then either shows the form again with status 400 or
// issues the batch and goes straight to its page. Nothing is written to the store before the last
// check has passed.
HttpResponse PlatformPages::voucherIssue(Page &page) {
    FormChecks check(page.fields);
    VoucherRecord pattern;
    pattern.merchantId = *page.merchantId;
    pattern.title = check.text("title", "标题", 100);
    pattern.usesLeft = check.number("uses", "可用次数", 1, 1'000'000);
    pattern.remark = check.text("remark", "说明", 500, false);
    pattern.consumeType = check.text("consume_type", "消费单位", 12, false);
    // The unit is optional, but vouchers are stored with one; an empty field gets the same default
    // that the blank form offers.
    if (pattern.consumeType.empty())
        pattern.consumeType = "次";
    pattern.defaultConsumeNumber = check.number("default_count", "默认消费数量", 1, 1'000'000, 1);
    pattern.expiresAt = check.dateEnd("expires", "有效期至", false);
    const int count = static_cast<int>(check.number("count", "张数", 1, kMaxBatch));
    // Comparisons between fields wait until the single fields have passed, because a refused field
    // has no meaningful value to compare. With 5 uses and a default of 10, one consumption at the
    // default could never succeed, so the entry is refused.
    if (check.ok() && pattern.defaultConsumeNumber > pattern.usesLeft)
        check.fail("“默认消费数量”不能大于“可用次数”。");
    // An expiry equal to now already counts as past. The check is skipped if the comparison above
    // has failed, so only one of the two complaints is shown.
    if (check.ok() && pattern.expiresAt && *pattern.expiresAt <= page.now)
        check.fail("“有效期至”已经过去。");
    if (!check.ok()) {
        mstch::map form;
        // The form gets back the text as typed, not the parsed values, so a refused entry can be
        // corrected in place.
        for (const char *name :
             {"title", "uses", "remark", "consume_type", "default_count", "expires", "count"})
            form[name] = page.fields.text(name);
        // The blank form passes these two under camel-case keys while the fields themselves use
        // underscores; both spellings are filled so that the typed values replace the defaults.
        form["consumeType"] = page.fields.text("consume_type");
        form["defaultCount"] = page.fields.text("default_count");
        form["maxCount"] = std::to_string(kMaxBatch);
        return render(page, "发行凭证", "voucher_issue", form, 400, check.error());
    }
    std::ostringstream noQrFiles; // the platform draws its QR codes in the page
    // No directory is given, so the issuer has no place to write QR files; the codes are drawn by
    // voucherContext when the batch page is built.
    const IssuedBatch issued =
        issueBatch(store, page.actor(), pattern, count, std::nullopt, noQrFiles);
    return batchPage(page, issued.batch, "已发行 " + std::to_string(count) + " 张凭证。");
}

// Shared by voucherIssue, which adds a notice, and voucherBatch, which passes none. It does not
// check who owns the batch: the caller must have just issued it or obtained it through ownBatch.
HttpResponse PlatformPages::batchPage(Page &page, const VoucherBatch &batch,
                                      const std::string &notice) {
    mstch::array vouchers;
    for (const VoucherRecord &v : store.vouchersOfBatch(batch.id))
        vouchers.push_back(voucherContext(v, true, page.now));
    // Without a summary the context starts empty; the assignments below still supply id, title and
    // count from the batch itself, and only the figures are absent.
    const auto summary = store.batchSummary(batch.id, page.now);
    mstch::map context = summary ? batchContext(*summary) : mstch::map{};
    context["id"] = std::to_string(batch.id);
    context["title"] = batch.title;
    context["count"] = std::to_string(batch.count);
    context["vouchers"] = vouchers;
    return render(page, "批次 #" + std::to_string(batch.id), "batch", context, 200, {}, notice);
}

// The gate for the batch page, the sheet and the CSV. A batch of another merchant gives the same
// empty result as an unknown id, so the 404 does not reveal that it exists.
std::optional<VoucherBatch> PlatformPages::ownBatch(const Page &page) {
    const auto id = batchId(page.fields);
    if (!id)
        return std::nullopt;
    auto batch = store.findBatch(*id);
    if (!batch || batch->merchantId != *page.merchantId)
        return std::nullopt;
    return batch;
}

HttpResponse PlatformPages::voucherBatch(Page &page) {
    const auto batch = ownBatch(page);
    if (!batch)
        return message(&page, 404, "没有此批次", "没有此批次。");
    return batchPage(page, *batch, {});
}

HttpResponse PlatformPages::voucherSheet(Page &page) {
    const auto batch = ownBatch(page);
    if (!batch)
        return message(&page, 404, "没有此批次", "没有此批次。");
    mstch::array vouchers;
    // Only voiding removes a voucher from the sheet; used-up and expired ones are still printed.
    for (const VoucherRecord &v : store.vouchersOfBatch(batch->id))
        if (!v.voidedAt)
            vouchers.push_back(voucherContext(v, true, page.now));
    return html(200, renderer.render("sheet", {{"id", std::to_string(batch->id)},
                                               {"title", batch->title},
                                               {"vouchers", vouchers}}));
}

// Unlike the sheet, the export keeps voided vouchers and tells them apart by the state in the last
// column.
HttpResponse PlatformPages::batchCsv(Page &page) {
    const auto batch = ownBatch(page);
    if (!batch)
        return message(&page, 404, "没有此批次", "没有此批次。");
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"batch-" +
                                                             std::to_string(batch->id) + ".csv\"");
    // The byte order mark lets spreadsheet programs recognise the Chinese text as UTF-8. The order
    // of the headings must match the order of the values in the loop below.
    response.body =
        std::string(kUtf8Bom) + csvLine({"凭证号", "标题", "剩余", "单位", "有效期至", "状态"});
    for (const VoucherRecord &v : store.vouchersOfBatch(batch->id))
        response.body += csvLine({v.number, v.title, std::to_string(v.usesLeft), v.consumeType,
                                  v.expiresAt ? dayText(*v.expiresAt - 1) : std::string("长期"),
                                  voucherStateText(voucherState(v, page.now))});
    return response;
}

// An exact number wins over a search: it opens the voucher directly, and only text that matches no
// voucher of this merchant goes on to voucherSearch.
HttpResponse PlatformPages::voucherFind(Page &page) {
    const std::string typed = trimmed(page.fields.text("number"));
    if (typed.empty())
        return render(page, "凭证管理", "vouchers", {{"number", typed}}, 404,
                      "请填写凭证号或标题。");
    if (const auto voucher = ownVoucher(page, typed))
        return voucherPage(page, *voucher, 200, {});
    return voucherSearch(page, typed);
}

// Vouchers by a number's first digits or by words of the title, a page at a time.
HttpResponse PlatformPages::voucherSearch(Page &page, const std::string &typed) {
    // A number may be typed in groups of digits; a title is looked for as typed.
    std::string compact = typed;
    // "1234 5678" becomes "12345678" and is looked up as a number, while "Tea 2024" still holds
    // letters once compacted, so its original text with the space is used.
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    const std::string text = allDigits(compact) ? compact : typed;
    // Three digits are refused and four are searched. A short number that exists in full never
    // gets here, since voucherFind has already tried the exact match.
    if (allDigits(text) && text.size() < kMinPrefix)
        return render(page, "凭证管理", "vouchers", {{"number", typed}}, 404,
                      "没有此凭证号。按号码查找请至少输入前 4 位数字。");
    // A page value that idOf refuses falls back to the first page. Page 3 skips (3 - 1) * 50 = 100
    // rows.
    const auto pageNumber = idOf(page.fields.text("page")).value_or(1);
    const std::size_t offset = static_cast<std::size_t>(pageNumber - 1) * kSearchRows;
    // Asks for 51 rows: a 51st proves that there is a next page and is cut off before display.
    auto found = store.searchVouchers(*page.merchantId, text, offset, kSearchRows + 1);
    const bool more = found.size() > kSearchRows;
    if (more)
        found.resize(kSearchRows);
    mstch::array rows;
    for (const VoucherRecord &v : found)
        rows.push_back(voucherContext(v, false, page.now));
    mstch::map context{{"number", typed},
                       {"results", rows},
                       {"searched", true},
                       {"query", formEncode(typed)},
                       {"pageNumber", std::to_string(pageNumber)}};
    if (more)
        context["nextPage"] = std::to_string(pageNumber + 1);
    if (pageNumber > 1)
        context["previousPage"] = std::to_string(pageNumber - 1);
    // An empty result answers 404 on whichever page it occurs, but the message appears only on the
    // first; past the end of a search, "not found" would be wrong.
    return render(page, "凭证查询", "voucher_search", context, found.empty() ? 404 : 200,
                  found.empty() && pageNumber == 1
                      ? (allDigits(text) ? "没有此凭证号。" : "没有找到凭证。")
                      : std::string());
}

// Status, notice and error come from the caller, so voucherVoid can show its outcome on the same
// page that voucherFind opens.
HttpResponse PlatformPages::voucherPage(Page &page, const VoucherRecord &voucher, int status,
                                        const std::string &notice, const std::string &error) {
    mstch::map context = voucherContext(voucher, false, page.now);
    if (voucher.batchId)
        if (const auto batch = store.findBatch(*voucher.batchId)) {
            context["batchId"] = std::to_string(batch->id);
            context["batchTitle"] = batch->title;
            context["issuedAt"] = timeText(batch->createdAt);
        }
    ConsumptionQuery query;
    query.merchantId = page.merchantId;
    query.voucherNo = voucher.number;
    query.from = 0;
    // One second past now takes in a consumption recorded within the current second, even where
    // the upper bound is exclusive.
    query.to = page.now + 1;
    query.limit = kHistoryRows + 1;
    if (const auto before = page.fields.get("before"))
        query.before = historyCursor(*before);
    auto history = store.consumptionPage(query);
    const bool more = history.size() > kHistoryRows;
    if (more)
        history.resize(kHistoryRows);
    mstch::array rows;
    for (const ConsumptionRow &c : history)
        rows.push_back(consumptionContext(c));
    context["consumptions"] = rows;
    // Built after the extra row is cut, so it names the last row shown; taken earlier it would
    // name the 51st, which the next page would then skip. historyCursor reads it back from the
    // before field, and the id tells apart rows of the same second.
    if (more)
        context["nextPage"] =
            std::to_string(history.back().at) + "-" + std::to_string(history.back().id);
    context["laterPages"] = query.before.has_value();
    return render(page, "凭证 " + voucher.number, "voucher", context, status, error, notice);
}

// Answers 404 for a number this merchant does not have, 200 for a voucher already voided, and 409
// for one that is used up or expired.
HttpResponse PlatformPages::voucherVoid(Page &page) {
    const auto voucher = ownVoucher(page, page.fields.text("number"));
    if (!voucher)
        return render(page, "凭证管理", "vouchers", {}, 404, "没有此凭证号。");
    // Tested before the state check, so that sending the form twice gives a plain notice instead
    // of the 409 below.
    if (voucher->voidedAt)
        return voucherPage(page, *voucher, 200, "此凭证已经作废。");
    // A used-up or expired voucher can be consumed no more: there is nothing to void.
    if (voucherState(*voucher, page.now) != VoucherState::valid)
        return voucherPage(page, *voucher, 409, {},
                           std::string("此凭证") +
                               voucherStateText(voucherState(*voucher, page.now)) +
                               "，不需要作废。");
    if (!voidVoucherAudited(store, page.actor(), *page.merchantId, voucher->number))
        return render(page, "凭证管理", "vouchers", {}, 404, "没有此凭证号。");
    // The voucher is read again because the copy above dates from before the voiding and would
    // still be shown as valid.
    return voucherPage(page, *store.findVoucher(voucher->number), 200,
                       "凭证已作废：可以查询，不能再消费。");
}

} // namespace vserver::management
