// 冲正: taking a consumption back with its reason; the uses return to the voucher.

#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"

namespace vserver::management {

namespace {

constexpr std::size_t kReasonBytes = 200;

// A missing id and one that idOf refuses both come back empty, and the callers answer them like an
// unknown record.
std::optional<std::int64_t> consumptionId(const FormFields &fields) {
    const auto text = fields.get("id");
    return text ? idOf(*text) : std::nullopt;
}

} // namespace

mstch::map consumptionContext(const ConsumptionRow &c) {
    mstch::map row{{"id", std::to_string(c.id)},
                   {"at", timeText(c.at)},
                   {"deviceId", c.deviceId},
                   {"deviceName", c.deviceName},
                   {"consumeType", c.consumeType},
                   {"count", std::to_string(c.count)},
                   {"usesLeftAfter", std::to_string(c.usesLeftAfter)}};
    // The key exists only on a reversed row, so the template can tell the two kinds apart by its
    // presence.
    if (c.reversal)
        row["reversal"] = mstch::map{{"at", timeText(c.reversal->at)},
                                     {"by", c.reversal->by},
                                     {"reason", c.reversal->reason}};
    return row;
}

// Serves both the first showing of the form and a refused submission: the reason is taken from the
// request, so what was typed survives an error.
HttpResponse PlatformPages::reverseFormOf(Page &page, const ConsumptionRow &row, int status,
                                          const std::string &error) {
    mstch::map context = consumptionContext(row);
    context["voucherNo"] = row.voucherNo;
    context["title"] = row.title;
    context["reason"] = page.fields.text("reason");
    return render(page, "冲正消费", "consumption_reverse", context, status, error);
}

HttpResponse PlatformPages::reverseForm(Page &page) {
    const auto id = consumptionId(page.fields);
    const auto row = id ? store.findConsumption(*id) : std::nullopt;
    // Another merchant's consumption gets the same answer as one that does not exist, so the
    // answer does not reveal which ids are in use.
    if (!row || row->merchantId != *page.merchantId)
        return message(&page, 404, "没有此消费记录", "没有此消费记录。");
    // The form would lead nowhere for a consumption already reversed, so its voucher is shown with
    // the refusal instead.
    if (row->reversal) {
        const auto voucher = store.findVoucher(row->voucherNo);
        return voucherPage(page, *voucher, 409, {}, "此消费已经冲正，不能再次冲正。");
    }
    return reverseFormOf(page, *row, 200, {});
}

// The row read here serves the ownership check and the texts. Whether the consumption can still be
// reversed is left to reverseConsumptionAudited, whose outcome also covers another request that
// reversed it first.
HttpResponse PlatformPages::reverse(Page &page) {
    const auto id = consumptionId(page.fields);
    const auto row = id ? store.findConsumption(*id) : std::nullopt;
    if (!row || row->merchantId != *page.merchantId)
        return message(&page, 404, "没有此消费记录", "没有此消费记录。");
    FormChecks check(page.fields);
    const std::string reason = check.text("reason", "冲正原因", kReasonBytes);
    if (!check.ok())
        return reverseFormOf(page, *row, 400, check.error());
    const ReversalOutcome outcome =
        reverseConsumptionAudited(store, page.actor(), *page.merchantId, *id, reason);
    // Read after the reversal, so that the page shows the voucher with its uses returned.
    const auto voucher = store.findVoucher(row->voucherNo);
    switch (outcome) {
    case ReversalOutcome::reversed:
        return voucherPage(page, *voucher, 200,
                           "已冲正：" + std::to_string(row->count) + row->consumeType +
                               "已退回此凭证。");
    case ReversalOutcome::reasonMissing:
        return reverseFormOf(page, *row, 400, "请填写冲正原因。");
    case ReversalOutcome::alreadyReversed:
        return voucherPage(page, *voucher, 409, {}, "此消费已经冲正，不能再次冲正。");
    // Leaves the switch for the same 404 as an unknown id.
    case ReversalOutcome::notFound:
        break;
    }
    return message(&page, 404, "没有此消费记录", "没有此消费记录。");
}

HttpResponse PlatformPages::voucherRestore(Page &page) {
    const auto voucher = ownVoucher(page, page.fields.text("number"));
    if (!voucher)
        return render(page, "凭证管理", "vouchers", {}, 404, "没有此凭证号。");
    if (!voucher->voidedAt)
        return voucherPage(page, *voucher, 409, {}, "此凭证没有作废，不需要恢复。");
    // The voucher was void when read above, so a refusal here means that this changed in between,
    // such as by a second click. It is answered in the same words.
    if (!restoreVoucherAudited(store, page.actor(), *page.merchantId, voucher->number))
        return voucherPage(page, *voucher, 409, {}, "此凭证没有作废，不需要恢复。");
    // Read anew: the copy above still carries its voidedAt.
    return voucherPage(page, *store.findVoucher(voucher->number), 200,
                       "凭证已恢复：可以再次消费。");
}

} // namespace vserver::management
