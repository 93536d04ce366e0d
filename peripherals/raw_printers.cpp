// The two ESC/POS printers: a network printer's raw port and a printer's device file.

#include "peripherals/escpos_receipt.h"
#include "peripherals/receipt_printer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peripherals {

namespace {

using Clock = std::chrono::steady_clock;
// One budget for a whole print: all addresses of a host share it, counted from the end of the name
// lookup.
constexpr std::chrono::seconds kConnectTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{10};

// Owns one file descriptor and closes it on scope exit. A negative value means none is held, and
// copying is deleted because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads errno, so callers build this text before ::close, which may overwrite it.
std::string lastError(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Clamped to 0 once the deadline has passed, because ::poll takes a negative timeout as "wait for
// ever".
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on a non-blocking descriptor; false at the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    // A signal ends ::poll early with EINTR. The loop then polls again with only the time that is
    // left: interrupted 2 s into a 5 s wait, it goes on for 3 s.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, millisecondsLeft(deadline));
        // An error or hang-up on the descriptor also counts as ready, so true doesn't mean
        // success. The caller learns which it was from its next write or from SO_ERROR.
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Sends all bytes under a single deadline, which is looked at only when the descriptor would
// block. One call may take just a part: if 1000 of 3000 bytes are accepted, the next call starts
// at offset 1000.
PrintOutcome writeAll(int fd, const std::string &bytes, bool socket) {
    const auto deadline = Clock::now() + kWriteTimeout;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the printer into an EPIPE error; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t n = socket
                              ? ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL)
                              : ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return {false, "the printer takes no more data"};
            continue;
        }
        return {false, lastError("write")};
    }
    // Means that the system has accepted every byte, not that the paper has come out.
    return {true, {}};
}

// Returns a connected, non-blocking socket that the caller must close, or -1 with the reason in
// `why`. Each failing path closes its own socket.
int connectWithin(const addrinfo &a, Clock::time_point deadline, std::string &why) {
    const int fd =
        ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    if (fd < 0) {
        why = lastError("socket");
        return -1;
    }
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        why = lastError("connect");
        ::close(fd);
        return -1;
    }
    if (!waitFor(fd, POLLOUT, deadline)) {
        why = "connect: no answer";
        ::close(fd);
        return -1;
    }
    // A writable socket only says that the connection attempt is over. SO_ERROR tells how it
    // ended, with 0 for connected.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        why = std::string("connect: ") + std::strerror(error);
        ::close(fd);
        return -1;
    }
    return fd;
}

class TcpPrinter final : public ReceiptPrinter {
public:
    TcpPrinter(std::string host, std::string port)
        : host_(std::move(host)), port_(std::move(port)) {}

    PrintOutcome print(std::string_view utf8Text) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (const int rc = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found); rc != 0)
            return {false, host_ + ": " + ::gai_strerror(rc)};
        const auto deadline = Clock::now() + kConnectTimeout;
        // Each failed address overwrites this, so the message ends up with the last address's
        // reason.
        std::string why = "no address";
        int fd = -1;
        for (addrinfo *a = found; a && fd < 0; a = a->ai_next)
            fd = connectWithin(*a, deadline, why);
        ::freeaddrinfo(found);
        if (fd < 0)
            return {false, host_ + ":" + port_ + " " + why};
        // Takes over the connected socket, which is closed on return whether or not the job went
        // through.
        Descriptor socket(fd);
        PrintOutcome outcome = writeAll(fd, escposReceipt(utf8Text), true);
        if (outcome.printed)
            ::shutdown(fd, SHUT_WR); // the whole job is sent; the printer answers nothing
        return outcome;
    }

private:
    std::string host_, port_;
};

class DevicePrinter final : public ReceiptPrinter {
public:
    explicit DevicePrinter(std::string path) : path_(std::move(path)) {}

    PrintOutcome print(std::string_view utf8Text) override {
        // Never created: a missing device is an unplugged printer, not a file to make.
        Descriptor device(
            ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (device.get() < 0)
            return {false, lastError(path_.c_str())};
        return writeAll(device.get(), escposReceipt(utf8Text), false);
    }

private:
    std::string path_;
};

} // namespace

std::unique_ptr<ReceiptPrinter> makeTcpPrinter(std::string host, std::string port) {
    return std::make_unique<TcpPrinter>(std::move(host), std::move(port));
}

std::unique_ptr<ReceiptPrinter> makeDevicePrinter(std::string path) {
    return std::make_unique<DevicePrinter>(std::move(path));
}

} // namespace peripherals
