#pragma once

#include <string>

namespace vserver {

struct ListenSocket {
    int fd = -1;
    int port = -1;
    bool ipv6 = false;
    std::string failure; // when fd is -1: "HOST:PORT: the system's reason"
};

// A socket listening on host:port (port 0: a free one) with a wide backlog. Only an address
// left in TIME_WAIT is reused: a second server on the same port fails to start instead of
// sharing the terminals' connections. fd is -1 when it could not be bound.
ListenSocket openListenSocket(const std::string &host, int port);

} // namespace vserver
