// 凭证管理: issuing batches, their QR sheets, finding and voiding a voucher.

#include "server/core/local_time.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"
#include "server/management/qr_svg.h"

#include <sstream>

namespace vserver::management {

namespace {

constexpr int kMaxBatch = 1000;

mstch::map voucherContext(const VoucherRecord &v, bool withQr) {
    mstch::map m{{"number", v.number},
                 {"title", v.title},
                 {"remark", v.remark},
                 {"consumeType", v.consumeType},
                 {"usesLeft", std::to_string(v.usesLeft)},
                 {"defaultCount", std::to_string(v.defaultConsumeNumber)},
                 {"voided", v.voidedAt.has_value()}};
    if (v.expiresAt)
        m["expires"] = dayText(*v.expiresAt - 1);
    if (v.voidedAt)
        m["voidedAt"] = timeText(*v.voidedAt);
    if (withQr)
        m["qr"] = qrSvg(v.number);
    return m;
}

std::optional<std::int64_t> batchId(const FormFields &fields) {
    const auto text = fields.get("id");
    return text ? idOf(*text) : std::nullopt;
}

} // namespace

HttpResponse PlatformPages::vouchers(Page &page) {
    mstch::array batches;
    for (const VoucherBatch &b : store.batchesOf(*page.merchantId))
        batches.push_back(mstch::map{{"id", std::to_string(b.id)},
                                     {"title", b.title},
                                     {"count", std::to_string(b.count)},
                                     {"createdAt", timeText(b.createdAt)},
                                     {"createdBy", b.createdBy}});
    return render(page, "凭证管理", "vouchers", {{"batches", batches}});
}

// The issue form; "修改" on the confirmation page comes back here with what was typed. The
// number of vouchers starts empty: a pre-filled one became 150 when 50 was typed after it.
HttpResponse PlatformPages::voucherIssueForm(Page &page) {
    mstch::map form{{"consumeType", std::string("次")},
                    {"defaultCount", std::string("1")},
                    {"maxCount", std::to_string(kMaxBatch)}};
    for (const char *name : {"title", "uses", "remark", "expires", "count"})
        form[name] = page.fields.text(name);
    if (page.fields.has("consume_type"))
        form["consumeType"] = page.fields.text("consume_type");
    if (page.fields.has("default_count"))
        form["defaultCount"] = page.fields.text("default_count");
    return render(page, "发行凭证", "voucher_issue", form);
}

HttpResponse PlatformPages::voucherIssue(Page &page) {
    FormChecks check(page.fields);
    VoucherRecord pattern;
    pattern.merchantId = *page.merchantId;
    pattern.title = check.text("title", "标题", 100);
    pattern.usesLeft = check.number("uses", "可用次数", 1, 1'000'000);
    pattern.remark = check.text("remark", "说明", 500, false);
    pattern.consumeType = check.text("consume_type", "消费单位", 12, false);
    if (pattern.consumeType.empty())
        pattern.consumeType = "次";
    pattern.defaultConsumeNumber = check.number("default_count", "默认消费数量", 1, 1'000'000, 1);
    pattern.expiresAt = check.dateEnd("expires", "有效期至", false);
    const int count = static_cast<int>(check.number("count", "张数", 1, kMaxBatch));
    if (check.ok() && pattern.defaultConsumeNumber > pattern.usesLeft)
        check.fail("“默认消费数量”不能大于“可用次数”。");
    if (check.ok() && pattern.expiresAt && *pattern.expiresAt <= page.now)
        check.fail("“有效期至”已经过去。");
    if (!check.ok()) {
        mstch::map form;
        for (const char *name :
             {"title", "uses", "remark", "consume_type", "default_count", "expires", "count"})
            form[name] = page.fields.text(name);
        form["consumeType"] = page.fields.text("consume_type");
        form["defaultCount"] = page.fields.text("default_count");
        form["maxCount"] = std::to_string(kMaxBatch);
        return render(page, "发行凭证", "voucher_issue", form, 400, check.error());
    }
    std::string back = "/vouchers/issue?";
    for (const char *name :
         {"title", "uses", "remark", "consume_type", "default_count", "expires", "count"})
        back += std::string(name) + "=" + formEncode(page.fields.text(name)) + "&";
    back.pop_back();
    if (auto ask = askFirst(page,
                            "发行 " + std::to_string(count) + " 张 · " +
                                std::to_string(pattern.usesLeft) + pattern.consumeType + " · " +
                                (pattern.expiresAt ? "有效期至 " + dayText(*pattern.expiresAt - 1)
                                                   : std::string("长期有效")) +
                                "？",
                            "发行", back))
        return *ask;
    std::ostringstream noQrFiles; // the platform draws its QR codes in the page
    const IssuedBatch issued =
        issueBatch(store, page.actor(), pattern, count, std::nullopt, noQrFiles);
    return done(page, "/vouchers/batch?id=" + std::to_string(issued.batch.id),
                "已发行 " + std::to_string(count) + " 张凭证。");
}

HttpResponse PlatformPages::batchPage(Page &page, const VoucherBatch &batch,
                                      const std::string &notice) {
    mstch::array vouchers;
    for (const VoucherRecord &v : store.vouchersOfBatch(batch.id))
        vouchers.push_back(voucherContext(v, true));
    return render(page, "批次 #" + std::to_string(batch.id), "batch",
                  {{"id", std::to_string(batch.id)},
                   {"title", batch.title},
                   {"count", std::to_string(batch.count)},
                   {"vouchers", vouchers}},
                  200, {}, notice);
}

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
    for (const VoucherRecord &v : store.vouchersOfBatch(batch->id))
        if (!v.voidedAt)
            vouchers.push_back(voucherContext(v, true));
    return html(200, renderer.render("sheet", {{"id", std::to_string(batch->id)},
                                               {"title", batch->title},
                                               {"vouchers", vouchers}}));
}

