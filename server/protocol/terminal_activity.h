#pragma once

#include "server/store/terminal_store.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace vserver {

// When each terminal last sent an accepted request, for the management platform. Kept in
// memory and written to the store now and then in one go, so that a terminal's requests pay
// no write of their own.
class TerminalActivity final {
public:
    static constexpr int kFlushSeconds = 30;

    // Writes to `store` every kFlushSeconds from a thread of its own, and once more when it ends.
    explicit TerminalActivity(TerminalStore &store);
    ~TerminalActivity();
    TerminalActivity(const TerminalActivity &) = delete;
    TerminalActivity &operator=(const TerminalActivity &) = delete;

    void seen(const std::string &deviceId, std::time_t at);
    // Writes what was seen since the last write.
    void flush();

private:
    TerminalStore &store_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::time_t> seen_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace vserver
