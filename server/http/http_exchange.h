#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// One request as the HTTP layer parsed it. Nothing here is trusted: it is what the peer sent.
struct HttpRequest {
    std::string method;
    std::string path;     // percent-decoded, without the query
    std::string rawQuery; // after '?', exactly as sent (not decoded)
    HttpFields headers;   // names in lower case, in the order sent
    std::string body;     // at most the listener's body limit
    std::string peerAddress;
    bool secure = false; // arrived over TLS

    // The value of the first header of that (lower-case) name.
    const std::string *header(std::string_view name) const {
        for (const auto &[key, value] : headers)
            if (key == name)
                return &value;
        return nullptr;
    }
};

// Makes a large body piece by piece: each call returns the next piece and an empty piece ends
// the body. It is called on an I/O thread as the peer takes the pieces, so a piece should be
// quick to make (a few kilobytes). An exception ends the connection: the peer sees a cut-off
// answer, never a wrong one.
using HttpBodyPieces = std::function<std::string()>;

struct HttpResponse {
    int status = 200;
    std::string contentType;
    HttpFields headers; // more headers, e.g. several Set-Cookie
    std::string body;
    HttpBodyPieces pieces; // when set, the body comes from it and `body` is ignored
    std::string logNote;   // why, for the access line: a 500's reason, a refusal's cause
};

// Answers one exchange, once, from any thread: a handler may answer before it returns or hand
// the responder to another thread (a slow step) and answer later; the connection waits
// without holding an I/O thread. Copies share one exchange and only the first answer counts.
// When the last copy goes without an answer, the exchange is answered 500.
class HttpResponder final {
public:
    using Sink = std::function<void(HttpResponse &&)>;

    explicit HttpResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void send(HttpResponse response) const {
        if (Sink sink = state_->take())
            sink(std::move(response));
    }
    bool answered() const { return state_->answered(); }

private:
    class State {
    public:
        explicit State(Sink sink) : sink_(std::move(sink)) {}
        State(const State &) = delete;
        State &operator=(const State &) = delete;
        ~State() {
            if (sink_)
                sink_(HttpResponse{500, "", {}, "", {}, "no answer"});
        }
        Sink take() {
            std::lock_guard lock(mutex_);
            return std::exchange(sink_, nullptr);
        }
        bool answered() {
            std::lock_guard lock(mutex_);
            return !sink_;
        }

    private:
        std::mutex mutex_;
        Sink sink_;
    };
    std::shared_ptr<State> state_;
};

using HttpHandler = std::function<void(HttpRequest &&request, HttpResponder respond)>;

// TLS for one listener: PEM files of the certificate (chain) and its private key.
struct HttpTlsFiles {
    std::string certificateFile;
    std::string keyFile;
};

// One listening address and what it serves.
struct HttpListener {
    std::string host = "127.0.0.1";
    int port = 0; // 0 picks a free port
    // Methods handed to the handler; any other is answered 405 without reaching it.
    std::vector<std::string> methods = {"GET"};
    std::optional<HttpTlsFiles> tls;
    HttpHandler handler;
    // The answer to a body over the limit, when it should say more than a bare 413 (a page
    // for a browser); the status stays 413.
    std::function<HttpResponse()> bodyTooLarge = {};
};

// The limits every listener enforces alike.
struct HttpLimits {
    // From connecting, or from the previous answer, to the end of the next request's head.
    std::chrono::milliseconds requestHeadDeadline{5000};
    // A connection that neither sends nor takes anything for this long is closed.
    std::chrono::seconds idleTimeout{10};
    unsigned maxConnections = 4096;
    unsigned maxConnectionsPerAddress = 256;
    std::size_t maxBodyBytes = 64 * 1024;
    // Each connection's working memory, which the library clears after every request: enough
    // for the largest head a request may have (a 4 KiB query, 8 KiB of headers) and the
    // answer's head, and no more, since clearing more costs every request. A longer head is
    // answered 414 or 431. Bodies do not live there: they are handed over piece by piece.
    std::size_t connectionMemoryBytes = 16 * 1024;
    unsigned ioThreads = 16;
    bool accessLog = true;
    // Peers (canonical address texts) whose X-Real-IP header names the client: the chain's
    // balancer. A request's address, for the password checks and the log, is then the client's.
    std::vector<std::string> trustedProxies;
};

} // namespace vserver
