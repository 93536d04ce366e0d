// 客户端版本, and what only administrators see: merchants, operators, the audit trail.

#include "server/core/request_values.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace vserver::management {

namespace {

// Returns null for a code outside the table, and audit() then shows the code itself. A new action
// therefore works without an entry here but appears untranslated. The result points to a literal
// and stays valid.
const char *actionLabel(const std::string &action) {
    static const std::pair<const char *, const char *> kLabels[] = {
        {"bind-terminal", "绑定终端"},        {"reset-terminal-password", "重置终端密码"},
        {"rename-terminal", "终端改名"},      {"unbind-terminal", "解除终端绑定"},
        {"issue-vouchers", "发行凭证"},       {"void-voucher", "作废凭证"},
        {"publish-client", "发布客户端版本"}, {"withdraw-client", "撤回客户端版本"},
        {"add-operator", "增加操作员"},       {"login", "登录"},
        {"login-throttled", "登录受限"},      {"reverse-consumption", "冲正消费"},
        {"restore-voucher", "恢复凭证"},
    };
    for (const auto &[code, label] : kLabels)
        if (action == code)
            return label;
    return nullptr;
}

// Every merchant's name by id, read once for a page that names the merchant on each row.
std::unordered_map<std::int64_t, std::string> merchantNames(ManagementStore &store) {
    std::unordered_map<std::int64_t, std::string> names;
    for (Merchant &m : store.merchants())
        names.emplace(m.id, std::move(m.name));
    return names;
}

// A missing id is treated like one that is not found: both give an empty text. Operators without a
// merchant, such as administrators, take this path.
std::string nameOf(const std::unordered_map<std::int64_t, std::string> &names,
                   const std::optional<std::int64_t> &id) {
    const auto it = id ? names.find(*id) : names.end();
    return it == names.end() ? std::string() : it->second;
}

} // namespace

HttpResponse PlatformPages::releases(Page &page) {
    return releaseList(page, 200, {}, {}, {});
}

// The common end of listing, publishing and withdrawing. The form arrives by value with whatever
// was typed, the rows are added to it, and the whole becomes the page's context, so a refused
// entry can be corrected without typing it again.
HttpResponse PlatformPages::releaseList(Page &page, int status, const std::string &error,
                                        const std::string &notice, mstch::map form) {
    mstch::array rows;
    for (const ReleaseRecord &r : store.allReleases())
        rows.push_back(mstch::map{{"deviceType", r.deviceType},
                                  {"version", r.version},
                                  {"url", r.downloadUrl},
                                  {"publishedAt", timeText(r.publishedAt)}});
    form["releases"] = rows;
    // Tests whether the key is present, not whether it has content: a refused form keeps its typed
    // device type, even an empty one, and the default appears on a fresh form.
    if (!form.count("deviceType"))
        form["deviceType"] = std::string("qr_iphone");
    return render(page, "客户端版本", "releases", form, status, error, notice);
}

