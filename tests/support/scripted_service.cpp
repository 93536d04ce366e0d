/*
 * Plays the service for tests, answering requests by path from a script and logging them. Requests
 * come in through respond or through the function that transport returns, and both end in
 * answerFor, which logs, waits while answers are held, and then picks an answer. The test thread
 * scripts answers and reads the log while workers make requests, so both sides meet in one
 * mutex-guarded state. That state is shared by pointer and stays alive as long as a transport
 * still holds it.
 */
#include "tests/support/scripted_service.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

struct ScriptedService::Impl {
    // Guards the holding flag, the three answer tables and the log.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::condition_variable released;
    bool holding = false;
    std::map<std::string, ScriptedAnswer> standing;
    // Each of these is used once, oldest first, and goes before a handler or standing answer for
    // the same path.
    std::map<std::string, std::deque<ScriptedAnswer>> queued;
    std::map<std::string, std::function<ScriptedAnswer(const RecordedRequest &)>> handlers;
    std::vector<RecordedRequest> log;

    std::optional<ScriptedAnswer> answerFor(const RecordedRequest &request,
                                            std::chrono::steady_clock::time_point deadline) {
        std::function<ScriptedAnswer(const RecordedRequest &)> handler;
        // A path with nothing scripted gets this 404. Through transport, which drops the status,
        // it looks like an empty body.
        ScriptedAnswer chosen{404, "", 0, "text/plain"};
        {
            std::unique_lock lock(mutex);
            // Logged before the hold, so a test can wait for a request to arrive while its answer
            // is still held back.
            log.push_back(request);
            arrived.notify_all();
            // False means the deadline passed with answers still held; the request stays in the
            // log but uses up no queued answer.
            if (!released.wait_until(lock, deadline, [this] { return !holding; }))
                return std::nullopt;
            // The choice is made after the hold ends, so answers scripted during it still count.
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
        // The handler is a copy and runs after the lock is gone, so it may call back into the
        // script, for instance to read the log, without deadlocking.
        if (handler)
            chosen = handler(request);
        return chosen;
    }
};

ScriptedService::ScriptedService() : impl(std::make_shared<Impl>()) {}

ScriptedService::~ScriptedService() {
    // Wakes workers still waiting on held answers, which would otherwise sit there until their
    // deadlines.
    release();
}

std::optional<ScriptedAnswer>
ScriptedService::respond(const RecordedRequest &request,
                         std::chrono::steady_clock::time_point deadline) const {
    return impl->answerFor(request, deadline);
}

service::Transport ScriptedService::transport(service::TransferLimits limits) const {
    // The script may go before a worker of a terminal that outlives it: the worker then
    // still finds the state it shares.
    std::shared_ptr<Impl> state = impl;
    return [state, limits](const service::Request &request) -> service::Body {
        using namespace std::chrono;
        const auto started = steady_clock::now();
        // One deadline covers both the hold and the delay, as a client's total timeout would.
        const auto deadline = started + milliseconds(limits.totalTimeoutMs);
        RecordedRequest r;
        r.path = request.path;
        r.target = request.address("");
        const auto q = r.target.find('?');
        r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
        const std::optional<ScriptedAnswer> a = state->answerFor(r, deadline);
        if (!a)
            return std::nullopt;
        if (a->delayMs > 0) {
            // The delay counts from the end of the hold. With a limit of 500 ms, a hold of 300 and
            // a delay of 300 make the answer ready at 600, so the worker sleeps until 500 and gets
            // no answer.
            const auto ready = steady_clock::now() + milliseconds(a->delayMs);
            std::this_thread::sleep_until(std::min(ready, deadline));
            if (ready > deadline)
                return std::nullopt;
        }
        // A body of exactly the limit still passes.
        if (a->body.size() > limits.maxBodyBytes)
            return std::nullopt;
        return a->body; // whatever the status, as the HTTP client gives it
    };
}

void ScriptedService::answer(const std::string &path, ScriptedAnswer a) {
    std::lock_guard lock(impl->mutex);
    // Handlers are looked up before standing answers, so an old one would hide the new answer.
    // Queued answers are kept and still go first.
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

// Both texts are pasted into the JSON as they are, so a quote or backslash in them must already be
// escaped. The upgrade answer has result 0, which reads as no offer.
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
    // Reads the log without locking, so the caller must hold the mutex.
    const auto enough = [&] {
        size_t n = 0;
        for (const auto &r : impl->log)
            n += r.path == path;
        return n >= count;
    };
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // Workers hand over to the main thread: keep its events running.
        return QTest::qWaitFor(
            [&] {
                // Locked only for each check and not while events run, so an event handler on this
                // thread can use the script without deadlocking.
                std::lock_guard lock(impl->mutex);
                return enough();
            },
            static_cast<int>(timeout.count()));
    }
    std::unique_lock lock(impl->mutex);
    // Each logged request signals this condition; the count is checked again under the lock at
    // every wake-up.
    return impl->arrived.wait_for(lock, timeout, enough);
}

void ScriptedService::holdAnswers() {
    std::lock_guard lock(impl->mutex);
    // Requests that have already passed the hold check are not affected, even if their delay is
    // still running.
    impl->holding = true;
}

void ScriptedService::release() {
    {
        // Changing the flag under the lock keeps a worker from missing the wake-up between
        // checking the flag and going to sleep.
        std::lock_guard lock(impl->mutex);
        impl->holding = false;
    }
    impl->released.notify_all();
}
