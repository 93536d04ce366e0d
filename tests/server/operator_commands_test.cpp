/*
 * Runs the operator commands inside the test process on a temporary database and checks their exit
 * status, their printed text and what they left in the store. Commands go through run(), which
 * parses the arguments and captures both output streams; a SqliteVoucherStore opened on the same
 * path then shows the stored result. Some tests write their rows straight through the store first,
 * to control values that the commands would choose or refuse. The process's time zone is shared
 * state: commands may change it, expected times are computed in it, and the fixture puts it back
 * after each test.
 */
#include "server/commands/operator_account_command.h"
#include "server/commands/operator_commands.h"
#include "server/core/local_time.h"
#include "server/store/time_zone.h"
#include "server_fixture.h"

#include <QImage>
#include <gtest/gtest.h>
#include <zbar.h>

#include <sstream>

using namespace vserver;
using namespace vserver::test;

namespace {

// What one command left behind: its exit status and its two output streams, kept apart so that a
// test can demand silence on one of them.
struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// The arguments start with the command's name, as typed after the program's. They must parse:
// std::get throws std::bad_variant_access otherwise, which fails the test. Mistakes that a test
// wants reported therefore have to be ones the command itself finds. Exceptions from the command
// pass through to the caller.
CommandRun run(int (*command)(const CommandLine &, std::ostream &, std::ostream &),
               const std::vector<std::string> &args) {
    auto parsed = parseCommandLine(args, kFlagOptions);
    std::ostringstream out, err;
    const int status = command(std::get<CommandLine>(parsed), out, err);
    return {status, out.str(), err.str()};
}

// Reads a PNG and decodes it the way a camera frame would be.
std::vector<std::string> decodeQr(const std::string &path) {
    const QImage image =
        QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_Grayscale8);
    // A missing or unreadable file gives an empty list, which the caller's comparison then reports
    // as a mismatch.
    if (image.isNull())
        return {};
    // QImage pads each scan line to a multiple of four bytes, while the scanner expects rows
    // packed without gaps. Copying only width() bytes per row drops the padding: an image 33
    // pixels wide has lines of 36 bytes, of which 33 are kept. Passing the image's own buffer
    // would shear the picture.
    std::vector<unsigned char> pixels;
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());

    zbar::ImageScanner scanner;
    // Turns every symbology off before enabling QR alone, so that no stray barcode reading can add
    // to the result. The order matters: the general setting would undo the specific one.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // "Y800" is one grey byte per pixel, matching Grayscale8. The frame refers to the pixels
    // without copying them, so the vector must outlive it.
    zbar::Image frame(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()),
                      "Y800", pixels.data(), pixels.size());
    scanner.scan(frame);
    std::vector<std::string> texts;
    for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol)
        texts.push_back(symbol->get_data());
    return texts;
}

// An empty database, made as the server makes it with --create: the commands never create one.
class OperatorCommandsTest : public ::testing::Test {
protected:
    // The store object is destroyed at the end of this statement; only the database file stays,
    // and commands and tests each open it anew.
    OperatorCommandsTest() { SqliteVoucherStore created(db.path()); }
    // Runs after a failed assertion too, so a test that stops halfway does not pass its time zone
    // on to the next one.
    ~OperatorCommandsTest() override { applyTimeZone(zoneBefore); }

    // The merchant "Shop" with one terminal, as an operator makes it.
    void bindShopTerminal() {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // without the terminal.
        ASSERT_EQ(run(bindTerminalCommand,
                      {"bind-terminal", "--db", db.path(), "--device-id", "0000000000A1",
                       "--merchant", "Shop", "--name", "n", "--tel", "t"})
                      .status,
                  0);
    }

    TempDatabase db;
    // Commands set the process's time zone; the next test starts from the same one.
    std::string zoneBefore = std::getenv("TZ") ? std::getenv("TZ") : "";
};

