#include "tests/support/scripted_service.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <httplib.h>

struct ScriptedService::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::condition_variable released;
    bool holding = false;
    std::map<std::string, ScriptedAnswer> standing;
    std::map<std::string, std::deque<ScriptedAnswer>> queued;
    std::map<std::string, std::function<ScriptedAnswer(const RecordedRequest &)>> handlers;
    std::vector<RecordedRequest> log;

    ScriptedAnswer answerFor(const RecordedRequest &request) {
        std::function<ScriptedAnswer(const RecordedRequest &)> handler;
        ScriptedAnswer chosen{404, "", 0, "text/plain"};
        {
            std::unique_lock lock(mutex);
            log.push_back(request);
            arrived.notify_all();
            released.wait(lock, [this] { return !holding; });
            auto q = queued.find(request.path);
            if (q != queued.end() && !q->second.empty()) {
                chosen = std::move(q->second.front());
                q->second.pop_front();
            } else if (auto h = handlers.find(request.path); h != handlers.end()) {
                handler = h->second;
            } else if (auto s = standing.find(request.path); s != standing.end()) {
                chosen = s->second;
            }
        }
        if (handler)
            chosen = handler(request);
        return chosen;
    }
};

ScriptedService::ScriptedService() : impl(std::make_unique<Impl>()) {
    impl->server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        RecordedRequest r;
        r.path = req.path;
        r.target = req.target;
        const auto q = req.target.find('?');
        r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        ScriptedAnswer a = impl->answerFor(r);
        if (a.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
        res.status = a.status;
        res.set_content(a.body, a.contentType.c_str());
    });
    boundPort = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
    while (!impl->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedService::~ScriptedService() {
    release();
    impl->server.stop();
    if (impl->thread.joinable())
        impl->thread.join();
}

std::string ScriptedService::baseAddress() const {
    return "http://127.0.0.1:" + std::to_string(boundPort);
}

void ScriptedService::answer(const std::string &path, ScriptedAnswer a) {
    std::lock_guard lock(impl->mutex);
    impl->handlers.erase(path);
    impl->standing[path] = std::move(a);
}

void ScriptedService::answerOnce(const std::string &path, ScriptedAnswer a) {
    std::lock_guard lock(impl->mutex);
    impl->queued[path].push_back(std::move(a));
}

void ScriptedService::handle(const std::string &path,
                             std::function<ScriptedAnswer(const RecordedRequest &)> h) {
    std::lock_guard lock(impl->mutex);
    impl->handlers[path] = std::move(h);
}

void ScriptedService::answerStartupAndLogin(const std::string &deviceName,
                                            const std::string &supportTel) {
    answer("/client/hello", ScriptedAnswer::text("YES"));
    answer("/client/upgrade", ScriptedAnswer::json(R"({"result":0,"data":{}})"));
    answer("/client/getDeviceConf",
           ScriptedAnswer::json(R"({"result":1,"data":{"DeviceName":")" + deviceName +
                                R"(","SupportTel":")" + supportTel + R"("}})"));
}

std::vector<RecordedRequest> ScriptedService::requests() const {
    std::lock_guard lock(impl->mutex);
    return impl->log;
}

std::vector<RecordedRequest> ScriptedService::requestsTo(const std::string &path) const {
    std::lock_guard lock(impl->mutex);
    std::vector<RecordedRequest> out;
    for (const auto &r : impl->log)
        if (r.path == path)
            out.push_back(r);
    return out;
}

bool ScriptedService::waitForRequests(const std::string &path, size_t count,
                                      std::chrono::milliseconds timeout) const {
    const auto enough = [&] {
        size_t n = 0;
        for (const auto &r : impl->log)
            n += r.path == path;
        return n >= count;
    };
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // Workers hand over to the main thread before they send: keep its events running.
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(impl->mutex);
                return enough();
            },
            static_cast<int>(timeout.count()));
    }
    std::unique_lock lock(impl->mutex);
    return impl->arrived.wait_for(lock, timeout, enough);
}

void ScriptedService::holdAnswers() {
    std::lock_guard lock(impl->mutex);
    impl->holding = true;
}

void ScriptedService::release() {
    {
        std::lock_guard lock(impl->mutex);
        impl->holding = false;
    }
    impl->released.notify_all();
}
