#pragma once

#include "pg_pool.h"
#include "voucher_store.h"

#include <string>

namespace vserver {

// The service's data on a PostgreSQL server, shared by any number of server instances. Each
// call takes a connection from this instance's bounded pool. A consumption is one statement
// (a conditional update of the uses left and the record's insert) committed durably before it
// returns, so instances never need to coordinate among themselves.
class PostgresVoucherStore final : public VoucherStore {
public:
    static constexpr int kDefaultConnections = 16;

    // Connects (throwing StoreError when the server cannot be reached) and creates or migrates
    // the schema.
    explicit PostgresVoucherStore(std::string location, int connections = kDefaultConnections);
    ~PostgresVoucherStore() override;

    std::optional<TerminalRecord> findTerminal(std::string_view deviceId) override;
    std::optional<VoucherRecord> findVoucher(std::string_view number) override;
    std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number) override;

    std::optional<Consumption> consume(const TerminalRecord &terminal, std::string_view number,
                                       std::int64_t count, std::time_t now) override;

    std::vector<Consumption> consumptions(std::string_view deviceId, std::time_t since,
                                          std::size_t limit) override;
    std::vector<Consumption> consumptionsPage(std::string_view deviceId, std::time_t since,
                                              std::optional<ConsumptionKey> after,
                                              std::size_t limit) override;
    std::vector<ReportRow> report(std::string_view deviceId, std::time_t since) override;

    std::vector<ClientRelease> releases(std::string_view deviceType) override;

    std::int64_t ensureMerchant(std::string_view name) override;
    std::optional<std::int64_t> merchantId(std::string_view name) override;
    void bindTerminal(const TerminalRecord &terminal) override;
    bool addVoucher(const VoucherRecord &voucher) override;
    std::vector<VoucherRecord> vouchersOf(std::int64_t merchantId) override;
    bool voidVoucher(std::string_view number, std::time_t now) override;
    std::vector<Merchant> merchants() override;
    std::vector<TerminalRecord> terminals() override;
    std::optional<std::string> setting(std::string_view key) override;
    void setSetting(std::string_view key, std::string_view value) override;
    void publishRelease(std::string_view deviceType, const ClientRelease &release,
                        std::time_t now) override;

private:
    pg::ConnectionPool pool_;
};

} // namespace vserver