HttpResponse PlatformPages::releasePublish(Page &page) {
    FormChecks check(page.fields);
    const std::string type = check.text("device_type", "设备类型", 32);
    const std::string version = check.text("version", "版本号", 32);
    const std::string url = check.text("url", "下载地址", 500);
    if (check.ok() && !parseClientVersion(version))
        check.fail("版本号必须是以点分隔的数字，例如 1.2。");
    // The terminal opens only web addresses.
    if (check.ok() && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        check.fail("下载地址必须以 http:// 或 https:// 开头。");
    // One such character anywhere in the address is enough to refuse it.
    if (check.ok() && url.find_first_of(" \"<>") != std::string::npos)
        check.fail("下载地址含有不允许的字符。");
    if (!check.ok())
        return releaseList(page, 400, check.error(), {},
                           {{"deviceType", type}, {"version", version}, {"url", url}});
    // Nothing is written before this point. The list is read after the write, so it already
    // contains the new release.
    publishReleaseAudited(store, page.actor(), type, {version, url});
    return releaseList(page, 200, {}, "已发布 " + type + " " + version + "。", {});
}

// The fields go to the store without form checks, because they merely select a release: text that
// matches none gives false and the 404.
HttpResponse PlatformPages::releaseWithdraw(Page &page) {
    const std::string type = page.fields.text("device_type");
    const std::string version = page.fields.text("version");
    if (!withdrawReleaseAudited(store, page.actor(), type, version))
        return releaseList(page, 404, "没有此版本。", {}, {});
    return releaseList(page, 200, {}, "已撤回 " + type + " " + version + "。", {});
}

HttpResponse PlatformPages::merchants(Page &page) {
    mstch::array rows;
    // The current merchant is optional, and an empty one equals no id, so no row is marked until a
    // merchant has been chosen.
    for (const auto &[id, name] : store.merchants())
        rows.push_back(mstch::map{
            {"id", std::to_string(id)}, {"name", name}, {"current", page.merchantId == id}});
    return render(page, "商户", "merchants", {{"merchants", rows}});
}

// Text that is no id and an id without a merchant get the same 404, and the session keeps its
// previous choice.
HttpResponse PlatformPages::merchantSelect(Page &page) {
    const std::optional<std::int64_t> id = idOf(page.fields.text("merchant"));
    const auto name = id ? store.merchantName(*id) : std::nullopt;
    if (!name)
        return message(&page, 404, "商户", "没有此商户。");
    // The session record carries the choice to later requests. The page was built with the earlier
    // merchant, so its own copy is changed too; otherwise this very response would still show the
    // old one.
    store.setSessionMerchant(page.session.record.idDigest, id);
    page.merchantId = id;
    page.merchantName = *name;
    return render(page, "管理网站平台", "home", {}, 200, {}, "现在管理商户：" + *name);
}

HttpResponse PlatformPages::operators(Page &page) {
    return operatorList(page, 200, {}, {});
}

HttpResponse PlatformPages::operatorList(Page &page, int status, const std::string &error,
                                         mstch::map form) {
    mstch::array rows;
    const auto names = merchantNames(store);
    for (const OperatorRecord &op : store.operators()) {
        rows.push_back(mstch::map{
            {"login", op.login},
            {"merchant", nameOf(names, op.merchantId)},
            {"role",
             std::string(op.role == OperatorRole::administrator ? "管理员" : "商户操作员")}});
    }
    form["operators"] = rows;
    return render(page, "操作员", "operators", form, status, error);
}

HttpResponse PlatformPages::operatorAdd(Page &page) {
    FormChecks check(page.fields);
    const std::string login = check.text("login", "账号", 64);
    // Blank must get past this check, because administrators have no merchant; the comparison
    // below decides whether blank is right.
    const std::string merchant = check.text("merchant", "商户名称", 64, false);
    const bool administrator = page.fields.text("administrator") == "1";
    if (check.ok() && !isOperatorLogin(login))
        check.fail("账号只能由字母、数字和 _ - . @ 组成。");
    // True in exactly the two wrong cases. An administrator with a merchant name gives true ==
    // true, and a shop operator without one gives false == false. An administrator with a blank
    // name gives true == false and passes.
    if (check.ok() && administrator == !merchant.empty())
        check.fail(administrator ? "管理员不属于商户：请留空“商户名称”。"
                                 : "请填写商户名称，或勾选管理员。");
    if (check.ok() && store.findOperator(login))
        check.fail("账号已存在。");
    if (!check.ok())
        return operatorList(page, 400, check.error(), {{"login", login}, {"merchant", merchant}});
    OperatorRecord record;
    record.login = login;
    record.role = administrator ? OperatorRole::administrator : OperatorRole::shop;
    // Comes after all checks, so a refused form does not touch the merchants. An administrator's
    // record keeps an empty merchant id.
    if (!administrator)
        record.merchantId = store.ensureMerchant(merchant);
    // The form has no password field: the password comes back from this call and is shown in the
    // response. An empty result is reported as a taken login, which can happen despite the check
    // above when another request adds the same login in between.
    const auto password = addOperatorAudited(store, page.actor(), record, settings.hashCost);
    if (!password)
        return operatorList(page, 400, "账号已存在。", {{"login", login}, {"merchant", merchant}});
    return render(page, "操作员", "operator_password", {{"login", login}, {"password", *password}},
                  200, {}, "操作员已增加。");
}

// Pages run by entry id: each page's link carries the id of its last row, which returns as
// "before". No value means the first page; a value that is no id gets 400 instead of quietly
// showing the first page.
HttpResponse PlatformPages::audit(Page &page) {
    std::optional<std::int64_t> before;
    const std::string text = page.fields.text("before");
    if (!text.empty()) {
        before = idOf(text);
        if (!before)
            return message(&page, 400, "审计日志", "页码不正确。");
    }
    constexpr std::size_t kRows = 100;
    // Asks for one row beyond the page to learn whether another follows. With 101 entries back,
    // the last is dropped and a link appears; with exactly 100 there is no link.
    auto entries = store.auditEntries(before, kRows + 1);
    const bool more = entries.size() > kRows;
    if (more)
        entries.resize(kRows);
    mstch::array rows;
    const auto names = merchantNames(store);
    for (const AuditEntry &e : entries) {
        const char *label = actionLabel(e.action);
        rows.push_back(mstch::map{{"at", timeText(e.at)},
                                  {"actor", e.actor},
                                  {"merchant", nameOf(names, e.merchantId)},
                                  {"action", std::string(label ? label : e.action.c_str())},
                                  {"detail", e.detail}});
    }
    mstch::map context{{"entries", rows}};
    // Runs after the cut, so back() is the last row shown and the dropped one opens the next page.
    // There is always a last row here, as more than 100 were read.
    if (more)
        context["nextPage"] = std::to_string(entries.back().id);
    return render(page, "审计日志", "audit", context);
}

} // namespace vserver::management
