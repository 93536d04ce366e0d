// Heads that a proxy in front and this server could read as different requests: each is
// refused with 400 (or 404 for an escaped '/'), the connection is closed, and nothing behind
// it, a body or a request smuggled inside it, reaches a handler.

#include "raw_connection.h"
#include "running_server.h"

#include <gtest/gtest.h>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// These three are built from one another and are initialised from top to bottom, so their order
// has to stay.
const std::string kLogin = "device_id=A1B2C3D4E5F6&password=pw1";
// Leaves off consume_number, so that a case can append its own, odd characters included.
const std::string kConsume = "/client/setVoucherConsume?" + kLogin + "&voucher_no=V-LUNCH";
// A complete request that would take one use if it were served, which makes the voucher's count
// show whether bytes behind a refused head reached a handler.
const std::string kSmuggled = "GET " + kConsume + "&consume_number=1 HTTP/1.1\r\nHost: x\r\n\r\n";

std::string withBody(const std::string &head, const std::string &body) {
    return head + body;
}
std::string length(const std::string &body) {
    return std::to_string(body.size());
}

// Looks the count up in the store directly, so checking it sends no request that could disturb the
// case.
class RequestFraming : public ::testing::Test, public RunningServer {
protected:
    std::int64_t usesLeft() { return store.findVoucher("V-LUNCH")->usesLeft; }
};

TEST_F(RequestFraming, AmbiguousHeadsAreRefusedAndNothingBehindThemIsServed) {
    // 0x5c is 92, and the chunk holds just the first 92 bytes of the smuggled request, followed by
    // the closing zero chunk. The chunked body is thus well formed, and a refusal can only be due
    // to the head.
    const std::string chunked = "5c\r\n" + kSmuggled.substr(0, 0x5c) + "\r\n0\r\n\r\n";
    struct Case {
        const char *name;
        // Must carry NUL bytes. Literals with a NUL inside therefore have the s suffix, since one
        // converted from a plain char pointer would end at the NUL.
        std::string request;
        int status;
    };
    // Rows on /client/hello hide the consumption behind a harmless request; most others put the
    // flaw into a consuming request itself. Either way a use is lost if the server reads on. The
    // literal with \x01 is split before the b, which would otherwise be read as a further hex
    // digit.
    const std::vector<Case> cases = {
        {"differing Content-Length",
         withBody("GET /client/hello HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                  "Content-Length: " +
                      length(kSmuggled) + "\r\n\r\n",
                  kSmuggled),
         400},
        {"repeated Content-Length",
         withBody("GET /client/hello HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n"
                  "Content-Length: 3\r\n\r\n",
                  "abc" + kSmuggled),
         400},
        {"Content-Length list",
         withBody("GET /client/hello HTTP/1.1\r\nHost: x\r\nContent-Length: 3, 3\r\n\r\n",
                  "abc" + kSmuggled),
         400},
        {"Content-Length with Transfer-Encoding",
         withBody("GET /client/hello HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n",
                  chunked + kSmuggled),
         400},
        {"Transfer-Encoding on GET",
         withBody("GET /client/hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                  chunked + kSmuggled),
         400},
        {"blank before the colon",
         withBody("GET /client/hello HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                  "Transfer-Encoding : chunked\r\n\r\n",
                  chunked + kSmuggled),
         400},
        {"tab before the colon",
         "GET /client/hello HTTP/1.1\r\nHost: x\r\nX-Note\t: a\r\n\r\n" + kSmuggled, 400},
        {"folded header",
         "GET /client/hello HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n b\r\n\r\n" + kSmuggled, 400},
        {"NUL in a header",
         "GET /client/hello HTTP/1.1\r\nHost: x\r\nX-Note: a\0b\r\n\r\n"s + kSmuggled, 400},
        {"NUL ending a header name",
         "GET /client/hello HTTP/1.1\r\nHost: x\r\nX-Note\0: a\r\n\r\n"s + kSmuggled, 400},
        {"control character in a header",
         "GET /client/hello HTTP/1.1\r\nHost: x\r\nX-Note: a\x01"
         "b\r\n\r\n" +
             kSmuggled,
         400},
        {"NUL in the target",
         "GET " + kConsume + "&consume_number=1" + std::string(1, '\0') +
             "&consume_number=3 HTTP/1.1\r\nHost: x\r\n\r\n",
         400},
        {"DEL in the target",
         "GET " + kConsume + "&consume_number=1\x7f HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"tab in the target",
         "GET " + kConsume + "&consume_number=1\t2 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"no Host", "GET " + kConsume + "&consume_number=1 HTTP/1.1\r\n\r\n", 400},
        {"two Hosts",
         "GET " + kConsume + "&consume_number=1 HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"absolute-form target",
         "GET http://x" + kConsume + "&consume_number=1 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"asterisk-form target", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"escaped slash in the path",
         "GET /client%2FsetVoucherConsume?" + kLogin +
             "&voucher_no=V-LUNCH&consume_number=1 HTTP/1.1\r\nHost: x\r\n\r\n" + kSmuggled,
         404},
        {"escaped slash, lower case",
         "GET /client%2fsetVoucherConsume?" + kLogin +
             "&voucher_no=V-LUNCH&consume_number=1 HTTP/1.1\r\nHost: x\r\n\r\n",
         404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = usesLeft();
        // A connection per case, since the server closes it after refusing.
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.request));
        // Without a stop condition this reads until the server closes or 10 seconds pass in
        // silence, so a second answer would be caught as well.
        const std::string answer = connection.receive(10s);
        // rfind with position 0 matches only at the start, so this tests the status line and not
        // some later text.
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer;
        // A second body would mean that the bytes behind the head were taken for a request of
        // their own.
        EXPECT_EQ(answerBodies(answer).size(), 1u) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        EXPECT_TRUE(connection.closedWithin(10s));
        EXPECT_EQ(usesLeft(), before);
    }
}

// The same server reads well-framed heads as before: the checks above refuse nothing a
// client sends in the ordinary way, bodies and blanks around values included.
TEST_F(RequestFraming, WellFramedHeadsAreServed) {
    // Forms that must stay accepted: no blank after the colon, tabs around a value, an empty
    // value, and header names in any case.
    const std::vector<std::string> heads = {
        "Host: x\r\n",
        "Host: x\r\nContent-Length: 0\r\n",
        "Host:x\r\nUser-Agent:\tcurl/8\t\r\nAccept: */*\r\nX-Empty:\r\n",
        "HOST: x\r\nconnection: keep-alive\r\n",
    };
    std::int64_t expected = usesLeft();
    for (const std::string &head : heads) {
        SCOPED_TRACE(head);
        RawConnection connection(port);
        ASSERT_TRUE(
            connection.send("GET " + kConsume + "&consume_number=1 HTTP/1.1\r\n" + head + "\r\n"));
        // These connections may stay open after the answer, so reading stops at the first whole
        // one instead of waiting out the 10 seconds.
        const std::string answer = connection.receive(
            10s, [](const std::string &got) { return answerBodies(got).size() == 1; });
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        // Each head consumes one use, so the four of them take the count from 5 to 1.
        EXPECT_EQ(usesLeft(), --expected);
    }
    // HTTP/1.0 does not require a Host header, so the rule that refuses a missing one must not
    // apply here. The status line still says HTTP/1.1.
    RawConnection old(port);
    ASSERT_TRUE(old.send("GET /client/hello HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(old.receive(10s).rfind("HTTP/1.1 200", 0), 0u);
}

} // namespace
