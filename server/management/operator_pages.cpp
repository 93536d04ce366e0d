// 操作员: the accounts of the platform. Administrators manage every account; a shop's own
// operators manage the accounts of their shop: add, reset a password (shown once), disable and
// enable, sign out everywhere. A read-only account (查看) sees the pages and changes nothing.

#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"

#include <unordered_map>

namespace vserver::management {

namespace {

std::string roleText(const OperatorRecord &op) {
    std::string text = op.role == OperatorRole::administrator ? "管理员" : "商户操作员";
    return op.readOnly ? text + "（只读）" : text;
}

} // namespace

// Every handler that changes an account goes through here. A malformed login, an unknown one and
// one of another shop all give nothing, so the handlers answer 404 alike and do not reveal that
// another shop's account exists.
std::optional<OperatorRecord> PlatformPages::manageableOperator(const Page &page) {
    const std::string login = page.fields.text("login");
    if (!isOperatorLogin(login))
        return std::nullopt;
    auto op = store.findOperator(login);
    if (!op)
        return std::nullopt;
    if (page.administrator())
        return op;
    // A shop's operator manages its own shop's accounts, never an administrator's.
    if (op->role != OperatorRole::shop || op->merchantId != page.session.op.merchantId)
        return std::nullopt;
    return op;
}

HttpResponse PlatformPages::operators(Page &page) {
    return operatorList(page, 200, {}, {});
}

// Serves both the plain page and the failed forms: `form` carries the typed values back into the
// page, and `status` and `error` say what went wrong.
HttpResponse PlatformPages::operatorList(Page &page, int status, const std::string &error,
                                         mstch::map form) {
    std::unordered_map<std::int64_t, std::string> names;
    for (Merchant &m : store.merchants())
        names.emplace(m.id, std::move(m.name));
    mstch::array rows;
    for (const OperatorRecord &op : store.operators()) {
        // The same rule as in manageableOperator; the two must change together, or the list would
        // offer accounts whose buttons answer 404.
        if (!page.administrator() &&
            (op.role != OperatorRole::shop || op.merchantId != page.session.op.merchantId))
            continue;
        // Accounts without a merchant, and those whose merchant is not found, share the end
        // iterator and show an empty name.
        const auto merchant = op.merchantId ? names.find(*op.merchantId) : names.end();
        rows.push_back(mstch::map{
            {"login", op.login},
            {"merchant", merchant == names.end() ? std::string() : merchant->second},
            {"role", roleText(op)},
            {"disabled", op.disabled},
            {"self", op.id == page.session.op.id},
        });
    }
    form["operators"] = rows;
    form["canChange"] = !page.readOnly();
    return render(page, "操作员", "operators", form, status, error);
}

// The checks run from cheap to costly, each guarded by ok(), so the store is asked about the login
// only once the form itself is sound.
HttpResponse PlatformPages::operatorAdd(Page &page) {
    FormChecks check(page.fields);
    const std::string login = check.text("login", "账号", 64);
    const std::string merchant = check.text("merchant", "商户名称", 64, false);
    const bool administrator = page.fields.text("administrator") == "1";
    const bool readOnly = page.fields.text("access") == "read";
    if (check.ok() && !isOperatorLogin(login))
        check.fail("账号只能由字母、数字和 _ - . @ 组成。");
    // Exactly one of the two must be given. Ticked with a merchant compares true with true, and
    // unticked without one compares false with false; both fail.
    if (check.ok() && page.administrator() && administrator == !merchant.empty())
        check.fail(administrator ? "管理员不属于商户：请留空“商户名称”。"
                                 : "请填写商户名称，或勾选管理员。");
    // A shop adds accounts to itself only.
    if (check.ok() && !page.administrator() &&
        (administrator || (!merchant.empty() && merchant != page.merchantName)))
        check.fail("只能为本商户增加操作员。");
    if (check.ok() && store.findOperator(login))
        check.fail("账号已存在。");
    mstch::map typed{{"login", login}, {"merchant", merchant}};
    if (!check.ok())
        return operatorList(page, 400, check.error(), typed);
    OperatorRecord record;
    record.login = login;
    record.readOnly = readOnly;
    // The merchant comes from the session, not from the form, so a shop's operator cannot place an
    // account elsewhere.
    if (!page.administrator()) {
        record.merchantId = page.session.op.merchantId;
    } else {
        record.role = administrator ? OperatorRole::administrator : OperatorRole::shop;
        // Reached only after all checks have passed, so a rejected form never touches the
        // merchants.
        if (!administrator)
            record.merchantId = store.ensureMerchant(merchant);
    }
    const auto password = addOperatorAudited(store, page.actor(), record, settings.hashCost);
    // The login was free at the check above, but another request may have taken it since; the add
    // itself has the last word.
    if (!password)
        return operatorList(page, 400, "账号已存在。", typed);
    // The password travels as the secret of the finished form, not in the address, where it would
    // stay in the browser's history and in logs. The login is encoded because it may contain "@".
    return done(page, "/operators/password?login=" + formEncode(login), "操作员已增加。",
                *password);
}

HttpResponse PlatformPages::operatorPassword(Page &page) {
    const auto op = manageableOperator(page);
    if (!op)
        return operatorList(page, 404, "没有此操作员。", {});
    // Copied before the store forgets it, so this response can still show it. Loading the page
    // again finds no secret and renders an empty password.
    const std::string password = page.done.secret;
    if (!password.empty())
        store.forgetFormSecret(page.session.record.idDigest, page.nonce);
    return render(page, "操作员密码", "operator_password",
                  {{"login", op->login}, {"password", password}});
}

HttpResponse PlatformPages::operatorReset(Page &page) {
    const auto op = manageableOperator(page);
    if (!op)
        return operatorList(page, 404, "没有此操作员。", {});
    // While the operator has yet to confirm, askFirst returns the question page and nothing is
    // changed; an empty result lets the reset go on.
    if (auto ask = askFirst(
            page, "重置操作员 " + op->login + " 的密码？旧密码将不能再登录，此账号的登录全部退出。",
            "重置密码", "/operators"))
        return *ask;
    const std::string password =
        resetOperatorPasswordAudited(store, page.actor(), *op, settings.hashCost);
    // Ends on the same password page as adding an account, so the new password is shown by the
    // same one-time path.
    return done(page, "/operators/password?login=" + formEncode(op->login),
                "新密码已生效，旧密码不能再登录。", password);
}

HttpResponse PlatformPages::operatorDisable(Page &page) {
    const auto op = manageableOperator(page);
    if (!op)
        return operatorList(page, 404, "没有此操作员。", {});
    // Without this an operator could lock themselves out, and a sole administrator would leave
    // nobody to enable the account again.
    if (op->id == page.session.op.id)
        return operatorList(page, 400, "不能停用自己的账号。", {});
    setOperatorDisabledAudited(store, page.actor(), *op, true);
    return done(page, "/operators", "操作员 " + op->login + " 已停用，并已全部退出。");
}

// Needs no check for one's own account, since a disabled operator has no session to call this
// from.
HttpResponse PlatformPages::operatorEnable(Page &page) {
    const auto op = manageableOperator(page);
    if (!op)
        return operatorList(page, 404, "没有此操作员。", {});
    setOperatorDisabledAudited(store, page.actor(), *op, false);
    return done(page, "/operators", "操作员 " + op->login + " 已启用。");
}

HttpResponse PlatformPages::operatorSignOut(Page &page) {
    const auto op = manageableOperator(page);
    if (!op)
        return operatorList(page, 404, "没有此操作员。", {});
    // Removes the sessions straight through the store, so the audit entry is added here by hand;
    // the disable and reset handlers leave that to their audited helpers.
    store.removeSessionsOf(op->id);
    store.addAudit(
        {0, page.now, page.session.op.login, op->merchantId, "end-operator-sessions", op->login});
    // Signing oneself out everywhere ends this session too.
    return done(page, op->id == page.session.op.id ? "/login" : "/operators",
                "操作员 " + op->login + " 的登录已全部退出。");
}

} // namespace vserver::management
