#pragma once

// The platform's pages, one member function each, grouped by area in their own files.

#include "server/management/form_fields.h"
#include "server/management/platform_handler.h"
#include "server/shop/shop_actions.h"

#include <mstch/mstch.hpp>

#include <optional>
#include <string>

namespace vserver::management {

// What a signed-in page knows about its request.
struct Page {
    const HttpRequest &request;
    const ActiveSession &session;
    // The merchant the page works on: the operator's own, or the one an administrator chose.
    std::optional<std::int64_t> merchantId;
    std::string merchantName;
    FormFields fields; // the form of a POST, the query of a GET
    std::time_t now = 0;

    bool administrator() const { return session.op.role == OperatorRole::administrator; }
    Actor actor() const { return {session.op.login, now}; }
    const std::string &csrf() const { return session.record.csrfToken; }
};

class PlatformPages final {
public:
    PlatformPages(ManagementStore &store, PlatformSettings settings);

    HttpResponse handle(const HttpRequest &request);

    // Login and the pages around it.
    HttpResponse loginForm(const HttpRequest &request, const std::string &error, int status);
    HttpResponse login(const HttpRequest &request);
    HttpResponse logout(Page &page);
    HttpResponse home(Page &page);

    // 终端设置管理
    HttpResponse terminals(Page &page);
    HttpResponse terminalAddForm(Page &page);
    HttpResponse terminalAdd(Page &page);
    HttpResponse terminalReset(Page &page);
    HttpResponse terminalRename(Page &page);
    HttpResponse terminalUnbind(Page &page);
    HttpResponse terminalList(Page &page, int status, const std::string &error,
                              const std::string &notice);

    // 凭证管理
    HttpResponse vouchers(Page &page);
    HttpResponse voucherIssueForm(Page &page);
    HttpResponse voucherIssue(Page &page);
    HttpResponse voucherBatch(Page &page);
    HttpResponse voucherSheet(Page &page);
    HttpResponse voucherFind(Page &page);
    HttpResponse voucherVoid(Page &page);
    HttpResponse voucherRestore(Page &page);
    HttpResponse batchCsv(Page &page);
    HttpResponse batchPage(Page &page, const VoucherBatch &batch, const std::string &notice);
    HttpResponse voucherPage(Page &page, const VoucherRecord &voucher, int status,
                             const std::string &notice, const std::string &error = {});
    HttpResponse voucherSearch(Page &page, const std::string &typed);
    std::optional<VoucherBatch> ownBatch(const Page &page);

    // 消费记录 / 报表
    HttpResponse consumptions(Page &page);
    // 冲正: the form that asks for the reason, and the reversal.
    HttpResponse reverseForm(Page &page);
    HttpResponse reverse(Page &page);
    HttpResponse reverseFormOf(Page &page, const ConsumptionRow &row, int status,
                               const std::string &error);
    HttpResponse consumptionsCsv(Page &page);
    HttpResponse report(Page &page);
    HttpResponse reportCsv(Page &page);
    // The period and terminal a consumption page or report asks for.
    struct Filter {
        ConsumptionQuery query;
        std::string period, fromText, toText, periodText, linkQuery;
        std::string error; // why what was typed makes no query
    };
    // What was typed, and the query it makes; the typed texts also when they are refused.
    Filter filterOf(Page &page);
    mstch::map filterContext(Page &page, const Filter &filter, const char *action);

    // 客户端版本
    HttpResponse releases(Page &page);
    HttpResponse releasePublish(Page &page);
    HttpResponse releaseWithdraw(Page &page);
    HttpResponse releaseList(Page &page, int status, const std::string &error,
                             const std::string &notice, mstch::map form);

    // Administrators only.
    HttpResponse merchants(Page &page);
    HttpResponse merchantSelect(Page &page);
    HttpResponse operators(Page &page);
    HttpResponse operatorAdd(Page &page);
    HttpResponse operatorList(Page &page, int status, const std::string &error, mstch::map form);
    HttpResponse audit(Page &page);

    // A page inside the layout.
    HttpResponse render(Page &page, const std::string &title, const std::string &templateName,
                        mstch::map context, int status = 200, const std::string &error = {},
                        const std::string &notice = {});
    // A short message inside the layout (a refusal, a missing thing).
    HttpResponse message(Page *page, int status, const std::string &title, const std::string &text);
    HttpResponse html(int status, std::string body) const;

    // A bound terminal of the page's merchant, by its number as typed; another merchant's
    // terminal is as absent as an unknown one.
    std::optional<TerminalRecord> ownTerminal(const Page &page, const std::string &typed);
    // A voucher of the page's merchant.
    std::optional<VoucherRecord> ownVoucher(const Page &page, const std::string &typed);

    ManagementStore &store;
    PlatformSettings settings;
    PageRenderer renderer;
    OperatorSessions sessions;
    LoginThrottle throttle;
    // Verified against when the login is unknown, so that it costs as much as a wrong password.
    std::string decoyHash;
};

// Date and time texts of the pages.
std::string timeText(std::time_t t);

// One consumption row of a page: time, terminal, count, uses left after it, and its reversal
// or the link that reverses it.
mstch::map consumptionContext(const ConsumptionRow &row);

} // namespace vserver::management
