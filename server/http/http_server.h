#pragma once

#include "server/http/http_exchange.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vserver {

// Serves one or more listeners, each with its own handler, under the same limits.
class HttpServer final {
public:
    HttpServer(std::vector<HttpListener> listeners, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds every listener: the ports actually bound, in the listeners' order, or nothing when
    // one of them could not be bound.
    std::optional<std::vector<int>> bind();
    // Why bind() failed: the address and the system's reason ("127.0.0.1:8472: Address already
    // in use"), or the certificate or key that could not be read.
    const std::string &bindFailure() const;
    // Serves until stop(); returns false when it could not serve.
    bool serve();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vserver
