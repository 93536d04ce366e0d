/*
 * Resolves the host and tries the resulting addresses in order until one can be both bound and
 * listened on. The result holds either that open descriptor, left for the caller to close, or a
 * failure text with fd still -1.
 */
#include "server/http/listen_socket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vserver {

ListenSocket openListenSocket(const std::string &host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE matters only for an empty host: the null node then resolves to the wildcard
    // address.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const std::string where =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + service + ": ";
    if (const int failed =
            getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found)) {
        ListenSocket out;
        out.failure = where + gai_strerror(failed);
        return out;
    }
    ListenSocket out;
    int reason = 0;
    for (const addrinfo *a = found; a && out.fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = errno;
            continue;
        }
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            // Saved before close(), which may change errno; a later candidate's error replaces it.
            reason = errno;
            ::close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        // With port 0 the system chooses, so the port is read back from the socket.
        getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        out.fd = fd;
        out.ipv6 = bound.ss_family == AF_INET6;
        out.port = ntohs(out.ipv6 ? reinterpret_cast<sockaddr_in6 &>(bound).sin6_port
                                  : reinterpret_cast<sockaddr_in &>(bound).sin_port);
    }
    freeaddrinfo(found);
    // No recorded reason means that no candidate was tried.
    if (out.fd < 0)
        out.failure = where + std::strerror(reason ? reason : EADDRNOTAVAIL);
    return out;
}

} // namespace vserver
