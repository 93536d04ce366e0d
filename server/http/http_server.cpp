#include "server/http/http_server.h"

#include "server/http/access_log.h"
#include "server/http/client_address.h"
#include "server/http/connection_deadlines.h"
#include "server/http/listen_socket.h"
#include "server/http/log_queue.h"
#include "server/http/parsed_head.h"
#include "server/http/security_headers.h"

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>
#include <unordered_map>

namespace vserver {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Listening;

// One open connection: its deadline and its peer's address.
struct ConnectionState {
    explicit ConnectionState(int fd) : clock(fd) {}
    ConnectionDeadlines::Clock clock;
    std::string peer;
};

// One request on its way through the layer. The connection owns it until the request is
// done; a responder handed to another thread keeps it alive beyond that.
struct Exchange {
    std::shared_ptr<Listening> listening;
    MHD_Connection *connection = nullptr;
    ConnectionState *state = nullptr;
    std::string rawTarget;
    std::string method;
    bool started = false; // the head has arrived
    bool handed = false;  // the handler has the request
    std::string body;
    bool bodyTooLarge = false;
    bool streamed = false; // the answer comes piece by piece

    std::mutex mutex; // guards answer and awaiting
    std::optional<HttpResponse> answer;
    bool awaiting = false; // the connection is (about to be) suspended for the answer
    bool resumed = false;  // counted in Listening::resuming until its answer is taken (l.mutex)

    // What the access line tells, filled in when the answer is queued; the client's address
    // once the request reached the handler (behind a trusted proxy, the one it named).
    std::string client;
    int status = 0;
    std::size_t bytes = 0;
    std::string note;
};

struct Listening : std::enable_shared_from_this<Listening> {
    HttpListener listener;
    HttpLimits limits;
    ListenSocket socket;
    std::string certificatePem, keyPem;
    ConnectionDeadlines *deadlines = nullptr;
    LogQueue *log = nullptr;
    std::atomic<unsigned> *openConnections = nullptr; // on every listener together
    MHD_Daemon *daemon = nullptr;

    std::mutex mutex; // guards stopping, finished, suspended, resuming
    bool stopping = false;
    bool finished = false;
    // Exchanges whose connection is suspended until their answer: whoever takes one out of
    // here resumes its connection, exactly once.
    std::unordered_map<Exchange *, std::shared_ptr<Exchange>> suspended;
    std::size_t resuming = 0; // resumed, answer not yet taken by the connection
    std::condition_variable resumed;

