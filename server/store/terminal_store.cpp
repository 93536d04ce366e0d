/*
 * Consumes for a terminal whose password was checked earlier. Both methods read the terminal
 * again, stop before consuming when its hash has changed, and otherwise pass on the stored record
 * rather than the caller's, so a new merchant takes effect. A failed read reaches `done` in the
 * first and is thrown by the second.
 */
#include "server/store/terminal_store.h"

namespace vserver {

// A read of the terminal, then the consumption: two steps, for a backend where a read costs
// little.
void TerminalStore::consumeCheckedThen(
    const TerminalRecord &checked, std::string_view number, std::int64_t count, std::time_t now,
    CheckedConsumeDone done) { // NOLINT(performance-unnecessary-value-param)
    std::optional<TerminalRecord> current;
    try {
        current = findTerminal(checked.deviceId);
    } catch (...) {
        done(std::nullopt, std::nullopt, std::current_exception());
        return;
    }
    // An empty stored hash is refused explicitly, because it would compare equal to an empty
    // checked one.
    if (!current || current->passwordHash.empty() ||
        current->passwordHash != checked.passwordHash) {
        done(std::nullopt, std::nullopt, nullptr);
        return;
    }
    // The callback needs a copy of its own: it may run on another thread after `current` is gone.
    TerminalRecord terminal = *current;
    consumeThen(*current, number, count, now,
                [done = std::move(done), terminal = std::move(terminal)](
                    std::optional<Consumption> consumption, const std::exception_ptr &error) {
                    done(terminal, std::move(consumption), error);
                });
}

TerminalStore::CheckedAnswer TerminalStore::consumeOnceChecked(const TerminalRecord &checked,
                                                               std::string_view number,
                                                               std::int64_t count, std::time_t now,
                                                               std::string_view requestId,
                                                               const CheckedAnswerOf &answerOf) {
    std::optional<TerminalRecord> current = findTerminal(checked.deviceId);
    if (!current || current->passwordHash.empty() || current->passwordHash != checked.passwordHash)
        return {};
    auto answer = consumeOnce(*current, number, count, now, requestId,
                              [&](const Consumption &c) { return answerOf(*current, c); });
    // A terminal without an answer means the consumption was refused; neither means the terminal
    // no longer matches.
    return {std::move(current), std::move(answer)};
}

} // namespace vserver