HttpResponse PlatformPages::voucherFind(Page &page) {
    const std::string typed = page.fields.text("number");
    const auto voucher = ownVoucher(page, typed);
    if (!voucher)
        return render(page, "凭证管理", "vouchers", {{"number", typed}}, 404,
                      typed.empty() ? "请填写凭证号。" : "没有此凭证号。");
    return voucherPage(page, *voucher, 200, {});
}

HttpResponse PlatformPages::voucherPage(Page &page, const VoucherRecord &voucher, int status,
                                        const std::string &notice) {
    mstch::map context = voucherContext(voucher, false);
    ConsumptionQuery query;
    query.merchantId = page.merchantId;
    query.voucherNo = voucher.number;
    query.from = 0;
    query.to = page.now + 1;
    query.limit = 200;
    mstch::array rows;
    for (const ConsumptionRow &c : store.consumptionPage(query))
        rows.push_back(mstch::map{{"at", timeText(c.at)},
                                  {"deviceId", c.deviceId},
                                  {"deviceName", c.deviceName},
                                  {"count", std::to_string(c.count)},
                                  {"usesLeftAfter", std::to_string(c.usesLeftAfter)}});
    context["consumptions"] = rows;
    return render(page, "凭证 " + voucher.number, "voucher", context, status, {}, notice);
}

HttpResponse PlatformPages::voucherVoid(Page &page) {
    const auto voucher = ownVoucher(page, page.fields.text("number"));
    if (!voucher)
        return render(page, "凭证管理", "vouchers", {}, 404, "没有此凭证号。");
    if (voucher->voidedAt)
        return voucherPage(page, *voucher, 200, "此凭证已经作废。");
    const std::string shown = "/vouchers/find?number=" + formEncode(voucher->number);
    if (auto ask = askFirst(page,
                            "作废凭证 " + voucher->number + "（" + voucher->title +
                                "）？作废后可以查询，不能再消费。",
                            "作废", shown, true))
        return *ask;
    if (!voidVoucherAudited(store, page.actor(), *page.merchantId, voucher->number))
        return render(page, "凭证管理", "vouchers", {}, 404, "没有此凭证号。");
    return done(page, shown, "凭证已作废：可以查询，不能再消费。");
}

} // namespace vserver::management
