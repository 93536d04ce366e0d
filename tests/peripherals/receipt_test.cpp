/*
 * Checks the way of a receipt from text to printer. The text is turned into GB18030, stripped of
 * control bytes and framed with printer commands; an address string is parsed into a kind of
 * printer; and the raw printers deliver the finished job. The delivery tests compare the received
 * bytes with escposReceipt(), whose own output is pinned by the EscPos tests.
 */
#include "peripherals/escpos_receipt.h"
#include "peripherals/receipt_printer.h"
#include "tests/server/free_port.h"
#include "tests/support/loopback_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace peripherals;
using namespace std::string_literals;

namespace {

// ESC @ resets the printer and FS & turns on its Chinese character mode.
const std::string kInit = "\x1b@\x1c&";
// The literal is split because "d" is a hex digit and would otherwise be read as part of \x1b. ESC
// d 4 feeds four lines, GS V 1 cuts the paper.
const std::string kFeedAndCut = "\x1b"
                                "d\x04\x1dV\x01";

TEST(EscPos, FramesTheTextWithInitialiseFeedAndCut) {
    const std::string job = escposReceipt("OK");
    EXPECT_EQ(job, kInit + "OK\n" + kFeedAndCut);
    // A text that ends its own line gets no second one.
    EXPECT_EQ(escposReceipt("OK\n"), job);
    EXPECT_EQ(escposReceipt(""), kInit + "\n" + kFeedAndCut);
}

TEST(EscPos, EncodesGb18030) {
    struct Case {
        std::string utf8, gb18030;
    } cases[] = {
        {"提交成功", "\xcc\xe1\xbd\xbb\xb3\xc9\xb9\xa6"},
        {"A1-", "A1-"},
        {"\xe2\x82\xac", "\xa2\xe3"},             // euro sign, two bytes
        {"\xf0\x90\x80\x80", "\x90\x30\x81\x30"}, // U+10000, four bytes
        {"a\xff"
         "b",
         "a?b"},            // not UTF-8
        {"\xe6\x8f", "??"}, // cut short
    };
    for (const Case &c : cases)
        EXPECT_EQ(toGb18030(c.utf8), c.gb18030) << c.utf8;
}

TEST(EscPos, TextCannotCarryPrinterCommands) {
    // ESC p (open the cash drawer), GS V (cut) and a form feed inside the service's text.
    const std::string job = escposReceipt("A\x1bp\x00\x19\xe5\x88\xb8"
                                          "B\x1dV\x01\fC\r\nD\rE\tF"s);
    // ESC and GS are dropped, so "p" and "V" print as letters. "\r\n" becomes one line end, a lone
    // "\r" also one, and a tab a space.
    EXPECT_EQ(job, kInit +
                       "Ap\xc8\xaf"
                       "BV"
                       "C\nD\nE F\n" +
                       kFeedAndCut);
}

struct TargetCase {
    const char *text;
    bool accepted;
    PrinterTarget::Kind kind;
    const char *host, *port, *location;
};

TEST(PrinterTarget, ReadsTheThreeKinds) {
    using K = PrinterTarget::Kind;
    // A missing port becomes 9100, brackets around an IPv6 address are removed, and ports 0 and
    // 65536 are refused. In refused rows the fields after `accepted` are not used.
    const TargetCase cases[] = {
        {"tcp://192.168.1.50:9100", true, K::Tcp, "192.168.1.50", "9100", ""},
        {"tcp://printer.local", true, K::Tcp, "printer.local", "9100", ""},
        {"tcp://printer:9101/", true, K::Tcp, "printer", "9101", ""},
        {"tcp://[::1]:9100", true, K::Tcp, "::1", "9100", ""},
        {"tcp://[::1]", true, K::Tcp, "::1", "9100", ""},
        {"file:/dev/usb/lp0", true, K::File, "", "", "/dev/usb/lp0"},
        {"file:///dev/usb/lp0", true, K::File, "", "", "/dev/usb/lp0"},
        {"cups:Receipts", true, K::Cups, "", "", "Receipts"},
        {"tcp://:9100", false, K::Tcp, "", "", ""},
        {"tcp://host:0", false, K::Tcp, "", "", ""},
        {"tcp://host:65536", false, K::Tcp, "", "", ""},
        {"tcp://host:91a", false, K::Tcp, "", "", ""},
        {"tcp://[::1", false, K::Tcp, "", "", ""},
        {"file:", false, K::Tcp, "", "", ""},
        {"cups:", false, K::Tcp, "", "", ""},
        {"/dev/usb/lp0", false, K::Tcp, "", "", ""},
        {"http://printer", false, K::Tcp, "", "", ""},
    };
    for (const TargetCase &c : cases) {
        const auto parsed = parsePrinterTarget(c.text);
        // The result holds either a target or a message saying why the text was refused.
        const auto *target = std::get_if<PrinterTarget>(&parsed);
        ASSERT_EQ(target != nullptr, c.accepted) << c.text;
        if (!target) {
            EXPECT_FALSE(std::get<std::string>(parsed).empty()) << c.text;
            continue;
        }
        EXPECT_EQ(target->kind, c.kind) << c.text;
        EXPECT_EQ(target->host, c.host) << c.text;
        EXPECT_EQ(target->port, c.port) << c.text;
        EXPECT_EQ(target->location, c.location) << c.text;
    }
}

TEST(RawPrinters, NetworkPrinterReceivesTheWholeJob) {
    LoopbackPrinter printer;
    // The long run of dashes makes the job big enough to show up a delivery that stops after a
    // first part.
    const std::string receipt = "凭证: 午餐\n消费次数: 1\n" + std::string(20000, '-');
    const PrintOutcome outcome = makeTcpPrinter("127.0.0.1", printer.port())->print(receipt);
    EXPECT_TRUE(outcome.printed) << outcome.reason;
    EXPECT_EQ(printer.job(), escposReceipt(receipt));
}

TEST(RawPrinters, PrinterThatIsOffSaysWhy) {
    const PrintOutcome refused =
        makeTcpPrinter("127.0.0.1", std::to_string(vserver::test::freeLoopbackPort()))->print("x");
    EXPECT_FALSE(refused.printed);
    EXPECT_NE(refused.reason.find("refused"), std::string::npos) << refused.reason;

    // Names under .invalid never resolve. The wording of that error differs between systems, so
    // only its presence is checked.
    const PrintOutcome unknown = makeTcpPrinter("no-such-printer.invalid", "9100")->print("x");
    EXPECT_FALSE(unknown.printed);
    EXPECT_FALSE(unknown.reason.empty());
}

TEST(RawPrinters, DevicePrinterWritesToTheDeviceAndNeverCreatesOne) {
    // mkstemp writes the final name into this array and creates the file, which plays the part of
    // the device.
    char path[] = "/tmp/receipt-device-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const PrintOutcome outcome = makeDevicePrinter(path)->print("提交成功");
    EXPECT_TRUE(outcome.printed) << outcome.reason;
    std::ifstream written(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), {});
    EXPECT_EQ(bytes, escposReceipt("提交成功"));
    // With the file gone the same path acts as an unplugged device: printing must fail, name the
    // path and leave no new file there.
    std::remove(path);

    const PrintOutcome unplugged = makeDevicePrinter(path)->print("x");
    EXPECT_FALSE(unplugged.printed);
    EXPECT_NE(unplugged.reason.find(path), std::string::npos);
    EXPECT_NE(::access(path, F_OK), 0);
}

} // namespace
