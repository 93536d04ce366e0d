#include "running_server.h"

#include <gtest/gtest.h>

using namespace vserver;
using namespace vserver::test;

namespace {

class HttpServerTest : public ::testing::Test, public RunningServer {};

TEST_F(HttpServerTest, ServesTheMessagesOverGet) {
    ASSERT_GT(port, 0);
    auto c = client();
    const auto hello = c.Get("/client/hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(hello->body, "YES");
    EXPECT_EQ(hello->get_header_value("Content-Type"), "text/plain; charset=utf-8");

    const auto login =
        c.Get("/client/getDeviceConf?device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=pw1");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(nlohmann::json::parse(login->body)["data"]["DeviceName"], "收银台一号");

    const auto missing = c.Get("/client/unknown?device_id=A1B2C3D4E5F6");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpServerTest, ReadsTheQueryAsSentNotAsTheHttpLibraryDecodesIt) {
    bind("0000000000C3", shop, "a&b=c d");
    auto c = client();
    const auto encoded = c.Get("/client/getDeviceConf?device_id=0000000000C3&device_type=qr_iphone"
                               "&password=a%26b%3Dc%20d");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(nlohmann::json::parse(encoded->body)["result"], 1);
    // A bad escape is refused, where a lenient decoder would pass "%zz" through as text.
    bind("0000000000C4", shop, "%zz");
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
    const auto body = c.Post("/client/getDeviceConf", "device_id=A1B2C3D4E5F6", "text/plain");
    ASSERT_TRUE(body);
    EXPECT_NE(body->status, 200);
}

TEST_F(HttpServerTest, OversizedQueriesAreRefusedAndTheServerStaysUp) {
    auto c = client();
    for (const std::size_t size : {std::size_t{5000}, std::size_t{20000}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const auto r = c.Get("/client/getVoucherInfo?device_id=A1B2C3D4E5F6&password=pw1"
                             "&input_type=ecode&voucher_no=" +
                             std::string(size, '9'));
        // Either the envelope's refusal or, past the library's own limit, an answer with no
        // envelope: a terminal takes both as a failed lookup.
        ASSERT_TRUE(r);
        if (r->status == 200)
            EXPECT_EQ(nlohmann::json::parse(r->body)["result"], 0);
        else
            EXPECT_EQ(r->body.find("result"), std::string::npos);
    }
    const auto hello = client().Get("/client/hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->body, "YES");
}

} // namespace
