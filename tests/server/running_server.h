/*
 * Serves the fixture's handler over HTTP from a thread of the test process, so that tests send
 * real requests and still reach the store directly.
 */
#pragma once

#include "server/http/http_server.h"
#include "server/protocol/message_exchange.h"
#include "server_fixture.h"

#include <httplib.h>

#include <thread>

namespace vserver::test {

// The service fixture behind a real HTTP server on a free loopback port.
class RunningServer : public ServiceFixture {
public:
    explicit RunningServer(Backend backend = Backend::sqlite)
        : ServiceFixture(backend),
          http({{"127.0.0.1", 0, {"GET"}, std::nullopt, messageExchange(handler)}}, limits()) {
        // Binding comes before the thread starts, so the port is known once the constructor
        // returns; it is -1 if binding failed.
        const auto ports = http.bind();
        port = ports ? ports->front() : -1;
        serving = std::thread([this] { http.serve(); });
    }
    ~RunningServer() {
        // Must precede the join, which waits for serve() to return.
        http.stop();
        serving.join();
    }

    static HttpLimits limits() {
        HttpLimits l;
        l.ioThreads = 64;
        l.accessLog = false;
        return l;
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        return c;
    }

    HttpServer http;
    int port = -1;
    std::thread serving;
};

} // namespace vserver::test
