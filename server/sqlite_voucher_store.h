#pragma once

#include "voucher_store.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vserver {

// The service's data in one SQLite file. Each call takes a connection of its own from a
// pool; writes are serialised by one write lock.
class SqliteVoucherStore final : public VoucherStore {
public:
    enum class Open { createIfMissing, existingOnly };

    // Opens (and creates or migrates) the database file.
    explicit SqliteVoucherStore(std::string path, Open mode = Open::createIfMissing);
    ~SqliteVoucherStore() override;

    std::optional<TerminalRecord> findTerminal(std::string_view deviceId) override;
    std::optional<VoucherRecord> findVoucher(std::string_view number) override;
    std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number) override;

    // Consumptions arriving together share one synchronous commit.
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

    // The WAL is checkpointed by a thread of the store once it holds this many frames.
    static constexpr int kCheckpointFrames = 1000;

private:
    class Pool;
    struct PendingConsumption;
    using Batch = std::vector<std::shared_ptr<PendingConsumption>>;
    void commitQueued();
    void commitTogether(const Batch &batch);
    void checkpointWhenDue(const std::string &path);

    std::unique_ptr<Pool> pool_;
    std::mutex writeLock_;
    // Group commit: one thread of the store's own commits everything queued so far, so that
    // consumptions arriving together share one synchronous commit.
    std::mutex queueLock_;
    std::condition_variable queued_;
    Batch queue_;
    bool committerWaiting_ = false;
    bool stopping_ = false;
    std::thread committer_;
    // Checkpoints run beside the commits, never inside one.
    std::mutex checkpointLock_;
    std::condition_variable checkpointWanted_;
    bool checkpointDue_ = false;
    bool checkpointerStopping_ = false;
    std::thread checkpointer_;
};

} // namespace vserver
