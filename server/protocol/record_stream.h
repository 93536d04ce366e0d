#pragma once

#include "server/store/terminal_store.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace vserver {

struct Reply;

// The answer to a terminal's record message (getConsumeRecord). A short answer is built
// whole; a long one (a busy terminal's year) is written a page of rows at a time as the peer
// takes it, so that its memory stays one page whatever its length, and no connection or
// snapshot of the store is held while the peer is slow. A terminal may have only a few long
// answers running at once: a client that asks again and again before reading gets 503.
class RecordAnswers final {
public:
    static constexpr std::size_t kPageRows = 500;
    static constexpr int kLongAnswersPerTerminal = 2;

    RecordAnswers(TerminalStore &store, std::size_t maxRows);
    ~RecordAnswers();
    RecordAnswers(const RecordAnswers &) = delete;
    RecordAnswers &operator=(const RecordAnswers &) = delete;

    // This terminal's consumptions since `since`, newest first, at most maxRows.
    Reply answer(const std::string &deviceId, std::time_t since);

private:
    class Running;
    class Stream;

    TerminalStore &store_;
    std::size_t maxRows_;
    std::shared_ptr<Running> running_;
};

} // namespace vserver