    bool allows(std::string_view method) const {
        const auto &m = listener.methods;
        return std::find(m.begin(), m.end(), method) != m.end();
    }
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string peerAddress(MHD_Connection *connection) {
    const MHD_ConnectionInfo *info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "";
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr *address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

// Hands a large body to the library piece by piece.
struct PieceReader {
    HttpBodyPieces pieces;
    std::shared_ptr<Exchange> exchange;
    std::string pending;
    std::size_t offset = 0;
    bool ended = false;

    static ssize_t read(void *cls, uint64_t, char *buffer, size_t max) {
        auto &reader = *static_cast<PieceReader *>(cls);
        try {
            while (reader.offset == reader.pending.size()) {
                if (reader.ended)
                    return MHD_CONTENT_READER_END_OF_STREAM;
                reader.pending = reader.pieces();
                reader.offset = 0;
                reader.ended = reader.pending.empty();
            }
        } catch (const std::exception &e) {
            reader.exchange->note = std::string("answer cut off: ") + e.what();
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        const std::size_t n = std::min(max, reader.pending.size() - reader.offset);
        std::copy_n(reader.pending.data() + reader.offset, n, buffer);
        reader.offset += n;
        reader.exchange->bytes += n;
        if (reader.exchange->state)
            reader.exchange->state->clock.progress();
        return static_cast<ssize_t>(n);
    }
    static void release(void *cls) { delete static_cast<PieceReader *>(cls); }
};

MHD_Result queue(const std::shared_ptr<Exchange> &exchange, HttpResponse response) {
    Exchange &ex = *exchange;
    if (ex.state)
        ex.state->clock.disarm();
    MHD_Response *r = nullptr;
    if (response.pieces) {
        // However long the answer takes, only a peer that stops reading is cut: the library's
        // own timeout is off for this connection and the connection's clock watches instead.
        MHD_set_connection_option(ex.connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
        ex.streamed = true;
        if (ex.state)
            ex.state->clock.armIdle(ex.listening->limits.idleTimeout);
    }
    ex.status = response.status;
    ex.note = std::move(response.logNote);
    if (response.pieces) {
        auto *reader = new PieceReader{std::move(response.pieces), exchange, {}, 0, false};
        r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &PieceReader::read,
                                              reader, &PieceReader::release);
        if (!r)
            delete reader;
    } else {
        ex.bytes = response.body.size();
        r = MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                            MHD_RESPMEM_MUST_COPY);
    }
    if (!r)
        return MHD_NO;
    if (!response.contentType.empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    completeSecurityHeaders(response.headers, ex.listening->listener.tls.has_value());
    for (const auto &[name, value] : response.headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(ex.connection, static_cast<unsigned>(response.status), r);
    MHD_destroy_response(r);
    return queued;
}

HttpResponse plain(int status, std::string body, std::string note = {}) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::move(body);
    r.logNote = std::move(note);
    return r;
}

HttpResponse tooLarge(const HttpListener &listener) {
    if (!listener.bodyTooLarge)
        return plain(413, "Payload Too Large");
    HttpResponse r = listener.bodyTooLarge();
    r.status = 413;
    return r;
}

// Resumes a suspended connection, whose I/O thread then takes its answer; l.mutex held.
void resume(Listening &l, Exchange &ex) {
    ++l.resuming;
    ex.resumed = true;
    MHD_resume_connection(ex.connection);
}

// The resumed connection has taken its answer, or is gone without it.
void settle(Listening &l, Exchange &ex) {
    {
        std::lock_guard lock(l.mutex);
        if (!ex.resumed)
            return;
        ex.resumed = false;
        --l.resuming;
    }
    l.resumed.notify_all();
}

// An answer from any thread: kept for the connection, whose I/O thread queues it.
void deliver(const std::shared_ptr<Exchange> &exchange, HttpResponse &&response) {
    {
        std::lock_guard lock(exchange->mutex);
        if (exchange->answer)
            return;
        exchange->answer = std::move(response);
        // Answered before the handler returned: the connection queues it without suspending.
        if (!exchange->awaiting)
            return;
    }
    Listening &l = *exchange->listening;
    std::lock_guard lock(l.mutex);
    if (l.suspended.erase(exchange.get()))
        resume(l, *exchange);
}

// Suspends the connection until the answer comes; resumes it at once when it came meanwhile.
void awaitAnswer(const std::shared_ptr<Exchange> &exchange) {
    Listening &l = *exchange->listening;
    std::lock_guard lock(l.mutex);
    if (l.stopping) {
        std::lock_guard answerLock(exchange->mutex);
        if (!exchange->answer)
            exchange->answer = plain(503, "Service Unavailable", "stopping");
        MHD_suspend_connection(exchange->connection);
        resume(l, *exchange);
        return;
    }
    l.suspended.emplace(exchange.get(), exchange);
    MHD_suspend_connection(exchange->connection);
    std::lock_guard answerLock(exchange->mutex);
    if (exchange->answer) {
        l.suspended.erase(exchange.get());
        resume(l, *exchange);
    }
}

HttpRequest requestOf(Exchange &ex, const char *url) {
    HttpRequest request;
    request.method = ex.method;
    request.path = url;
    const std::size_t question = ex.rawTarget.find('?');
    if (question != std::string::npos)
        request.rawQuery = ex.rawTarget.substr(question + 1);
    MHD_get_connection_values(
        ex.connection, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *value) -> MHD_Result {
            static_cast<HttpFields *>(cls)->emplace_back(lowerCase(key), value ? value : "");
            return MHD_YES;
        },
        &request.headers);
    request.body = std::move(ex.body);
    request.peerAddress = clientAddress(ex.state ? ex.state->peer : peerAddress(ex.connection),
                                        request.headers, ex.listening->limits.trustedProxies);
    ex.client = request.peerAddress;
    request.secure = ex.listening->listener.tls.has_value();
    return request;
}

void *onRequestLine(void *cls, const char *uri, MHD_Connection *connection) {
    auto *l = static_cast<Listening *>(cls);
    auto exchange = std::make_shared<Exchange>();
    // The listening state is shared by every exchange, so a late answer finds it still there.
    exchange->listening = l->shared_from_this();
    exchange->connection = connection;
    exchange->rawTarget = uri ? uri : "";
    if (const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
        exchange->state = static_cast<ConnectionState *>(info->socket_context);
    return new std::shared_ptr<Exchange>(std::move(exchange));
}

// A head that a proxy in front could read as another request is refused, and the connection
// closed: whatever follows it (a body, a smuggled request) is never read.
std::optional<HttpResponse> framingRefusal(const Exchange &ex, const char *method, const char *url,
                                           const char *version) {
    const std::optional<RequestHead> head =
        parsedHead(ex.connection, method, url, ex.rawTarget, version);
    FramingCheck check = head ? checkFraming(*head)
                              : FramingCheck{FramingVerdict::badRequest,
                                             "refused: bytes hidden by a NUL or a folded line"};
    if (check.verdict == FramingVerdict::accepted)
        return std::nullopt;
    const bool notFound = check.verdict == FramingVerdict::notFound;
    HttpResponse refusal =
        plain(notFound ? 404 : 400, notFound ? "Not Found" : "Bad Request", check.reason);
    refusal.headers.emplace_back("Connection", "close");
    return refusal;
}

MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                     const char *version, const char *uploadData, size_t *uploadSize,
                     void **context) {
    auto *l = static_cast<Listening *>(cls);
    if (!*context)
        *context = onRequestLine(cls, url, connection);
    const std::shared_ptr<Exchange> &exchange = *static_cast<std::shared_ptr<Exchange> *>(*context);
    Exchange &ex = *exchange;

    if (!ex.started) {
        ex.started = true;
        ex.method = method;
        if (auto refusal = framingRefusal(ex, method, url, version))
            return queue(exchange, std::move(*refusal));
        if (!l->allows(ex.method)) {
            HttpResponse refused = plain(405, "Method Not Allowed");
            std::string allowed;
            for (const auto &m : l->listener.methods)
                allowed += (allowed.empty() ? "" : ", ") + m;
            refused.headers.emplace_back("Allow", allowed);
            return queue(exchange, std::move(refused));
        }
        const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && std::strtoull(length, nullptr, 10) > l->limits.maxBodyBytes)
            return queue(exchange, tooLarge(l->listener));
        return MHD_YES;
    }
    if (*uploadSize) {
        if (ex.body.size() + *uploadSize > l->limits.maxBodyBytes)
            ex.bodyTooLarge = true;
        else
            ex.body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (ex.bodyTooLarge)
        return queue(exchange, tooLarge(l->listener));
    if (!ex.handed) {
        ex.handed = true;
        if (ex.state)
            ex.state->clock.disarm();
        try {
            l->listener.handler(requestOf(ex, url),
                                HttpResponder([exchange](HttpResponse &&response) {
                                    deliver(exchange, std::move(response));
                                }));
        } catch (const std::exception &e) {
            deliver(exchange, plain(500, "", e.what()));
        }
        std::unique_lock lock(ex.mutex);
        if (ex.answer) {
            HttpResponse answer = std::move(*ex.answer);
            lock.unlock();
            return queue(exchange, std::move(answer));
        }
        ex.awaiting = true;
        lock.unlock();
        awaitAnswer(exchange);
        return MHD_YES;
    }
    // Resumed: the answer is there.
    HttpResponse answer;
    {
        std::lock_guard lock(ex.mutex);
        if (!ex.answer)
            return MHD_YES;
        answer = std::move(*ex.answer);
    }
    settle(*l, ex);
    return queue(exchange, std::move(answer));
}

void onRequestDone(void *cls, MHD_Connection *connection, void **context,
                   MHD_RequestTerminationCode why) {
    auto *l = static_cast<Listening *>(cls);
    auto *holder = static_cast<std::shared_ptr<Exchange> *>(*context);
    if (!holder)
        return;
    Exchange &ex = **holder;
    settle(*l, ex);
    const bool cut = ex.state && ex.state->clock.cutWhileStreaming();
    if (ex.streamed)
        MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                                  static_cast<unsigned>(l->limits.idleTimeout.count()));
    if (ex.state)
        ex.state->clock.arm(SteadyClock::now() + l->limits.requestHeadDeadline);
    // Only a request whose head was parsed is logged: nothing half-read reaches the log.
    if (l->log && ex.started) {
        std::string note = ex.note;
        if (why != MHD_REQUEST_TERMINATED_COMPLETED_OK)
            note += std::string(note.empty() ? "" : "; ") +
                    (cut ? "cut: client too slow" : "connection closed before the end");
        l->log->push(accessLine(std::time(nullptr),
                                !ex.client.empty() ? ex.client
                                : ex.state         ? ex.state->peer
                                                   : "",
                                ex.method, ex.rawTarget, ex.status, ex.bytes, note));
    }
    delete holder;
    *context = nullptr;
}

void onConnection(void *cls, MHD_Connection *connection, void **socketContext,
                  MHD_ConnectionNotificationCode code) {
    auto *l = static_cast<Listening *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        auto *state = new ConnectionState(info ? info->connect_fd : -1);
        state->peer = peerAddress(connection);
        state->clock.arm(SteadyClock::now() + l->limits.requestHeadDeadline);
        l->deadlines->watch(&state->clock);
        l->openConnections->fetch_add(1, std::memory_order_relaxed);
        *socketContext = state;
    } else if (auto *state = static_cast<ConnectionState *>(*socketContext)) {
        l->openConnections->fetch_sub(1, std::memory_order_relaxed);
        l->deadlines->forget(&state->clock);
        delete state;
        *socketContext = nullptr;
    }
}

// The global limit: the one connection too many is closed as soon as it is accepted, so its
// client learns at once, instead of waiting in the listen queue.
MHD_Result onAccept(void *cls, const sockaddr *, socklen_t) {
    auto *l = static_cast<Listening *>(cls);
    return l->openConnections->load(std::memory_order_relaxed) < l->limits.maxConnections ? MHD_YES
                                                                                          : MHD_NO;
}

void onLibraryMessage(void *cls, const char *format, va_list arguments) {
    auto *l = static_cast<Listening *>(cls);
    if (!l->log)
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = std::string("http: ") + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    l->log->push(std::move(line));
}

bool readFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

struct HttpServer::Impl {
    HttpLimits limits;
    std::unique_ptr<LogQueue> log;
    std::unique_ptr<ConnectionDeadlines> deadlines;
    std::atomic<unsigned> openConnections{0};
    std::vector<std::shared_ptr<Listening>> listenings;
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::string bindFailure;

