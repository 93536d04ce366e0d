#pragma once

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vserver::test {

// A bare TCP connection to a loopback port, for what an HTTP client library would not send:
// nothing at all, a head byte by byte, several requests in one write.
class RawConnection final {
public:
    // From `source` (any 127.x.y.z address: the loopback network is all ours) to 127.0.0.1.
    // A `receiveBuffer` in bytes keeps the kernel from taking in much more than the reader
    // reads, so that a reader that stops is seen to stop whatever the machine's buffer sizes.
    explicit RawConnection(int port, const char *source = "127.0.0.1", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        if (receiveBuffer > 0) // before connecting: the window is agreed then
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawConnection(RawConnection &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(const std::string &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads what arrives until the peer closes, `enough` says so, or nothing came for `quiet`.
    // Returns what was read; closed() tells whether the peer closed.
    template <typename Enough> std::string receive(std::chrono::milliseconds quiet, Enough enough) {
        std::string got;
        char buffer[65536];
        while (!enough(got)) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
                break;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    std::string receive(std::chrono::milliseconds quiet) {
        return receive(quiet, [](const std::string &) { return false; });
    }

    // True once the peer has closed (or reset) the connection, waiting at most `bound`.
    bool closedWithin(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!closed_ && std::chrono::steady_clock::now() < end)
            receive(std::chrono::milliseconds(100));
        return closed_;
    }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool closed_ = false;
};

// Raises the descriptor limit of the test process (and of the servers it starts) to at least
// `wanted` where it may (root may raise the hard limit too), else as far as it may go; the
// limit reached.
inline rlim_t raiseOpenFileLimit(rlim_t wanted = 8192) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted) {
        rlimit higher{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &higher) == 0)
            files = higher;
    }
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur;
}

// Splits raw HTTP/1.1 answers with a Content-Length each into their bodies; nothing past the
// last whole answer. The statuses go to `statuses` when given.
inline std::vector<std::string> answerBodies(const std::string &raw,
                                             std::vector<int> *statuses = nullptr) {
    std::vector<std::string> bodies;
    std::size_t at = 0;
    for (;;) {
        const std::size_t headEnd = raw.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            break;
        const std::string head = raw.substr(at, headEnd - at);
        std::string lower = head;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t length = lower.find("content-length:");
        if (length == std::string::npos)
            break;
        const std::size_t size = std::stoul(head.substr(length + 15));
        if (headEnd + 4 + size > raw.size())
            break;
        if (statuses)
            statuses->push_back(std::stoi(head.substr(head.find(' ') + 1)));
        bodies.push_back(raw.substr(headEnd + 4, size));
        at = headEnd + 4 + size;
    }
    return bodies;
}

} // namespace vserver::test
