#pragma once

// A loopback socket standing in for a network receipt printer: it takes one connection and
// records what it is sent until the sender ends the stream.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class LoopbackPrinter {
public:
    LoopbackPrinter() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address); // port 0
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = std::to_string(ntohs(address.sin_port));
        reader_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            char buffer[4096];
            ssize_t n;
            while (peer >= 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0)
                received_.append(buffer, static_cast<size_t>(n));
            if (peer >= 0)
                ::close(peer);
        });
    }
    ~LoopbackPrinter() {
        ::shutdown(listener_, SHUT_RDWR); // wakes an accept that never got a connection
        if (reader_.joinable())
            reader_.join();
        ::close(listener_);
    }
    LoopbackPrinter(const LoopbackPrinter &) = delete;
    LoopbackPrinter &operator=(const LoopbackPrinter &) = delete;

    const std::string &port() const { return port_; }
    // The whole job, once the sender has ended its stream.
    std::string job() {
        reader_.join();
        return received_;
    }

private:
    int listener_ = -1;
    std::string port_;
    std::thread reader_;
    std::string received_;
};
