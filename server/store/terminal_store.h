#pragma once

#include "server/store/store_error.h"
#include "server/store/store_records.h"

#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver {

// What the terminals' messages read and write. Like every role of the store (see
// voucher_store.h), each method is safe to call from many threads at once and throws
// StoreError when the database fails.
class TerminalStore {
public:
    TerminalStore() = default;
    virtual ~TerminalStore() = default;
    TerminalStore(const TerminalStore &) = delete;
    TerminalStore &operator=(const TerminalStore &) = delete;

    virtual std::optional<TerminalRecord> findTerminal(std::string_view deviceId) = 0;
    virtual std::optional<VoucherRecord> findVoucher(std::string_view number) = 0;
    // Both in one read, for a lookup that needs the terminal and the voucher together.
    virtual std::pair<std::optional<TerminalRecord>, std::optional<VoucherRecord>>
    findTerminalAndVoucher(std::string_view deviceId, std::string_view number) = 0;

    // Lowers the uses of a voucher of this merchant and records the consumption, in one
    // transaction. Nothing (and no change) unless the voucher belongs to the merchant,
    // has not expired at `now` and has at least `count` uses left. Returns once the
    // consumption is durable.
    virtual std::optional<Consumption> consume(const TerminalRecord &terminal,
                                               std::string_view number, std::int64_t count,
                                               std::time_t now) = 0;
    // The answer kept with a consumption, made from it in the same transaction.
    using AnswerOf = std::function<std::string(const Consumption &)>;
    // As consume(), for a consumption its terminal names with `requestId` (unique per
    // terminal), so that sending it again after a lost answer never consumes twice. A new id
    // consumes and keeps the answer `answerOf` makes of the consumption; an id this terminal
    // already consumed with consumes nothing and gives back the answer kept with it, also
    // when repeats arrive together. Nothing for a refusal, which keeps nothing.
    virtual std::optional<std::string> consumeOnce(const TerminalRecord &terminal,
                                                   std::string_view number, std::int64_t count,
                                                   std::time_t now, std::string_view requestId,
                                                   const AnswerOf &answerOf) = 0;
    // As consumeOnce() for a terminal whose password the caller checked earlier against
    // `checked.passwordHash`, without reading the terminal again first, as consumeCheckedThen()
    // does: `terminal` is the terminal as stored now, or nothing (and nothing changed) when it
    // is no longer bound with that hash. The answer is made of the stored terminal too.
    struct CheckedAnswer {
        std::optional<TerminalRecord> terminal;
        std::optional<std::string> answer;
    };
    using CheckedAnswerOf = std::function<std::string(const TerminalRecord &, const Consumption &)>;
    virtual CheckedAnswer consumeOnceChecked(const TerminalRecord &checked, std::string_view number,
                                             std::int64_t count, std::time_t now,
                                             std::string_view requestId,
                                             const CheckedAnswerOf &answerOf);
    // The same, told to `done` once durable instead of waited for: the outcome, or the
    // store's failure. A backend that commits on a thread of its own calls `done` from that
    // thread, so that the caller's thread is free meanwhile; this default calls it at once.
    using ConsumeDone = std::function<void(std::optional<Consumption>, std::exception_ptr)>;
    virtual void consumeThen(const TerminalRecord &terminal, std::string_view number,
                             std::int64_t count, std::time_t now,
                             ConsumeDone done) { // NOLINT(performance-unnecessary-value-param)
        // By value: a backend that commits later keeps it.
        std::optional<Consumption> result;
        try {
            result = consume(terminal, number, count, now);
        } catch (...) {
            done(std::nullopt, std::current_exception());
            return;
        }
        done(std::move(result), nullptr);
    }
    // As consumeThen() for a terminal whose password the caller checked earlier against
    // `checked.passwordHash`, without reading the terminal again first: it consumes only while
    // the terminal is still bound with that very hash, which the backend checks in the
    // consumption's own transaction where it can. `done` gets the terminal as stored now, or
    // nothing (and nothing changed) when it is unbound or bound with another hash since, also
    // by another instance: the caller then reads and checks it anew. The merchant is the
    // stored terminal's, as after a fresh read.
    using CheckedConsumeDone = std::function<void(std::optional<TerminalRecord> terminal,
                                                  std::optional<Consumption>, std::exception_ptr)>;
    virtual void consumeCheckedThen(const TerminalRecord &checked, std::string_view number,
                                    std::int64_t count, std::time_t now, CheckedConsumeDone done);

    // Consumptions at or after `since`, newest first; with an empty device id, every
    // terminal's.
    virtual std::vector<Consumption> consumptions(std::string_view deviceId, std::time_t since,
                                                  std::size_t limit) = 0;
    // The same rows a page at a time: at most `limit`, newest first, starting below `after`
    // (from the top without it). Each page is a short read of its own, so a long answer
    // holds neither a connection nor a snapshot while it is sent.
    virtual std::vector<Consumption> consumptionsPage(std::string_view deviceId, std::time_t since,
                                                      std::optional<ConsumptionKey> after,
                                                      std::size_t limit) = 0;
    // One row per local day and title, newest day first.
    virtual std::vector<ReportRow> report(std::string_view deviceId, std::time_t since) = 0;

    virtual std::vector<ClientRelease> releases(std::string_view deviceType) = 0;
    // When terminals last sent a request.
    virtual void
    noteTerminalsSeen(const std::vector<std::pair<std::string, std::time_t>> &seen) = 0;

    // Whether this terminal gave its right password from this address before. Kept in the
    // database, so the password check of a terminal known there goes first after a restart,
    // on every instance.
    virtual bool isLoginAddress(std::string_view deviceId, std::string_view address) = 0;
    // Notes a right password from this address at `now`; a terminal keeps its most recent few
    // (kLoginAddressesKept).
    virtual void noteLoginAddress(std::string_view deviceId, std::string_view address,
                                  std::time_t now) = 0;
    static constexpr int kLoginAddressesKept = 8;
    // Replaces a bound terminal's password hash by one of the same password at another cost,
    // only while the stored hash is still `oldHash` (an operator's reset in between wins).
    // Whether it was replaced.
    virtual bool renewPasswordHash(std::string_view deviceId, std::string_view oldHash,
                                   std::string_view newHash) = 0;
};

} // namespace vserver
