#pragma once

#include <memory>
#include <string>

namespace vserver {

class MessageHandler;

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0; // 0 picks a free port
    int threads = 128;
    bool accessLog = true;
};

// Serves the messages over HTTP GET with cpp-httplib's thread pool. One pool thread serves
// one connection while it is kept alive, so the pool bounds the connections served at once.
class HttpServer final {
public:
    HttpServer(MessageHandler &handler, ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds the address; the port actually bound, or -1 when binding failed.
    int bind();
    // Serves until stop(); returns false when it could not serve.
    bool serve();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vserver
