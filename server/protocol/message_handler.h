#pragma once

#include "server/core/query_string.h"
#include "server/protocol/record_stream.h"
#include "server/store/terminal_store.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vserver {

class TerminalActivity;
class TerminalAuthenticator;

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string note; // for the access line: why refused, busy or failed
    // When set, the body comes from it piece by piece (an empty piece ends it) and `body`
    // is not used: a long answer is written as the peer takes it.
    std::function<std::string()> pieces = {};
};

// The seven messages of the voucher service, from a decoded path and a raw query string to
// the answer. Free of HTTP plumbing, so it is tested and fuzzed directly.
class MessageHandler final {
public:
    using Clock = std::function<std::time_t()>;
    using ReplySink = std::function<void(Reply)>;

    MessageHandler(TerminalStore &store, TerminalAuthenticator &auth, Clock clock);

    // Answers through `done`, once: before this returns, or later from a hashing thread when
    // the password needs its slow check. 404 for a path that is not a message of the service,
    // 503 when the password checks are too busy, 500 when the store fails (its reason in the
    // note).
    void handle(std::string_view path, std::string_view rawQuery, std::string_view peer,
                const ReplySink &done);
    // The same, waiting for the answer.
    Reply handle(std::string_view path, std::string_view rawQuery);

    // Every accepted request is told to `activity` (when the terminal was last seen).
    void noteActivityIn(TerminalActivity &activity) { activity_ = &activity; }

    // Rows of one record answer, newest first; the terminal copes with far more.
    static constexpr std::size_t kMaxRecordRows = 100000;

private:
    // A message that needs the terminal's password checked first, and what it then does.
    struct Login {
        std::string deviceId;
        std::string password;
        // The terminal when the message has read it already (nothing: not bound).
        std::optional<std::optional<TerminalRecord>> known;
        std::function<Reply(const TerminalRecord &)> then;
        // Instead of `then`, for a message whose answer comes later: it tells `done` itself.
        std::function<void(const TerminalRecord &, ReplySink done)> thenLater = {};
        // Tried first when this password's check is remembered, for a message whose store
        // call itself confirms that the terminal is still bound with the remembered hash: it
        // tells `done`, or `checkAgain` (having changed nothing) when the terminal is not.
        std::function<void(const TerminalRecord &remembered, ReplySink done,
                           std::function<void()> checkAgain)>
            thenRemembered = {};
    };
    // A finished answer (an empty body: a refusal) or a login to go through first.
    using Step = std::variant<Reply, Login>;

    Step upgrade(const QueryParams &params);
    Step deviceConf(const QueryParams &params);
    Step voucherInfo(const QueryParams &params);
    Step voucherConsume(const QueryParams &params);
    Reply consumeOnce(const TerminalRecord &terminal, const std::string &number, std::int64_t count,
                      const std::string &requestId);
    Step consumeRecord(const QueryParams &params);
    Step consumeReport(const QueryParams &params);
    // A record message's login: `then` gets the terminal and the start of the period.
    Step recordPeriod(const QueryParams &params,
                      std::function<Reply(const TerminalRecord &, std::time_t)> then);

    TerminalStore &store_;
    TerminalAuthenticator &auth_;
    Clock clock_;
    TerminalActivity *activity_ = nullptr;
    RecordAnswers records_;
};

} // namespace vserver
