// Behind the chain's balancer a request's address is the client's, named by the balancer in
// X-Real-IP; nobody else can name one.

#include "nginx_front.h"
#include "raw_connection.h"
#include "server/http/client_address.h"
#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;

namespace {

TEST(ClientAddress, OnlyATrustedProxysSingleWellFormedHeaderNamesTheClient) {
    const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
    struct Case {
        const char *peer;
        HttpFields headers;
        const char *client;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", {{"x-real-ip", "10.0.0.7"}}, "10.0.0.7"},
        {"::ffff:127.0.0.1", {{"x-real-ip", "10.0.0.7"}}, "10.0.0.7"}, // dual-stack listener
        {"::1", {{"x-real-ip", "2001:DB8:0:0::1"}}, "2001:db8::1"},    // canonical text
        {"127.0.0.1", {{"x-real-ip", "::ffff:10.0.0.7"}}, "10.0.0.7"},
        {"127.0.0.1", {}, "127.0.0.1"}, // none: the proxy's own
        {"127.0.0.1", {{"x-real-ip", "10.0.0.7"}, {"x-real-ip", "10.0.0.8"}}, "127.0.0.1"},
        {"127.0.0.1", {{"x-real-ip", "10.0.0.7, 10.0.0.8"}}, "127.0.0.1"},
        {"127.0.0.1", {{"x-real-ip", "evil.example"}}, "127.0.0.1"},
        {"127.0.0.1", {{"x-real-ip", ""}}, "127.0.0.1"},
        {"127.0.0.1", {{"x-real-ip", "10.0.0.7 "}}, "127.0.0.1"},
        {"127.0.0.1", {{"x-forwarded-for", "10.0.0.7"}}, "127.0.0.1"}, // a list anyone extends
        {"10.0.0.5", {{"x-real-ip", "10.0.0.7"}}, "10.0.0.5"},         // not trusted: ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " +
                     (c.headers.empty() ? "" : c.headers.front().second));
        EXPECT_EQ(clientAddress(c.peer, c.headers, trusted), c.client);
    }
    EXPECT_EQ(clientAddress("127.0.0.1", {{"x-real-ip", "10.0.0.7"}}, {}), "127.0.0.1");
}

// A terminal logs in through nginx with the sample configuration, claiming another address:
// the address kept as its known one (its password check's first lane after a restart) is the
// one nginx saw. Without --trusted-proxy the same claim sent straight to the server is ignored.
TEST(ClientAddress, TheBalancersWordIsKeptAsTheTerminalsLoginAddress) {
    TempDatabase db;
    constexpr const char *kId = "0000000C0001";
    {
        SqliteVoucherStore store(db.path());
        store.bindTerminal({kId, store.ensureMerchant("Shop"), "qr_iphone", "till", "1",
                            hashPassword("pw", PasswordHashCost::minimal())});
    }
    const auto logIn = [kId](int port, const char *source) {
        RawConnection c(port, source);
        EXPECT_TRUE(c.send(std::string("GET /client/getDeviceConf?device_id=") + kId +
                           "&device_type=qr_iphone&password=pw HTTP/1.1\r\nHost: x\r\n"
                           "X-Real-IP: 10.9.9.9\r\nConnection: close\r\n\r\n"));
        return c.receive(30s);
    };

    ServerProcess behind(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--trusted-proxy", "127.0.0.1"});
    ASSERT_TRUE(behind.port()) << behind.banner();
    NginxFront front({*behind.port()});
    ASSERT_TRUE(front.port()) << front.errorLog();
    EXPECT_NE(logIn(*front.port(), "127.0.0.5").find("\"result\":1"), std::string::npos);

    ServerProcess direct(VOUCHER_SERVER_EXECUTABLE, db.path());
    ASSERT_TRUE(direct.port()) << direct.banner();
    EXPECT_NE(logIn(*direct.port(), "127.0.0.6").find("\"result\":1"), std::string::npos);

    SqliteVoucherStore store(db.path());
    EXPECT_TRUE(store.isLoginAddress(kId, "127.0.0.5"));
    EXPECT_TRUE(store.isLoginAddress(kId, "127.0.0.6"));
    EXPECT_FALSE(store.isLoginAddress(kId, "10.9.9.9"));
    EXPECT_FALSE(store.isLoginAddress(kId, "127.0.0.1"));
}

} // namespace
