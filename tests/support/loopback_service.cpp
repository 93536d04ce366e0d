/*
 * Puts a script behind a real HTTP server: each GET is recorded as path, target and query,
 * answered by the script and sent back after the scripted delay. The server runs on its own thread
 * from construction until destruction. It keeps only a reference to the script, which must
 * therefore outlive it.
 */
#include "tests/support/loopback_service.h"

#include <httplib.h>

#include <thread>

struct LoopbackService::Impl {
    httplib::Server server;
    std::thread thread;
};

LoopbackService::LoopbackService(const ScriptedService &script) : impl(std::make_unique<Impl>()) {
    impl->server.Get(".*", [&script](const httplib::Request &req, httplib::Response &res) {
        RecordedRequest r;
        r.path = req.path;
        r.target = req.target;
        const auto q = req.target.find('?');
        r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        const ScriptedAnswer a = *script.respond(r);
        if (a.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
        res.status = a.status;
        res.set_content(a.body, a.contentType.c_str());
    });
    // Binding before the thread starts makes the port known as soon as the constructor returns.
    boundPort = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
    while (!impl->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackService::~LoopbackService() {
    // Stopping makes the listen call return; without it the join would wait forever.
    impl->server.stop();
    if (impl->thread.joinable())
        impl->thread.join();
}

std::string LoopbackService::baseAddress() const {
    return "http://127.0.0.1:" + std::to_string(boundPort);
}
