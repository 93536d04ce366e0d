#pragma once

// An in-memory voucher service for tests: its transport answers from a script (a standing
// answer per path, a queue of one-off answers, or a handler) and records every request.
// Nothing opens a port; LoopbackService serves the same script over HTTP for the HTTP
// client's own tests.

#include "service/http_get.h"
#include "service/transport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct RecordedRequest {
    std::string path;   // e.g. "/client/getDeviceConf"
    std::string target; // the request target as sent: path and raw query
    std::string query;  // the raw query string after "?" (still percent-encoded)
};

struct ScriptedAnswer {
    int status = 200;
    std::string body;
    int delayMs = 0; // wait before answering; past the transfer bound it is no answer
    std::string contentType = "application/json";
    static ScriptedAnswer json(std::string body, int delayMs = 0) {
        return {200, std::move(body), delayMs, "application/json"};
    }
    static ScriptedAnswer text(std::string body) { return {200, std::move(body), 0, "text/plain"}; }
};

class ScriptedService {
public:
    ScriptedService();
    ~ScriptedService();
    ScriptedService(const ScriptedService &) = delete;
    ScriptedService &operator=(const ScriptedService &) = delete;

    // The transport of a terminal talking to this service. An answer held or delayed past
    // `limits.totalTimeoutMs`, or a body over `limits.maxBodyBytes`, is no answer, as over HTTP.
    service::Transport transport(service::TransferLimits limits = {}) const;

    // The answer to one request as the service gives it (records it; waits while held,
    // at most until `deadline`). Nothing when the deadline passed first.
    std::optional<ScriptedAnswer> respond(const RecordedRequest &request,
                                          std::chrono::steady_clock::time_point deadline =
                                              std::chrono::steady_clock::time_point::max()) const;

    // Every request to `path` gets `answer` (until replaced).
    void answer(const std::string &path, ScriptedAnswer answer);
    // The next request to `path` gets `answer`; queued ones go before the standing answer.
    void answerOnce(const std::string &path, ScriptedAnswer answer);
    // Full control: the handler decides the answer (it runs on the requesting thread).
    void handle(const std::string &path, std::function<ScriptedAnswer(const RecordedRequest &)> h);
    // The answers of a service that works: hello "YES", upgrade result 0, login result 1.
    void answerStartupAndLogin(const std::string &deviceName = "一号店收银台",
                               const std::string &supportTel = "400-800-1234");

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string &path) const;
    // Waits until at least `count` requests to `path` arrived (false on timeout).
    bool waitForRequests(const std::string &path, size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Holds every answer until release() (for overlapping-worker tests).
    void holdAnswers();
    void release();

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};
