#pragma once

// A ScriptedService served over HTTP on a loopback port of the system's choosing, for the
// tests of the HTTP client itself.

#include "tests/support/scripted_service.h"

#include <memory>
#include <string>

class LoopbackService {
public:
    explicit LoopbackService(const ScriptedService &script);
    ~LoopbackService();
    LoopbackService(const LoopbackService &) = delete;
    LoopbackService &operator=(const LoopbackService &) = delete;

    // http://127.0.0.1:PORT
    std::string baseAddress() const;
    int port() const { return boundPort; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int boundPort = 0;
};
