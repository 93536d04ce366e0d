// The synchronous GET against a scripted service on loopback.

#include "service/http_get.h"
#include "service/startup_messages.h"
#include "tests/support/loopback_service.h"

#include <httplib.h>

#include <chrono>
#include <gtest/gtest.h>

namespace {

TEST(HttpGet, SendsTheExactRequestLineAndReadsTheBodyWhateverTheStatus) {
    ScriptedService service;
    LoopbackService loopback(service);
    // The status is 500 on purpose: the body must still be returned, since its result member
    // decides the outcome, not the HTTP status.
    service.answer("/client/getDeviceConf", {500, R"({"result":1})", 0, "application/json"});
    const auto body = service::httpGet(
        service::loginRequest("001A2B3D4E5F", "p&w= 密").address(loopback.baseAddress()));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, R"({"result":1})");
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The password "p&w= 密" arrives as p%26w%3D%20%E5%AF%86, which shows that the client neither
    // decodes nor encodes the address a second time.
    EXPECT_EQ(sent[0].target, "/client/getDeviceConf?device_id=001A2B3D4E5F&device_type=qr_iphone"
                              "&password=p%26w%3D%20%E5%AF%86");
}

TEST(HttpGet, EmptyBodyIsNoContent) {
    ScriptedService service;
    LoopbackService loopback(service);
    service.answer("/client/hello", ScriptedAnswer::text(""));
    const auto body = service::httpGet(loopback.baseAddress() + "/client/hello");
    // An empty answer is still a value, unlike a refused connection; hasContent is what tells it
    // from a useful one.
    ASSERT_TRUE(body);
    EXPECT_FALSE(service::hasContent(body));
}

TEST(HttpGet, RefusedConnectionIsNoAnswer) {
    int port;
    {
        // The server lives only for this block. Its destructor gives the port up, leaving a number
        // that was valid but has no listener of ours.
        ScriptedService script;
        LoopbackService gone(script);
        port = gone.port();
    }
    EXPECT_FALSE(service::httpGet("http://127.0.0.1:" + std::to_string(port) + "/client/hello"));
}

TEST(HttpGet, TheBoundCoversTheWholeExchange) {
    // A service that trickles its body one byte at a time never outlasts the total bound.
    httplib::Server slow;
    slow.Get("/client/hello", [](const httplib::Request &, httplib::Response &res) {
        // The provider never signals the end, so the body is endless. A byte every 100 ms also
        // keeps a longer per-read timeout from firing, which leaves the total bound to end the
        // transfer.
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.write("Y", 1);
        });
    });
    const int port = slow.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { slow.listen_after_bind(); });
    // Waiting here keeps the server's start-up out of the time measured below.
    while (!slow.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    service::TransferLimits limits;
    // About five bytes can arrive in 500 ms; the three seconds allowed below leave room for a slow
    // machine.
    limits.totalTimeoutMs = 500;
    const auto started = std::chrono::steady_clock::now();
    const auto body =
        service::httpGet("http://127.0.0.1:" + std::to_string(port) + "/client/hello", limits);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(body);
    EXPECT_LT(took, std::chrono::seconds(3));
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this stop and join;
    // destroying a joinable thread would terminate the program.
    slow.stop();
    thread.join();
}

TEST(HttpGet, BodyOverTheCapIsNoAnswer) {
    ScriptedService service;
    LoopbackService loopback(service);
    // The body is 4098 bytes, over the first cap of 1024 and under the second of 8192, so the cap
    // alone explains the different results.
    service.answer("/client/getVoucherInfo", ScriptedAnswer::json(std::string(4096, ' ') + "{}"));
    service::TransferLimits limits;
    limits.maxBodyBytes = 1024;
    EXPECT_FALSE(service::httpGet(loopback.baseAddress() + "/client/getVoucherInfo", limits));
    limits.maxBodyBytes = 8192;
    EXPECT_TRUE(service::httpGet(loopback.baseAddress() + "/client/getVoucherInfo", limits));
}

} // namespace
