#include "local_time.h"
#include "operator_commands.h"
#include "server_fixture.h"

#include <QImage>
#include <gtest/gtest.h>
#include <zbar.h>

#include <sstream>

using namespace vserver;
using namespace vserver::test;

namespace {

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

CommandRun run(int (*command)(const CommandLine &, std::ostream &, std::ostream &),
               std::vector<std::string> args) {
    auto parsed = parseCommandLine(args, {});
    std::ostringstream out, err;
    const int status = command(std::get<CommandLine>(parsed), out, err);
    return {status, out.str(), err.str()};
}

// Reads a PNG and decodes it the way a camera frame would be.
std::vector<std::string> decodeQr(const std::string &path) {
    const QImage image =
        QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    std::vector<unsigned char> pixels;
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());

    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image frame(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()),
                      "Y800", pixels.data(), pixels.size());
    scanner.scan(frame);
    std::vector<std::string> texts;
    for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol)
        texts.push_back(symbol->get_data());
    return texts;
}

class OperatorCommandsTest : public ::testing::Test {
protected:
    TempDatabase db;
};

TEST_F(OperatorCommandsTest, ABoundTerminalLogsInWithThePasswordPrintedOnce) {
    const CommandRun bound =
        run(bindTerminalCommand, {"bind-terminal", "--db", db.path(), "--device-id", "A1B2C3D4E5F6",
                                  "--merchant", "Shop", "--name", "收银台", "--tel", "010-1"});
    ASSERT_EQ(bound.status, 0) << bound.err;
    const auto at = bound.out.find("password: ");
    ASSERT_NE(at, std::string::npos) << bound.out;
    const auto from = at + std::string("password: ").size();
    const std::string password =
        bound.out.substr(from, bound.out.find_first_of(" \n", from) - from);
    ASSERT_FALSE(password.empty());

    SqliteVoucherStore store(db.path());
    const auto terminal = store.findTerminal("A1B2C3D4E5F6");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->passwordHash.find(password), std::string::npos);
    EXPECT_EQ(terminal->passwordHash.rfind("$argon2id$", 0), 0u);
    TerminalAuthenticator auth(store, PasswordHashCost::minimal());
    MessageHandler handler(store, auth, [] { return std::time_t(0); });
    EXPECT_EQ(handler
                  .handle("/client/getDeviceConf",
                          "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=" + password)
                  .body,
              R"({"result":1,"data":{"DeviceName":"收银台","SupportTel":"010-1"}})");
}

TEST_F(OperatorCommandsTest, IssuedVouchersCanBeLookedUpAndScannedFromTheirQrCodes) {
    ASSERT_EQ(
        run(bindTerminalCommand, {"bind-terminal", "--db", db.path(), "--device-id", "0000000000A1",
                                  "--merchant", "Shop", "--name", "n", "--tel", "t"})
            .status,
        0);
    const std::string qrDir = (db.dir() / "qr").string();
    const CommandRun issued = run(
        issueVouchersCommand, {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title",
                               "咖啡", "--uses", "3", "--consume-type", "杯", "--default-count",
                               "2", "--expires", "2099-12-31", "--count", "3", "--qr-dir", qrDir});
    ASSERT_EQ(issued.status, 0) << issued.err;
    std::istringstream lines(issued.out);
    std::string line;
    int count = 0;
    SqliteVoucherStore store(db.path());
    while (std::getline(lines, line)) {
        const std::string number = line.substr(0, line.find(' '));
        SCOPED_TRACE(number);
        ASSERT_EQ(number.size(), 10u);
        EXPECT_NE(number[0], '0');
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
        const auto voucher = store.findVoucher(number);
        ASSERT_TRUE(voucher);
        EXPECT_EQ(voucher->title, "咖啡");
        EXPECT_EQ(voucher->usesLeft, 3);
        EXPECT_EQ(voucher->consumeType, "杯");
        EXPECT_EQ(voucher->defaultConsumeNumber, 2);
        EXPECT_EQ(voucher->expiresAt, endOfDay("2099-12-31"));
        EXPECT_EQ(decodeQr(qrDir + "/" + number + ".png"), std::vector<std::string>{number});
        ++count;
    }
    EXPECT_EQ(count, 3);
}

TEST_F(OperatorCommandsTest, MistakesAreReportedAndChangeNothing) {
    const std::vector<std::vector<std::string>> issueMistakes = {
        {"issue-vouchers", "--db", db.path(), "--merchant", "Nobody", "--title", "t", "--uses",
         "1"},
        {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title", "t"},
        {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title", "t", "--uses", "0"},
        {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title", "t", "--uses", "1",
         "--expires", "2026-02-30"},
        {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title", "t", "--uses", "1",
         "--colour", "red"},
        {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title", "a\x01", "--uses",
         "1"},
    };
    ASSERT_EQ(
        run(bindTerminalCommand, {"bind-terminal", "--db", db.path(), "--device-id", "0000000000A1",
                                  "--merchant", "Shop", "--name", "n", "--tel", "t"})
            .status,
        0);
    for (const auto &args : issueMistakes) {
        const CommandRun r = run(issueVouchersCommand, args);
        EXPECT_NE(r.status, 0) << args.back();
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty());
    }
    SqliteVoucherStore store(db.path());
    EXPECT_TRUE(store.vouchersOf(*store.merchantId("Shop")).empty());

    EXPECT_EQ(run(publishClientCommand,
                  {"publish-client", "--db", db.path(), "--version", "1.x", "--url", "http://h/"})
                  .status,
              2);
    EXPECT_EQ(run(publishClientCommand, {"publish-client", "--db", db.path(), "--version", "1.1",
                                         "--url", "file:///etc/passwd"})
                  .status,
              2);
    EXPECT_EQ(run(bindTerminalCommand, {"bind-terminal", "--db", db.path(), "--device-id", "",
                                        "--merchant", "Shop", "--name", "n", "--tel", "t"})
                  .status,
              2);
    EXPECT_TRUE(store.releases("qr_iphone").empty());
}

TEST_F(OperatorCommandsTest, PublishedReleasesAndConsumptionsCanBeSeen) {
    const CommandRun published =
        run(publishClientCommand,
            {"publish-client", "--db", db.path(), "--version", "1.1", "--url", "https://h/1.1"});
    EXPECT_EQ(published.status, 0) << published.err;
    SqliteVoucherStore store(db.path());
    ASSERT_EQ(store.releases("qr_iphone").size(), 1u);
    EXPECT_EQ(store.releases("qr_iphone")[0].downloadUrl, "https://h/1.1");

    const auto merchant = store.ensureMerchant("Shop");
    const TerminalRecord till{"T1", merchant, "qr_iphone", "till", "1", "unused"};
    store.bindTerminal(till);
    store.addVoucher({"V1", merchant, "午餐", "", "次", 5, 1, std::nullopt});
    ASSERT_TRUE(store.consume(till, "V1", 2, std::time(nullptr)));
    const CommandRun listed =
        run(listConsumptionsCommand, {"list-consumptions", "--db", db.path(), "--days", "1"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\tT1\tV1\t午餐\t2\t3\n"), std::string::npos) << listed.out;
}

} // namespace