    bool start(Listening &l);
    void finish(Listening &l);
};

// TLS 1.3 and 1.2 only, key exchanges with forward secrecy only (no static RSA), AEAD ciphers
// only, in the server's order of preference rather than the client's.
constexpr const char *kTlsPriorities =
    "SECURE128:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+CHACHA20-POLY1305:"
    "+AES-128-GCM:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:+DHE-RSA:%SERVER_PRECEDENCE";

bool HttpServer::Impl::start(Listening &l) {
    // The inter-thread channel lets a stop end accepting on every listener at once.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG | MHD_USE_ITC;
    if (l.socket.ipv6)
        flags |= MHD_USE_IPv6;
    if (l.listener.tls)
        flags |= MHD_USE_TLS;
    const unsigned threads = std::max(1u, limits.ioThreads);
    const auto idle = static_cast<unsigned>(limits.idleTimeout.count());
    MHD_OptionItem options[] = {
        {MHD_OPTION_LISTEN_SOCKET, l.socket.fd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
        // The library's own limit, which leaves new connections waiting in the listen queue,
        // stays out of the way of the one onAccept enforces.
        {MHD_OPTION_CONNECTION_LIMIT, std::max(limits.maxConnections, threads) * 2 + threads,
         nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.maxConnectionsPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, idle, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.connectionMemoryBytes),
         nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&onRequestLine), &l},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onRequestDone), &l},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&onConnection), &l},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(kTlsPriorities)},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, l.keyPem.empty() ? nullptr : l.keyPem.data()},
        {MHD_OPTION_HTTPS_MEM_CERT, 0,
         l.certificatePem.empty() ? nullptr : l.certificatePem.data()},
        {MHD_OPTION_END, 0, nullptr},
    };
    if (!l.listener.tls) // the TLS items only where TLS is on
        options[9] = {MHD_OPTION_END, 0, nullptr};
    // The logger first, so that all the library's own messages go through the log queue.
    l.daemon = MHD_start_daemon(flags, 0, &onAccept, &l, &onRequest, &l, MHD_OPTION_EXTERNAL_LOGGER,
                                &onLibraryMessage, &l, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    return l.daemon != nullptr;
}