TEST_F(OperatorCommandsTest, ABoundTerminalLogsInWithThePasswordPrintedOnce) {
    const CommandRun bound =
        run(bindTerminalCommand, {"bind-terminal", "--db", db.path(), "--device-id", "A1B2C3D4E5F6",
                                  "--merchant", "Shop", "--name", "收银台", "--tel", "010-1"});
    ASSERT_EQ(bound.status, 0) << bound.err;
    const auto at = bound.out.find("password: ");
    ASSERT_NE(at, std::string::npos) << bound.out;
    const auto from = at + std::string("password: ").size();
    // The password ends at the first space or newline after its label. If neither follows, the
    // length becomes very large and substr takes the rest of the text.
    const std::string password =
        bound.out.substr(from, bound.out.find_first_of(" \n", from) - from);
    ASSERT_FALSE(password.empty());

    SqliteVoucherStore store(db.path());
    const auto terminal = store.findTerminal("A1B2C3D4E5F6");
    ASSERT_TRUE(terminal);
    // The stored value must be a hash: the password may not appear anywhere inside it, and the
    // text must start with the Argon2id marker. rfind with position 0 tests the prefix only.
    EXPECT_EQ(terminal->passwordHash.find(password), std::string::npos);
    EXPECT_EQ(terminal->passwordHash.rfind("$argon2id$", 0), 0u);
    TerminalAuthenticator auth(store, PasswordHashCost::minimal());
    MessageHandler handler(store, auth, [] { return std::time_t(0); });
    // The real proof that the printed password works: a terminal's request carrying it is answered
    // with the name and telephone number that were bound above.
    EXPECT_EQ(handler
                  .handle("/client/getDeviceConf",
                          "device_id=A1B2C3D4E5F6&device_type=qr_iphone&password=" + password)
                  .body,
              R"({"result":1,"data":{"DeviceName":"收银台","SupportTel":"010-1"}})");
}

TEST_F(OperatorCommandsTest, IssuedVouchersCanBeLookedUpAndScannedFromTheirQrCodes) {
    bindShopTerminal();
    const std::string qrDir = (db.dir() / "qr").string();
    const CommandRun issued = run(
        issueVouchersCommand, {"issue-vouchers", "--db", db.path(), "--merchant", "Shop", "--title",
                               "咖啡", "--uses", "3", "--consume-type", "杯", "--default-count",
                               "2", "--expires", "2099-12-31", "--count", "3", "--qr-dir", qrDir});
    ASSERT_EQ(issued.status, 0) << issued.err;
    // The command prints one line per voucher, starting with its number and a space. The loop
    // follows those numbers into the store and to the picture files, so all three must agree.
    std::istringstream lines(issued.out);
    std::string line;
    int count = 0;
    SqliteVoucherStore store(db.path());
    while (std::getline(lines, line)) {
        const std::string number = line.substr(0, line.find(' '));
        SCOPED_TRACE(number);
        ASSERT_EQ(number.size(), 10u);
        // A number with a leading zero would lose it wherever it is treated as an integer, and
        // would then have fewer than ten digits.
        EXPECT_NE(number[0], '0');
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
        const auto voucher = store.findVoucher(number);
        ASSERT_TRUE(voucher);
        EXPECT_EQ(voucher->title, "咖啡");
        EXPECT_EQ(voucher->usesLeft, 3);
        EXPECT_EQ(voucher->consumeType, "杯");
        EXPECT_EQ(voucher->defaultConsumeNumber, 2);
        EXPECT_EQ(voucher->expiresAt, endOfDay("2099-12-31"));
        // Comparing with a list of exactly one text also fails when the picture is missing, cannot
        // be decoded or holds a second code.
        EXPECT_EQ(decodeQr(qrDir + "/" + number + ".png"), std::vector<std::string>{number});
        ++count;
    }
    // Without this count, empty output would pass, since the loop's checks would never run.
    EXPECT_EQ(count, 3);
}

