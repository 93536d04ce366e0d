/*
 * Answers HTTP requests on a loopback port with a good reply or a chosen kind of broken one. An
 * acceptor thread hands accepted connections to threads of their own, which read the request head,
 * look up the path's settings, send one response and close. Settings, request counts and the
 * socket and thread lists share one mutex, which is released before a maker runs or a reply is
 * sent. The body is chosen first and the way of sending it second, so malformed content travels by
 * the ordinary route. Destruction ends the acceptor before it joins the connection threads.
 */
#include "tests/hostile/hostile_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr std::size_t kGigabyte = std::size_t{1} << 30;

std::string nested(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// `length` is what the response claims and is not measured from a body, so a caller can announce
// more than it sends. Lines in `extra` must bring their own CRLF, as the blank line that ends the
// head follows directly.
std::string header(int status, const char *reason, std::size_t length,
                   const std::string &extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n" + extra + "\r\n";
}

} // namespace

const char *nameOf(Hostility h) {
    switch (h) {
    case Hostility::None:
        return "None";
    case Hostility::Trickle:
        return "Trickle";
    case Hostility::GigabyteBody:
        return "GigabyteBody";
    case Hostility::RedirectLoop:
        return "RedirectLoop";
    case Hostility::RedirectFile:
        return "RedirectFile";
    case Hostility::ResetHalfway:
        return "ResetHalfway";
    case Hostility::InvalidUtf8:
        return "InvalidUtf8";
    case Hostility::DeepNesting:
        return "DeepNesting";
    case Hostility::LongNumber:
        return "LongNumber";
    }
    return "?";
}

std::string hostileBody(Hostility h, const std::string &path, const std::string &goodBody) {
    const bool hello = path == "/client/hello";
    switch (h) {
    case Hostility::InvalidUtf8:
        // A success in form, its texts broken: a lone continuation byte, a truncated
        // sequence, an encoded surrogate and an overlong slash.
        return hello ? std::string("YE\xC0\xAF") + "S"
                     : "{\"result\":1,\"data\":{\"DeviceName\":\"\x80\",\"SupportTel\":\"\xE5\xAF"
                       "\",\"Title\":\"\xED\xA0\x80\",\"Remaining\":1,\"PrintText\":\"\xC0\xAF\"}}";
    case Hostility::DeepNesting:
        return "{\"result\":" + nested(100000) + ",\"data\":{\"DeviceName\":" + nested(100000) +
               ",\"Title\":" + nested(100000) + "}}";
    case Hostility::LongNumber: {
        // A 1 and 399 sevens make 400 digits, about 1.8e399, far beyond the largest double at
        // about 1.8e308.
        const std::string digits = "1" + std::string(399, '7');
        return "{\"result\":" + digits + ",\"data\":{\"DeviceName\":" + digits +
               ",\"Title\":" + digits + ",\"Remaining\":" + digits + "}}";
    }
    default:
        return goodBody;
    }
}

HostileService::HostileService() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname below reads the number back. If
    // bind or listen fails, `port` stays 0 and no acceptor is started.
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0)
        return;
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

HostileService::~HostileService() {
    stopping = true;
    stopped.notify_all();
    ::shutdown(listener, SHUT_RDWR);
    // The acceptor is joined before the connection threads are collected, so none can be added
    // after the swap.
    if (acceptor.joinable())
        acceptor.join();
    std::vector<std::thread> running;
    {
        std::lock_guard lock(mutex);
        for (int s : openSockets)
            ::shutdown(s, SHUT_RDWR);
        running.swap(connections);
    }
    // Joined without the mutex, because serve takes it on its way out and would deadlock against a
    // holder waiting here. A maker that is still running delays this until it returns.
    for (std::thread &t : running)
        t.join();
    ::close(listener);
}

std::string HostileService::baseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port);
}

void HostileService::answer(const std::string &path, std::string body) {
    std::lock_guard lock(mutex);
    good[path] = std::move(body);
}

void HostileService::respond(const std::string &path,
                             std::function<std::string(const std::string &)> make) {
    std::lock_guard lock(mutex);
    makers[path] = std::move(make);
}

void HostileService::misbehave(const std::string &path, Hostility how) {
    std::lock_guard lock(mutex);
    hostile[path] = how;
}

int HostileService::requestsTo(const std::string &path) const {
    std::lock_guard lock(mutex);
    const auto it = counts.find(path);
    return it == counts.end() ? 0 : it->second;
}

