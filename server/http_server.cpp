#include "http_server.h"

#include "access_log.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vserver {

namespace {

// One write per line keeps lines whole when many threads log at once.
void writeLine(std::string line) {
    line += '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

std::string rawQuery(const httplib::Request &request) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    return std::string(question == std::string_view::npos ? std::string_view()
                                                          : target.substr(question + 1));
}

HttpRequest exchangeRequest(const httplib::Request &request) {
    HttpRequest out;
    out.method = request.method;
    out.path = request.path;
    out.rawQuery = rawQuery(request);
    for (const auto &[name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        out.headers.emplace_back(std::move(lower), value);
    }
    out.body = request.body;
    out.peerAddress = request.remote_addr;
    return out;
}

} // namespace

struct HttpServer::Impl {
    struct Listening {
        HttpListener listener;
        httplib::Server server;
        int socket = -1;
        std::thread thread;
    };
    HttpLimits limits;
    std::vector<std::unique_ptr<Listening>> listeners;

    void prepare(Listening &l);
};

void HttpServer::Impl::prepare(Listening &l) {
    httplib::Server &server = l.server;
    const unsigned threads = limits.ioThreads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_payload_max_length(limits.maxBodyBytes);
    // Answers go out at once instead of waiting on the peer's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // The library's own options share the port (SO_REUSEPORT): a second server started on the
    // same port would then take half the terminals' connections unnoticed. Only reuse an
    // address left in TIME_WAIT, and keep the socket to widen its backlog after binding.
    server.set_socket_options([&l](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        l.socket = sock;
    });

    const auto serve = [&l](const httplib::Request &request, httplib::Response &response) {
        const auto &allowed = l.listener.methods;
        // The library routes HEAD to the GET handlers; HEAD is served only when allowed.
        if (std::find(allowed.begin(), allowed.end(), request.method) == allowed.end()) {
            response.status = 405;
            return;
        }
        std::promise<HttpResponse> answer;
        auto answered = answer.get_future();
        l.listener.handler(exchangeRequest(request),
                           HttpResponder([&answer](HttpResponse &&r) { answer.set_value(r); }));
        HttpResponse r = answered.get();
        response.status = r.status;
        for (const auto &[name, value] : r.headers)
            response.headers.emplace(name, value);
        if (r.pieces) {
            std::string body;
            for (std::string piece = r.pieces(); !piece.empty(); piece = r.pieces())
                body += piece;
            r.body = std::move(body);
        }
        if (!r.body.empty() || !r.contentType.empty())
            response.set_content(std::move(r.body), r.contentType.c_str());
    };
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Patch(".*", serve);
    server.Delete(".*", serve);
    server.Options(".*", serve);
    if (limits.accessLog)
        server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
            writeLine(accessLine(std::time(nullptr), request.remote_addr, request.method,
                                 request.target, response.status, response.body.size()));
        });
}

HttpServer::HttpServer(std::vector<HttpListener> listeners, HttpLimits limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    for (HttpListener &listener : listeners) {
        auto l = std::make_unique<Impl::Listening>();
        l->listener = std::move(listener);
        impl_->prepare(*l);
        impl_->listeners.push_back(std::move(l));
    }
}

HttpServer::~HttpServer() {
    stop();
    for (auto &l : impl_->listeners)
        if (l->thread.joinable())
            l->thread.join();
}

std::optional<std::vector<int>> HttpServer::bind() {
    std::vector<int> ports;
    for (auto &l : impl_->listeners) {
        if (l->listener.tls)
            return std::nullopt; // this layer serves plain HTTP only
        httplib::Server &server = l->server;
        const auto &host = l->listener.host;
        const int port =
            l->listener.port == 0
                ? server.bind_to_any_port(host.c_str())
                : (server.bind_to_port(host.c_str(), l->listener.port) ? l->listener.port : -1);
        if (port < 0)
            return std::nullopt;
        // The library listens with a backlog of 5: many terminals connecting at once would see
        // their connection attempts dropped and retried a second later. Listening again only
        // widens the queue.
        if (l->socket >= 0)
            ::listen(l->socket, SOMAXCONN);
        ports.push_back(port);
    }
    return ports;
}

bool HttpServer::serve() {
    std::vector<std::future<bool>> served;
    for (auto &l : impl_->listeners)
        served.push_back(
            std::async(std::launch::async, [&l] { return l->server.listen_after_bind(); }));
    bool ok = true;
    for (auto &s : served)
        ok = s.get() && ok;
    return ok;
}

void HttpServer::stop() {
    for (auto &l : impl_->listeners)
        l->server.stop();
}

} // namespace vserver