TEST_F(OperatorCommandsTest, MistakesAreReportedAndChangeNothing) {
    // One mistake per entry, in order: an unknown merchant, no --uses, zero uses, a day that
    // February does not have, an unknown option, and a control character in the title. The rest of
    // each entry is valid, so nothing else can be the cause of the refusal.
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
    // The merchant must exist before the loop runs, or the entries naming "Shop" would fail for
    // want of it and their own mistakes would go untested.
    bindShopTerminal();
    for (const auto &args : issueMistakes) {
        const CommandRun r = run(issueVouchersCommand, args);
        EXPECT_NE(r.status, 0) << args.back();
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty());
    }
    SqliteVoucherStore store(db.path());
    // Read after all the refused commands, so a single voucher stored by any of them shows up
    // here.
    EXPECT_TRUE(store.vouchersOf(*store.merchantId("Shop")).empty());

    // Status 2 stands for arguments that are wrong in themselves, here a version that is not
    // numeric; the tests below expect 1 when the arguments are fine but the thing they name is not
    // there.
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
    // Written through the store because bind-terminal would refuse "T1" as a device id. The
    // password hash is never checked here, so any text will do.
    const TerminalRecord till{"T1", merchant, "qr_iphone", "till", "1", "unused"};
    store.bindTerminal(till);
    store.addVoucher(
        {"V1", merchant, "午餐", "", "次", 5, 1, std::nullopt, std::nullopt, std::nullopt});
    // The present time puts the consumption inside the one day that the listing asks for.
    ASSERT_TRUE(store.consume(till, "V1", 2, std::time(nullptr)));
    const CommandRun listed =
        run(listConsumptionsCommand, {"list-consumptions", "--db", db.path(), "--days", "1"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // After the time, which varies and is left out, come terminal, voucher, title, count, uses
    // left, record and whether it was reversed. Taking 2 from 5 uses leaves 3.
    EXPECT_NE(listed.out.find("\tT1\tV1\t午餐\t2\t3\t1\tno\n"), std::string::npos) << listed.out;
}

TEST_F(OperatorCommandsTest, TerminalNumbersAreStoredAsTheTerminalSendsThem) {
    const CommandRun typed =
        run(bindTerminalCommand,
            {"bind-terminal", "--db", db.path(), "--device-id", "02:fc:00:00:00:01", "--merchant",
             "Shop", "--name", "n", "--tel", "t"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_NE(typed.out.find("terminal 02FC00000001 bound"), std::string::npos) << typed.out;
    // Six digits, seven pairs, no hexadecimal number at all, and twelve characters of which the
    // last is not hexadecimal: both the length and the alphabet have to be checked once the colons
    // are gone.
    for (const char *wrong : {"0a1b2c", "02:fc:00:00:00:01:02", "T1", "02fc0000000g"}) {
        const CommandRun refused =
            run(bindTerminalCommand, {"bind-terminal", "--db", db.path(), "--device-id", wrong,
                                      "--merchant", "Shop", "--name", "n", "--tel", "t"});
        EXPECT_EQ(refused.status, 2) << wrong;
        EXPECT_NE(refused.err.find("twelve hexadecimal digits"), std::string::npos);
    }
    SqliteVoucherStore store(db.path());
    // One terminal means that the first command stored its row and the four refused ones added
    // none.
    ASSERT_EQ(store.terminals().size(), 1u);
    EXPECT_EQ(store.terminals()[0].deviceId, "02FC00000001");
}

TEST_F(OperatorCommandsTest, NoCommandCreatesADatabase) {
    const std::string missing = (db.dir() / "mistyped.db").string();
    const std::vector<std::vector<std::string>> commands = {
        {"bind-terminal", "--db", missing, "--device-id", "02FC00000001", "--merchant", "S",
         "--name", "n", "--tel", "t"},
        {"issue-vouchers", "--db", missing, "--merchant", "S", "--title", "t", "--uses", "1"},
        {"void-voucher", "--db", missing, "--voucher", "1"},
        {"list-terminals", "--db", missing},
        {"list-vouchers", "--db", missing},
        {"list-consumptions", "--db", missing},
        {"publish-client", "--db", missing, "--version", "1.1", "--url", "https://h/"},
        {"backup", "--db", missing, "--to", missing + ".copy"},
    };
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0]);
        const OperatorCommand *command = findOperatorCommand(args[0]);
        ASSERT_TRUE(command);
        // The error leaves the command as an exception, not as an exit status, so run() never
        // returns here. The file checks that follow matter as much: opening a mistyped path must
        // not leave an empty database that later commands would accept.
        EXPECT_THROW(run(command->run, args), StoreError);
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_FALSE(std::filesystem::exists(missing + ".copy"));
    }
}