void HttpServer::Impl::finish(Listening &l) {
    std::unique_lock lock(l.mutex);
    if (l.finished)
        return;
    l.finished = true;
    l.stopping = true;
    // The library must not be stopped with suspended connections: answer them first.
    for (auto &[raw, exchange] : l.suspended) {
        {
            std::lock_guard answerLock(exchange->mutex);
            if (!exchange->answer)
                exchange->answer = plain(503, "Service Unavailable", "stopping");
        }
        resume(l, *exchange);
    }
    l.suspended.clear();
    l.resumed.wait_for(lock, std::chrono::milliseconds(200), [&] { return l.resuming == 0; });
    lock.unlock();
    if (l.daemon)
        MHD_stop_daemon(l.daemon);
    else if (l.socket.fd >= 0)
        ::close(l.socket.fd);
    l.daemon = nullptr;
    l.socket.fd = -1;
}

HttpServer::HttpServer(std::vector<HttpListener> listeners, HttpLimits limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->limits = std::move(limits);
    if (impl_->limits.accessLog)
        impl_->log = std::make_unique<LogQueue>(STDERR_FILENO);
    impl_->deadlines = std::make_unique<ConnectionDeadlines>();
    for (HttpListener &listener : listeners) {
        auto l = std::make_shared<Listening>();
        l->listener = std::move(listener);
        l->limits = impl_->limits;
        l->deadlines = impl_->deadlines.get();
        l->log = impl_->log.get();
        l->openConnections = &impl_->openConnections;
        impl_->listenings.push_back(std::move(l));
    }
}

