#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vserver {

// Log lines handed to one writer thread through a bounded queue. A request never waits for
// the log: when the queue is full (the output is slow or nobody reads it) the line is dropped
// and counted, and the count is written once the writer catches up.
class LogQueue final {
public:
    explicit LogQueue(int fd, std::size_t capacity = 16384);
    // Waits a little for the queued lines, then leaves the writer to the process's end.
    ~LogQueue();
    LogQueue(const LogQueue &) = delete;
    LogQueue &operator=(const LogQueue &) = delete;

    // Queues one line (without its line break); never blocks.
    void push(std::string line);
    // Lines dropped so far because the queue was full.
    std::size_t dropped() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace vserver