TEST_F(OperatorCommandsTest, AnExpiryDayThatHasPassedNeedsAllowPast) {
    bindShopTerminal();
    const std::vector<std::string> issue = {
        "issue-vouchers", "--db", db.path(),   "--merchant", "Shop", "--title", "t",
        "--uses",         "1",    "--expires", "2020-01-01"};
    const CommandRun refused = run(issueVouchersCommand, issue);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("has passed"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-past"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());

    // The same arguments plus the flag, so that the flag alone explains the different outcome.
    auto allowed = issue;
    allowed.push_back("--allow-past");
    const CommandRun issued = run(issueVouchersCommand, allowed);
    EXPECT_EQ(issued.status, 0) << issued.err;
    EXPECT_NE(issued.err.find("has passed"), std::string::npos); // still warned
    SqliteVoucherStore store(db.path());
    // Exactly one voucher: the allowed run stored it, and the refused run before it stored
    // nothing.
    EXPECT_EQ(store.vouchersOf(*store.merchantId("Shop")).size(), 1u);
}

// The server records its zone; a command run elsewhere (here: under another TZ) still ends an
// expiry day at the server's midnight, unless told otherwise.
TEST_F(OperatorCommandsTest, ExpiryDaysEndAtMidnightInTheServersTimeZone) {
    if (!isKnownTimeZone("Asia/Shanghai") || !isKnownTimeZone("America/New_York"))
        GTEST_SKIP() << "no time zone database";
    {
        SqliteVoucherStore store(db.path());
        store.setSetting(kTimeZoneSetting, "Asia/Shanghai");
    }
    bindShopTerminal();
    // With no option the zone recorded in the database must win over the process's; with
    // --time-zone the option must win over the recorded one.
    struct Case {
        std::vector<std::string> zoneOption;
        const char *zone;
    };
    for (const Case &c : {Case{{}, "Asia/Shanghai"},
                          Case{{"--time-zone", "America/New_York"}, "America/New_York"}}) {
        SCOPED_TRACE(c.zone);
        // Set again on each pass, because the previous pass left the process in another zone. UTC
        // differs from both cases, so a command that ignored its zone would be caught.
        applyTimeZone("UTC"); // where the command runs
        std::vector<std::string> args = {
            "issue-vouchers", "--db", db.path(),   "--merchant", "Shop", "--title", "t",
            "--uses",         "1",    "--expires", "2099-12-31"};
        args.insert(args.end(), c.zoneOption.begin(), c.zoneOption.end());
        const CommandRun issued = run(issueVouchersCommand, args);
        ASSERT_EQ(issued.status, 0) << issued.err;
        // endOfDay works in the process's zone, so the zone must be set before the expected value
        // is computed. The day ends eight hours earlier in Shanghai than in UTC, and five hours
        // later in New York.
        applyTimeZone(c.zone);
        SqliteVoucherStore store(db.path());
        EXPECT_EQ(store.findVoucher(issued.out.substr(0, issued.out.find(' ')))->expiresAt,
                  endOfDay("2099-12-31"));
    }
    const CommandRun unknown =
        run(issueVouchersCommand, {"issue-vouchers", "--db", db.path(), "--merchant", "Shop",
                                   "--title", "t", "--uses", "1", "--time-zone", "Mars/Olympus"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("Mars/Olympus"), std::string::npos);
}

// Gives the text between the label and the end of its line, or an empty string when there is no
// label. For "password: abc\n" the label starts at 0, the password at 10 and the newline is at 13,
// so three characters are returned.
std::string printedPassword(const std::string &out) {
    const auto at = out.find("password: ");
    if (at == std::string::npos)
        return {};
    const auto from = at + std::string("password: ").size();
    return out.substr(from, out.find('\n', from) - from);
}

TEST_F(OperatorCommandsTest, OperatorAccountsAreResetDisabledAndEnabled) {
    const CommandRun added = run(addOperatorCommand, {"add-operator", "--db", db.path(), "--login",
                                                      "clerk", "--merchant", "Shop"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string first = printedPassword(added.out);
    SqliteVoucherStore store(db.path());
    const auto id = store.findOperator("clerk")->id;
    // Puts a session for the clerk straight into the store, without a login. The fixed key of 64
    // letters lets the checks below look for that same session after a command has run.
    const auto session = [&] {
        store.addSession({std::string(64, 'a'), id, "t", 0, 0, std::nullopt});
    };

    session();
    const CommandRun reset =
        run(resetOperatorCommand, {"reset-operator", "--db", db.path(), "--login", "clerk"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    const std::string second = printedPassword(reset.out);
    ASSERT_EQ(second.size(), 10u) << reset.out;
    // Both halves are needed: the old password must stop working and the newly printed one must
    // work.
    EXPECT_FALSE(verifyPassword(store.findOperator("clerk")->passwordHash, first));
    EXPECT_TRUE(verifyPassword(store.findOperator("clerk")->passwordHash, second));
    EXPECT_FALSE(store.findSession(std::string(64, 'a'))) << "a reset ends the sessions";

    // The reset ended the first session, so disabling needs a new one to show that it ends
    // sessions too.
    session();
    const std::vector<std::string> disable = {"disable-operator", "--db", db.path(), "--login",
                                              "clerk"};
    ASSERT_EQ(run(disableOperatorCommand, disable).status, 0);
    EXPECT_TRUE(store.findOperator("clerk")->disabled);
    EXPECT_FALSE(store.findSession(std::string(64, 'a'))) << "disabling ends the sessions";
    ASSERT_EQ(run(enableOperatorCommand, {"enable-operator", "--db", db.path(), "--login", "clerk"})
                  .status,
              0);
    EXPECT_FALSE(store.findOperator("clerk")->disabled);
    const auto audit = store.auditEntries(std::nullopt, 10);
    // Looks for each action anywhere among the entries, so neither their order nor the entry for
    // adding the operator matters.
    for (const char *action : {"reset-operator-password", "disable-operator", "enable-operator"})
        EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [&](const AuditEntry &e) {
            return e.action == action;
        })) << action;

    // Mistakes change nothing.
    const std::string before = store.findOperator("clerk")->passwordHash;
    // An unknown login gives 1. A missing --login, or an option that the command does not take,
    // gives 2.
    EXPECT_EQ(run(resetOperatorCommand, {"reset-operator", "--db", db.path(), "--login", "nobody"})
                  .status,
              1);
    EXPECT_EQ(run(resetOperatorCommand, {"reset-operator", "--db", db.path()}).status, 2);
    EXPECT_EQ(run(disableOperatorCommand,
                  {"disable-operator", "--db", db.path(), "--login", "clerk", "--merchant", "x"})
                  .status,
              2);
    EXPECT_EQ(store.findOperator("clerk")->passwordHash, before);
    EXPECT_FALSE(store.findOperator("clerk")->disabled);
}

TEST_F(OperatorCommandsTest, VoidVoucherVoidsOnce) {
    SqliteVoucherStore store(db.path());
    const auto merchant = store.ensureMerchant("Shop");
    store.addVoucher({"1234567890", merchant, "午餐", "", "次", 5, 1, std::nullopt});
    const std::vector<std::string> args = {"void-voucher", "--db", db.path(), "--voucher",
                                           "1234567890"};
    const CommandRun voided = run(voidVoucherCommand, args);
    EXPECT_EQ(voided.status, 0) << voided.err;
    EXPECT_TRUE(store.findVoucher("1234567890")->voidedAt);
    // The same command again finds the voucher already voided and reports failure, as it does for
    // a number that does not exist.
    EXPECT_EQ(run(voidVoucherCommand, args).status, 1);
    EXPECT_EQ(
        run(voidVoucherCommand, {"void-voucher", "--db", db.path(), "--voucher", "999"}).status, 1);
}

TEST_F(OperatorCommandsTest, ListingsAsTabsOrAsCsvWithAHeader) {
    // The voided time is printed in local time. In UTC, 1773471000 is 2026-03-14 06:50:00, the
    // text expected below.
    applyTimeZone("UTC");
    {
        SqliteVoucherStore store(db.path());
        // The comma and quotes in this name, the comma in a title and the leading "=" in the
        // terminal's name are there to exercise CSV escaping.
        const auto merchant = store.ensureMerchant("Shop, \"East\"");
        const TerminalRecord till{"02FC00000001", merchant, "qr_iphone", "=till", "1", "unused"};
        store.bindTerminal(till);
        store.addVoucher({"1111111111", merchant, "午餐, 大", "", "次", 5, 1, std::nullopt});
        store.addVoucher({"2222222222", merchant, "Tea", "", "杯", 1, 1, std::nullopt});
        ASSERT_TRUE(store.consume(till, "1111111111", 2, std::time(nullptr)));
        ASSERT_TRUE(store.voidVoucher("2222222222", 1773471000));
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines; // each expected somewhere in the output
    };
    // Tab listings print the values as stored. In CSV, a field with a comma or quotes is quoted
    // and its inner quotes doubled, so Shop, "East" becomes "Shop, ""East""", and =till gets an
    // apostrophe in front so that a spreadsheet does not run it as a formula. CSV lines end in
    // \r\n, tab lines in \n. Consumption lines are matched from their second column on, since the
    // first is the current time.
    const std::vector<Case> cases = {
        {{"list-terminals", "--db", db.path()},
         {"02FC00000001\tShop, \"East\"\tqr_iphone\t=till\t1\n"}},
        {{"list-terminals", "--db", db.path(), "--csv"},
         {"terminal,merchant,device_type,name,tel\r\n",
          "02FC00000001,\"Shop, \"\"East\"\"\",qr_iphone,'=till,1\r\n"}},
        {{"list-vouchers", "--db", db.path(), "--csv"},
         {"voucher,merchant,title,uses_left,consume_type,expires,state\r\n",
          "1111111111,\"Shop, \"\"East\"\"\",\"午餐, 大\",3,次,,valid\r\n",
          "2222222222,\"Shop, \"\"East\"\"\",Tea,1,杯,,voided 2026-03-14 06:50:00\r\n"}},
        {{"list-consumptions", "--db", db.path(), "--days", "1"},
         {"\t02FC00000001\t1111111111\t午餐, 大\t2\t3\t1\tno\n"}},
        {{"list-consumptions", "--db", db.path(), "--days", "1", "--csv"},
         {"time,terminal,voucher,title,count,uses_left,record,reversed\r\n",
          ",02FC00000001,1111111111,\"午餐, 大\",2,3,1,no\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.back() == "--csv" ? " --csv" : ""));
        const CommandRun listed = run(findOperatorCommand(c.args[0])->run, c.args);
        EXPECT_EQ(listed.status, 0) << listed.err;
        for (const std::string &line : c.lines)
            EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\nin\n" << listed.out;
        // The search above accepts a line at any place, so the header's position needs its own
        // check. This is why a CSV case must list its header first.
        if (c.args.back() == "--csv") {
            EXPECT_EQ(listed.out.rfind(c.lines[0], 0), 0u) << "header first";
        }
    }
}

} // namespace
