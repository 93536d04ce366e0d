#include "server/protocol/record_stream.h"

#include "server/core/local_time.h"
#include "server/protocol/json_text.h"
#include "server/protocol/message_handler.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vserver {

namespace {

constexpr std::string_view kHead = R"({"result":1,"data":[)";
constexpr std::string_view kTail = "]}";

// One row as the whole answer's dump would write it (compact, keys in this order). A
// reversed consumption keeps its row, its count marked as given back: the terminal shows the
// text as it comes, and "-2 冲正" fits the count column.
void appendRow(std::string &out, const Consumption &c) {
    JsonObjectText row(out);
    row.add("ConsumedTime", recordTimeText(c.at))
        .add("VoucherNo", c.voucherNo)
        .add("Title", c.title);
    if (c.reversed)
        row.add("ConsumedNumber", "-" + std::to_string(c.count) + " 冲正");
    else
        row.add("ConsumedNumber", c.count);
    row.close();
}

std::string rowsText(const std::vector<Consumption> &rows, bool first) {
    std::string text;
    for (const Consumption &c : rows) {
        if (!first)
            text += ',';
        first = false;
        appendRow(text, c);
    }
    return text;
}

} // namespace

// Long answers running per terminal.
class RecordAnswers::Running final {
public:
    bool enter(const std::string &deviceId) {
        std::lock_guard lock(mutex_);
        int &n = counts_[deviceId];
        if (n >= kLongAnswersPerTerminal)
            return false;
        ++n;
        return true;
    }
    void leave(const std::string &deviceId) {
        std::lock_guard lock(mutex_);
        if (const auto it = counts_.find(deviceId); it != counts_.end() && --it->second == 0)
            counts_.erase(it);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, int> counts_;
};

// The pieces of one long answer: the head with the first page, then a page per piece, then
// the tail. Leaves its terminal's count when the HTTP layer lets it go, read whole or not.
class RecordAnswers::Stream final {
public:
    Stream(TerminalStore &store, std::shared_ptr<Running> running, std::string deviceId,
           std::time_t since, std::size_t maxRows, std::vector<Consumption> firstPage)
        : store_(store), running_(std::move(running)), deviceId_(std::move(deviceId)),
          since_(since), left_(maxRows), page_(std::move(firstPage)) {}
    ~Stream() { running_->leave(deviceId_); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    std::string next() {
        if (done_)
            return {};
        std::string piece;
        if (first_)
            piece = kHead;
        piece += rowsText(page_, first_);
        first_ = false;
        left_ -= page_.size();
        const bool more = page_.size() == kPageRows && left_ > 0;
        if (more) {
            const Consumption &last = page_.back();
            page_ = store_.consumptionsPage(deviceId_, since_, ConsumptionKey{last.at, last.id},
                                            std::min(kPageRows, left_));
        }
        if (!more || page_.empty()) {
            piece += kTail;
            done_ = true;
        }
        return piece;
    }

private:
    TerminalStore &store_;
    std::shared_ptr<Running> running_;
    std::string deviceId_;
    std::time_t since_;
    std::size_t left_;
    std::vector<Consumption> page_;
    bool first_ = true;
    bool done_ = false;
};

RecordAnswers::RecordAnswers(TerminalStore &store, std::size_t maxRows)
    : store_(store), maxRows_(maxRows), running_(std::make_shared<Running>()) {}

RecordAnswers::~RecordAnswers() = default;

Reply RecordAnswers::answer(const std::string &deviceId, std::time_t since) {
    auto first =
        store_.consumptionsPage(deviceId, since, std::nullopt, std::min(kPageRows, maxRows_));
    Reply reply{200, "application/json; charset=utf-8", {}, {}};
    if (first.size() < kPageRows || maxRows_ <= kPageRows) {
        reply.body = std::string(kHead) + rowsText(first, true) + std::string(kTail);
        return reply;
    }
    if (!running_->enter(deviceId))
        return {503, "text/plain; charset=utf-8", "Service Unavailable",
                "too many long record answers of this terminal at once"};
    auto stream =
        std::make_shared<Stream>(store_, running_, deviceId, since, maxRows_, std::move(first));
    reply.pieces = [stream] { return stream->next(); };
    return reply;
}

} // namespace vserver
