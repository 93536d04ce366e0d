#pragma once

// A voucher service on loopback that misbehaves on purpose, written on plain sockets so it
// can do what no well-behaved HTTP library would: trickle, reset, redirect forever, or
// stream a body of a gigabyte (generated as it goes, never stored).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class Hostility {
    None,         // the path's good answer
    Trickle,      // the whole answer, one byte a second
    GigabyteBody, // 1 GiB of body after a promising start
    RedirectLoop, // 302 back to the same address, forever
    RedirectFile, // 302 to file:///etc/passwd
    ResetHalfway, // half of a longer body announced, then a connection reset
    InvalidUtf8,  // bytes that are not UTF-8 where the answer's texts would be
    DeepNesting,  // 100,000 levels of JSON lists in result and data
    LongNumber,   // a JSON number of 400 digits in result and data
};

const char *nameOf(Hostility h);

// The body a hostile answer carries (the good body where the hostility is in the transport).
std::string hostileBody(Hostility h, const std::string &path, const std::string &goodBody);

class HostileService {
public:
    HostileService();
    ~HostileService();
    HostileService(const HostileService &) = delete;
    HostileService &operator=(const HostileService &) = delete;

    std::string baseAddress() const;

    // The good answer of `path` (status 200).
    void answer(const std::string &path, std::string body);
    // How `path` misbehaves from now on (Hostility::None heals it).
    void misbehave(const std::string &path, Hostility how);
    // The good answer of `path` made per request, on that request's own connection thread,
    // which it may hold; it gets the request target (path and query).
    void respond(const std::string &path, std::function<std::string(const std::string &)> make);
    // Requests that reached `path` so far.
    int requestsTo(const std::string &path) const;

private:
    void acceptLoop();
    void serve(int socket);
    bool sendAll(int socket, const char *data, std::size_t size);
    bool waitOrStop(int ms); // false once the service stops

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    std::map<std::string, std::string> good;
    std::map<std::string, std::function<std::string(const std::string &)>> makers;
    std::map<std::string, Hostility> hostile;
    std::map<std::string, int> counts;
    std::vector<std::thread> connections;
    std::vector<int> openSockets;
};

// Peak resident memory of this process so far (VmHWM), in KiB.
long peakRssKiB();