HttpServer::~HttpServer() {
    for (auto &l : impl_->listenings)
        impl_->finish(*l);
}

std::optional<std::vector<int>> HttpServer::bind() {
    std::vector<int> ports;
    for (auto &l : impl_->listenings) {
        if (const auto &tls = l->listener.tls) {
            for (const auto &[file, pem] : {std::pair{&tls->certificateFile, &l->certificatePem},
                                            std::pair{&tls->keyFile, &l->keyPem}})
                if (!readFile(*file, *pem)) {
                    impl_->bindFailure = *file + ": " + std::strerror(errno);
                    return std::nullopt;
                }
        }
        if (l->socket.fd < 0)
            l->socket = openListenSocket(l->listener.host, l->listener.port);
        if (l->socket.fd < 0) {
            impl_->bindFailure = l->socket.failure;
            return std::nullopt;
        }
        ports.push_back(l->socket.port);
    }
    return ports;
}

const std::string &HttpServer::bindFailure() const {
    return impl_->bindFailure;
}

bool HttpServer::serve() {
    bool started = true;
    for (auto &l : impl_->listenings)
        started = started && l->socket.fd >= 0 && impl_->start(*l);
    if (started) {
        std::unique_lock lock(impl_->mutex);
        impl_->stopRequested.wait(lock, [&] { return impl_->stopping; });
    }
    // No listener takes a new connection while the others finish theirs.
    std::vector<int> quiesced;
    for (auto &l : impl_->listenings)
        if (l->daemon)
            if (const MHD_socket fd = MHD_quiesce_daemon(l->daemon); fd != MHD_INVALID_SOCKET)
                quiesced.push_back(fd);
    for (auto &l : impl_->listenings)
        impl_->finish(*l);
    for (const int fd : quiesced) // the library no longer closes them
        ::close(fd);
    return started;
}

void HttpServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopRequested.notify_all();
}

} // namespace vserver
