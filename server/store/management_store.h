#pragma once

#include "server/store/operator_store.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver {

// What the management platform needs beyond the operators' catalogue: sessions, failed
// logins and the pages' reads.
class ManagementStore : public OperatorStore {
public:
    virtual void addSession(const SessionRecord &session) = 0;
    virtual std::optional<SessionRecord> findSession(std::string_view idDigest) = 0;
    virtual void touchSession(std::string_view idDigest, std::time_t at) = 0;
    virtual void setSessionMerchant(std::string_view idDigest,
                                    std::optional<std::int64_t> merchantId) = 0;
    virtual void removeSession(std::string_view idDigest) = 0;
    // Removes sessions made before `createdBefore` or last seen before `seenBefore`.
    virtual void removeExpiredSessions(std::time_t createdBefore, std::time_t seenBefore) = 0;
    // Counts one more failure for the key, starting again from one when the last one was
    // before `forgetBefore`; returns the count now.
    virtual LoginFailures recordLoginFailure(std::string_view key, std::time_t now,
                                             std::time_t forgetBefore) = 0;
    virtual LoginFailures loginFailures(std::string_view key) = 0;
    virtual void clearLoginFailures(std::string_view key) = 0;
    // The merchant's bound terminals with the consumptions since `todayStart`.
    virtual std::vector<TerminalSummary> terminalSummaries(std::int64_t merchantId,
                                                           std::time_t todayStart) = 0;

    // Consumptions as a query asks, newest first, with the terminal's name.
    virtual std::vector<ConsumptionRow> consumptionPage(const ConsumptionQuery &query) = 0;
    // Every row of the query, not only one page.
    virtual ConsumptionTotals consumptionTotals(const ConsumptionQuery &query) = 0;
    // One row per local day and title, newest day first.
    virtual std::vector<ReportRow> merchantReport(const ConsumptionQuery &query) = 0;
    // Newest period first; within a period the most uses first.
    virtual std::vector<GroupedReportRow> groupedReport(const ReportQuery &query) = 0;
    // Whether the terminal made consumptions for the merchant: a terminal bound elsewhere
    // since stays in its former merchant's history.
    virtual bool terminalInHistory(std::int64_t merchantId, std::string_view deviceId) = 0;
    // The merchant's vouchers whose number starts with `text` (digits) or whose title
    // holds it, by number, `limit` from `offset`.
    virtual std::vector<VoucherRecord> searchVouchers(std::int64_t merchantId,
                                                      std::string_view text, std::size_t offset,
                                                      std::size_t limit) = 0;
};

} // namespace vserver
