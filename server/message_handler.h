#pragma once

#include "query_string.h"
#include "voucher_store.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vserver {

class TerminalAuthenticator;

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
};

// The seven messages of the voucher service, from a decoded path and a raw query string to
// the answer. Free of HTTP plumbing, so it is tested and fuzzed directly.
class MessageHandler final {
public:
    using Clock = std::function<std::time_t()>;

    MessageHandler(VoucherStore &store, TerminalAuthenticator &auth, Clock clock);

    // Answers 404 for a path that is not a message of the service.
    Reply handle(std::string_view path, std::string_view rawQuery);

    // Rows of one record answer, newest first; the terminal copes with far more.
    static constexpr std::size_t kMaxRecordRows = 100000;

private:
    Reply upgrade(const QueryParams &params);
    Reply deviceConf(const QueryParams &params);
    Reply voucherInfo(const QueryParams &params);
    Reply voucherConsume(const QueryParams &params);
    Reply consumeRecord(const QueryParams &params);
    Reply consumeReport(const QueryParams &params);
    // The terminal of a record message and the start of its period.
    std::optional<std::pair<TerminalRecord, std::time_t>> recordPeriod(const QueryParams &params);

    VoucherStore &store_;
    TerminalAuthenticator &auth_;
    Clock clock_;
};

} // namespace vserver