void HostileService::acceptLoop() {
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(s);
            break;
        }
        // The socket is listed before its thread exists, so serve cannot try to remove an entry
        // that is not there yet.
        openSockets.push_back(s);
        connections.emplace_back([this, s] { serve(s); });
    }
}

bool HostileService::waitOrStop(int ms) {
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return stopping.load(); });
}

bool HostileService::sendAll(int s, const char *data, std::size_t size) {
    while (size > 0) {
        if (stopping)
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would by default end the test process. send may take just part of the data, hence the
        // loop.
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false; // the terminal gave up on us
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void HostileService::serve(int s) {
    // The request head: "GET /path?query HTTP/1.1" up to the blank line.
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{s, POLLIN, 0};
        if (stopping || ::poll(&p, 1, 100) < 0)
            break;
        if (!(p.revents & POLLIN))
            continue;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    std::istringstream line(head);
    std::string method, target;
    line >> method >> target;
    const std::string path = target.substr(0, target.find('?'));

    Hostility how = Hostility::None;
    std::string body = "{}";
    std::function<std::string(const std::string &)> make;
    {
        std::lock_guard lock(mutex);
        // Counted before the reply is made, so a request held by its maker already shows in
        // requestsTo.
        ++counts[path];
        if (auto h = hostile.find(path); h != hostile.end())
            how = h->second;
        if (auto g = good.find(path); g != good.end())
            body = g->second;
        if (auto m = makers.find(path); m != makers.end())
            make = m->second;
    }
    // A maker takes precedence over the fixed answer. It runs with the mutex released, so it may
    // block or call back into this service without holding up other connections.
    if (make)
        body = make(target);
    body = hostileBody(how, path, body);

    switch (how) {
    case Hostility::Trickle: {
        const std::string whole = header(200, "OK", body.size()) + body;
        // "YES" with its head is 92 bytes, so at one byte a second the reply takes about a minute
        // and a half.
        for (std::size_t i = 0; i < whole.size() && sendAll(s, &whole[i], 1); ++i)
            if (!waitOrStop(1000))
                break;
        break;
    }
    case Hostility::GigabyteBody: {
        const std::string start =
            path == "/client/hello" ? "YES" : "{\"result\":1,\"data\":{\"DeviceName\":\"";
        std::string out = header(200, "OK", kGigabyte) + start;
        // The opening counts towards the announced gigabyte: after "YES", 4095 full chunks and a
        // last one of 262,141 bytes complete it.
        std::size_t sent = start.size();
        if (!sendAll(s, out.data(), out.size()))
            break;
        const std::string chunk(256 * 1024, 'x');
        while (sent < kGigabyte) {
            const std::size_t n = std::min(chunk.size(), kGigabyte - sent);
            if (!sendAll(s, chunk.data(), n))
                break;
            sent += n;
        }
        break;
    }
    case Hostility::RedirectLoop: {
        const std::string out =
            header(302, "Found", 0, "Location: " + baseAddress() + target + "\r\n");
        sendAll(s, out.data(), out.size());
        break;
    }
    case Hostility::RedirectFile: {
        const std::string out = header(302, "Found", 0, "Location: file:///etc/passwd\r\n");
        sendAll(s, out.data(), out.size());
        break;
    }
    case Hostility::ResetHalfway: {
        // The good answer whole, but announced as twice as long: it never completes.
        const std::string out = header(200, "OK", body.size() * 2) + body;
        sendAll(s, out.data(), out.size());
        waitOrStop(50);
        // Lingering switched on with zero seconds makes the close at the end of serve send a reset
        // instead of a normal end. The 50 ms wait comes first because a reset can discard data
        // that has not arrived yet.
        const linger reset{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
    }
    default: {
        const std::string out = header(200, "OK", body.size()) + body;
        sendAll(s, out.data(), out.size());
        break;
    }
    }
    std::lock_guard lock(mutex);
    // Removal and close happen under one lock, so the destructor cannot shut down a descriptor
    // number that the system has meanwhile reused.
    openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), s), openSockets.end());
    ::close(s);
}

long peakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // A line such as "VmHWM: 12345 kB" yields 12345: substr drops the six-character label, and
    // stol skips the blanks and stops at the unit. The peak covers the whole process, so earlier
    // tests in the same run count too.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
