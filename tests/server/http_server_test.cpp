/*
 * Checks the HTTP server by sending it requests and reading what comes back. The first tests use
 * the server that RunningServer provides, with its terminal messages. The later ones use
 * Listeners, where a test writes its own handlers, passes them to serve(), which binds and starts
 * a serving thread, and then sends requests to the numbers left in ports. Handlers run on the
 * server's threads while the test body acts as client, so whatever both touch is guarded by a
 * mutex. The server must be stopped before its thread can be joined. The TLS tests use the openssl
 * and curl commands as clients and skip themselves without them.
 */
#include "running_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <thread>

using namespace vserver;
using namespace vserver::test;

namespace {

// Googletest builds a new fixture object for each test, so the RunningServer base is constructed
// before the test body and destroyed after it.
class HttpServerTest : public ::testing::Test, public RunningServer {};

TEST_F(HttpServerTest, ServesTheMessagesOverGet) {
    ASSERT_GT(port, 0);
    auto c = client();
    const auto hello = c.Get("/client/hello");
    // The client's result is empty when no response arrived at all, so it has to be asserted
    // before it is dereferenced.
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(hello->body, "YES");
    EXPECT_EQ(hello->get_header_value("Content-Type"), "text/plain; charset=utf-8");

    const auto login =
        c.Get("/client/getDeviceConf?device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // The body is parsed rather than compared as text, so the order of its keys and the way it
    // escapes characters do not matter here.
    EXPECT_EQ(nlohmann::json::parse(login->body)["data"]["DeviceName"], "收银台一号");

    const auto missing = c.Get("/client/unknown?device_id=A1B2C3D4E5F6");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpServerTest, ReadsTheQueryAsSentNotAsTheHttpLibraryDecodesIt) {
    // The password holds both separators of a query string, and a space, so it can only arrive
    // whole if the query is split before it is decoded.
    bind("0000000000C3", shop, "a&b=c d");
    auto c = client();
    // Here %26 is &, %3D is = and %20 is a space. Decoding first would give password=a&b=c d,
    // which splits into a password of just "a", and the login would fail.
    const auto encoded = c.Get("/client/getDeviceConf?device_id=0000000000C3&device_type=qr_iphone"
                               "&password=a%26b%3Dc%20d");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(nlohmann::json::parse(encoded->body)["result"], 1);
    // A bad escape is refused, where a lenient decoder would pass "%zz" through as text.
    bind("0000000000C4", shop, "%zz");
    // The bound password is the very text that is sent, so a decoder that let it through would log
    // in with result 1. Only refusing the escape gives 0.
    const auto bad =
        c.Get("/client/getDeviceConf?device_id=0000000000C4&device_type=qr_iphone&password=%zz");
    ASSERT_TRUE(bad);
    EXPECT_EQ(nlohmann::json::parse(bad->body)["result"], 0);
}

TEST_F(HttpServerTest, OnlyGetIsServed) {
    auto c = client();
    const auto post = c.Post("/client/hello", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_NE(post->status, 200);
    // The device id travels in the body here, which must not be accepted in place of a query.
    const auto body = c.Post("/client/getDeviceConf", "device_id=A1B2C3D4E5F6", "text/plain");
    ASSERT_TRUE(body);
    EXPECT_NE(body->status, 200);
}

TEST_F(HttpServerTest, OversizedQueriesAreRefusedAndTheServerStaysUp) {
    auto c = client();
    // The sizes count the nines in voucher_no alone. They are spelled as std::size_t so that the
    // braced list has one element type and matches the std::string constructor.
    for (const std::size_t size : {std::size_t{5000}, std::size_t{20000}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const auto r = c.Get("/client/getVoucherInfo?device_id=A1B2C3D4E5F6&password=pw1"
                             "&input_type=ecode&voucher_no=" +
                             std::string(size, '9'));
        // Either the envelope's refusal or, past the library's own limit, an answer with no
        // envelope: a terminal takes both as a failed lookup.
        ASSERT_TRUE(r);
        // Which sizes get which kind of refusal is left open. A 200 must carry JSON with result 0,
        // and any other status must not mention a result.
        if (r->status == 200)
            EXPECT_EQ(nlohmann::json::parse(r->body)["result"], 0);
        else
            EXPECT_EQ(r->body.find("result"), std::string::npos);
    }
    // A new client is used, so a connection closed by one of the refusals cannot affect this
    // check.
    const auto hello = client().Get("/client/hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->body, "YES");
}

} // namespace

namespace {

// A second listener as the management platform uses it: other methods allowed, the request as
// parsed handed over, answers given later from another thread or piece by piece.
class Listeners : public ::testing::Test {
protected:
    static HttpLimits limits() {
        HttpLimits l;
        l.ioThreads = 2;
        l.accessLog = false;
        return l;
    }
    // Binds on the calling thread and only then starts the serving thread, so that ports is filled
    // when this returns. The tests ask for port 0, and the numbers the system chose are known only
    // after bind().
    void serve(std::vector<HttpListener> listeners) {
        http = std::make_unique<HttpServer>(std::move(listeners), limits());
        const auto bound = http->bind();
        ASSERT_TRUE(bound);
        ports = *bound;
        serving = std::thread([this] { http->serve(); });
    }
    // stop() comes before the join because the thread stays in serve() until then. The answering
    // threads are joined last, since handlers add to that list while the server runs.
    ~Listeners() override {
        if (http) {
            http->stop();
            serving.join();
        }
        for (auto &t : later)
            t.join();
    }

    // Null before serve() and after a test has shut the server down itself. The destructor takes
    // null to mean that there is nothing to stop or join.
    std::unique_ptr<HttpServer> http;
    // In the order of the listeners given to serve(): ports[0] belongs to the first.
    std::vector<int> ports;
    std::thread serving;
    std::vector<std::thread> later;
    // Guards later, because handlers may run on more than one I/O thread and append at the same
    // time.
    std::mutex laterLock;
};

TEST_F(Listeners, EachListenerServesItsOwnMethodsWithItsOwnHandler) {
    HttpHandler echo = [this](HttpRequest &&request, const HttpResponder &respond) {
        // Answered from another thread, after the handler has returned.
        std::lock_guard lock(laterLock);
        // Both parameters are references that may not outlive the handler call, so the thread owns
        // the moved request and its own copy of the responder.
        later.emplace_back([request = std::move(request), respond] {
            HttpResponse r;
            r.contentType = "text/plain";
            // The same name twice must reach the client as two headers, not as one that replaced
            // the other. The count is checked below.
            r.headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
            // Asked for in lower case although the client sends "Cookie", so the lookup has to
            // ignore case. A missing header gives null, written as "-".
            const std::string *cookie = request.header("cookie");
            r.body = request.method + " " + request.path + " " + request.rawQuery + " " +
                     request.body + " " + (cookie ? *cookie : "-") + " " + request.peerAddress;
            respond.send(std::move(r));
        });
    };
    HttpHandler pieces = [](HttpRequest &&, const HttpResponder &respond) {
        HttpResponse r;
        r.contentType = "text/plain";
        // Each call yields the next piece of the body and an empty string ends it. The counter
        // lives in the closure: n runs from 0 to 999 and gives one digit each time, so the body is
        // 1000 characters, "0123456789" over and over.
        r.pieces = [n = 0]() mutable { return n < 1000 ? std::to_string(n++ % 10) : ""; };
        respond.send(std::move(r));
    };
    // The two listeners differ in allowed methods and in handler. Port 0 lets the system pick a
    // free port, and nullopt for the TLS files means plain HTTP.
    serve({{"127.0.0.1", 0, {"GET", "POST"}, std::nullopt, echo},
           {"127.0.0.1", 0, {"GET"}, std::nullopt, pieces}});
    ASSERT_EQ(ports.size(), 2u);

    httplib::Client admin("127.0.0.1", ports[0]);
    admin.set_read_timeout(10, 0);
    const auto posted = admin.Post("/login%20page?x=%41", {{"Cookie", "session=s1"}},
                                   "user=a&password=b", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    // The path arrives decoded, with %20 turned into a space, while the query keeps its %41 and is
    // not turned into "A".
    EXPECT_EQ(posted->body, "POST /login page x=%41 user=a&password=b session=s1 127.0.0.1");
    EXPECT_EQ(posted->get_header_value_count("Set-Cookie"), 2u);
    const auto put = admin.Put("/x", "", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);

    httplib::Client terminals("127.0.0.1", ports[1]);
    terminals.set_read_timeout(10, 0);
    const auto streamed = terminals.Get("/records");
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->body.size(), 1000u);
    EXPECT_EQ(streamed->body.substr(0, 12), "012345678901");
    // POST was accepted on the first listener, so this 405 shows that the allowed methods belong
    // to a listener and not to the whole server.
    const auto refused = terminals.Post("/records", "", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
}

TEST_F(Listeners, AnExchangeLeftUnansweredIsAnswered500AndAStopAnswersTheWaiting) {
    std::mutex parkedLock;
    std::vector<HttpResponder> parked;
    HttpHandler handler = [&](HttpRequest &&request, const HttpResponder &respond) {
        if (request.path == "/drop")
            return; // the responder goes: 500
        std::lock_guard lock(parkedLock);
        // Keeping a copy of the responder holds the exchange open after the handler returns. On
        // /drop no copy is kept, which is what brings the 500.
        parked.push_back(respond); // never answered until the server stops
    };
    serve({{"127.0.0.1", 0, {"GET"}, std::nullopt, handler}});
    httplib::Client c("127.0.0.1", ports[0]);
    c.set_read_timeout(10, 0);
    const auto dropped = c.Get("/drop");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 500);

    // Get blocks until an answer or a disconnect, so the waiting request needs a thread of its own
    // while the test stops the server.
    std::thread waiting([&] {
        httplib::Client w("127.0.0.1", ports[0]);
        w.set_read_timeout(30, 0);
        const auto r = w.Get("/wait");
        // Answered 503 by the stop, or cut off by it: never left hanging.
        EXPECT_TRUE(!r || r->status == 503);
    });
    // Waits up to 1000 times 10 ms for the request to be parked, so that the stop really meets a
    // waiting exchange. The lock is released before each sleep, or the handler could not park it.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(parkedLock);
            if (!parked.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    http->stop();
    serving.join();
    // Destroying the server here makes the parked responders outlive it, and tells the fixture's
    // destructor that the shutdown is done. The waiting client is joined after that, as the stop
    // is what releases it.
    http.reset();
    waiting.join();
    // A late answer after the stop goes nowhere, harmlessly.
    std::lock_guard lock(parkedLock);
    for (auto &r : parked)
        r.send({});
}

} // namespace

namespace {

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers judge by the output alone.
std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

TEST_F(Listeners, ATlsListenerServesHttps) {
    // Each command that is found prints one line, so the count is 2 only when both exist. The
    // digit is searched for because wc may pad its output with spaces.
    if (run("(command -v openssl; command -v curl) | wc -l").find('2') == std::string::npos)
        GTEST_SKIP() << "needs the openssl and curl commands";
    // Only its directory is used, as a place for the key and certificate.
    TempDatabase files;
    const auto key = (files.dir() / "key.pem").string();
    const auto cert = (files.dir() / "cert.pem").string();
    // The certificate signs itself, which is why curl is run with -k below, and -nodes leaves the
    // key without a passphrase.
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key +
        " -out " + cert + " 2>/dev/null");
    HttpHandler hello = [](HttpRequest &&request, const HttpResponder &respond) {
        HttpResponse r;
        r.contentType = "text/plain";
        r.body = request.secure ? "secure" : "plain";
        respond.send(std::move(r));
    };
    serve({{"127.0.0.1", 0, {"GET"}, HttpTlsFiles{cert, key}, hello}});
    EXPECT_EQ(run("curl -sk --max-time 20 https://127.0.0.1:" + std::to_string(ports[0]) + "/"),
              "secure");
    // Plain HTTP on the TLS port gets no answer.
    EXPECT_EQ(run("curl -s --max-time 20 http://127.0.0.1:" + std::to_string(ports[0]) + "/"), "");
}

// The suite openssl's client settles on with these options ("" when the handshake fails).
std::string negotiated(int port, const std::string &options) {
    // The summary of -brief goes to standard error, hence 2>&1. Empty input lets the client end
    // after the handshake, and timeout bounds a connection that hangs.
    const std::string out =
        run("timeout 20 openssl s_client -brief -connect 127.0.0.1:" + std::to_string(port) + " " +
            options + " </dev/null 2>&1");
    const std::string marker = "Ciphersuite: ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos)
        return "";
    // Takes the rest of the marker's line: if the marker is at 40 and is 13 characters long, the
    // name starts at 53 and runs up to the newline.
    const std::size_t from = at + marker.size();
    return out.substr(from, out.find('\n', from) - from);
}

// TLS 1.2 and 1.3 only, forward-secret AEAD suites only, and the server's order wins over the
// client's; every answer, the layer's own refusals included, carries the security headers and
// HSTS.
TEST_F(Listeners, TheTlsListenerSpeaksOnlyCurrentForwardSecretSuitesInItsOwnOrder) {
    if (run("(command -v openssl; command -v curl) | wc -l").find('2') == std::string::npos)
        GTEST_SKIP() << "needs the openssl and curl commands";
    TempDatabase files;
    const auto key = (files.dir() / "key.pem").string();
    const auto cert = (files.dir() / "cert.pem").string();
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key +
        " -out " + cert + " 2>/dev/null");
    HttpHandler hello = [](HttpRequest &&, const HttpResponder &respond) {
        respond.send({200, "text/plain", {}, "hello", {}, {}});
    };
    serve({{"127.0.0.1", 0, {"GET"}, HttpTlsFiles{cert, key}, hello}});
    const int port = ports[0];
    struct Case {
        const char *options;
        const char *suite; // "" for a refused handshake
    };
    // The client's own floor is lowered where it would refuse old versions itself.
    const std::vector<Case> cases = {
        {"-tls1 -cipher DEFAULT@SECLEVEL=0", ""},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", ""},
        {"-tls1_2 -cipher AES256-GCM-SHA384", ""},       // static RSA
        {"-tls1_2 -cipher AES128-SHA@SECLEVEL=0", ""},   // static RSA, CBC
        {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA", ""},    // CBC
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", ""}, // CBC
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384",
         "ECDHE-RSA-AES256-GCM-SHA384"},
        {"-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384",
         "TLS_AES_256_GCM_SHA384"},
        {"-tls1_3 -ciphersuites TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
    };
    // A row offering a single suite shows whether it is accepted. The rows offering two list
    // AES-128 first and expect AES-256, so they fail if the client's order decides.
    for (const Case &c : cases)
        EXPECT_EQ(negotiated(port, c.options), c.suite) << c.options;

    const std::string url = "https://127.0.0.1:" + std::to_string(port);
    // The body is thrown away and -D - prints the response headers to standard output, where run()
    // picks them up.
    const std::string curl = "curl -sk --max-time 20 -o /dev/null -D - ";
    // A request for the handler, a method outside the listener's list, and a path with an encoded
    // slash. The status is not checked, only that a response came and which headers it has.
    for (const std::string &command :
         {curl + url + "/", curl + "-X PUT " + url + "/", curl + url + "/%2Fx"}) {
        SCOPED_TRACE(command);
        const std::string head = run(command);
        EXPECT_NE(head.find("HTTP/"), std::string::npos) << head;
        for (const char *header :
             {"strict-transport-security: max-age=", "x-content-type-options: nosniff",
              "x-frame-options: DENY", "content-security-policy: ", "cache-control: no-store"}) {
            // Header names ignore case and may arrive in lower case, so both sides are lowered
            // before the search. The cast to unsigned char is needed because tolower is undefined
            // for negative values.
            std::string lower = head, wanted = header;
            for (char &ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (char &ch : wanted)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_NE(lower.find(wanted), std::string::npos) << head;
        }
    }
}

} // namespace
