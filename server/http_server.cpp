#include "http_server.h"

#include "access_log.h"
#include "message_handler.h"

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace vserver {

namespace {

// One write per line keeps lines whole when many threads log at once.
void writeLine(std::string line) {
    line += '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

std::string_view rawQuery(const httplib::Request &request) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

} // namespace

struct HttpServer::Impl {
    Impl(MessageHandler &h, ServerOptions o) : handler(h), options(std::move(o)) {}
    MessageHandler &handler;
    ServerOptions options;
    httplib::Server server;
    int listenSocket = -1;
};

HttpServer::HttpServer(MessageHandler &handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(handler, std::move(options))) {
    httplib::Server &server = impl_->server;
    const int threads = impl_->options.threads;
    server.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_payload_max_length(0);
    // Answers go out at once instead of waiting on the peer's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // The library's own options share the port (SO_REUSEPORT): a second server started on the
    // same port would then take half the terminals' connections unnoticed. Only reuse an
    // address left in TIME_WAIT, and keep the socket to widen its backlog after binding.
    server.set_socket_options([this](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        impl_->listenSocket = sock;
    });

    // Routing stays with the message handler: it knows the seven paths and answers 404 itself.
    server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        try {
            Reply reply = impl_->handler.handle(request.path, rawQuery(request));
            response.status = reply.status;
            response.set_content(std::move(reply.body), reply.contentType.c_str());
        } catch (const std::exception &) {
            // A store that fails (disk full, locked too long) answers with no content, which
            // every terminal worker treats as a failure.
            response.status = 500;
        }
    });
    if (impl_->options.accessLog)
        server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
            writeLine(accessLine(std::time(nullptr), request.remote_addr, request.method,
                                 request.target, response.status, response.body.size()));
        });
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::bind() {
    httplib::Server &server = impl_->server;
    const int port = impl_->options.port == 0
                         ? server.bind_to_any_port(impl_->options.host.c_str())
                         : (server.bind_to_port(impl_->options.host.c_str(), impl_->options.port)
                                ? impl_->options.port
                                : -1);
    // The library listens with a backlog of 5: many terminals connecting at once would see
    // their connection attempts dropped and retried a second later. Listening again only
    // widens the queue.
    if (port > 0 && impl_->listenSocket >= 0)
        ::listen(impl_->listenSocket, SOMAXCONN);
    return port;
}

bool HttpServer::serve() {
    return impl_->server.listen_after_bind();
}

void HttpServer::stop() {
    impl_->server.stop();
}

} // namespace vserver
