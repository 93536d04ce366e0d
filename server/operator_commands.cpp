/*
 * Carries out the operator's commands on a voucher database: binding terminals, issuing vouchers,
 * listing consumptions and publishing client releases. Each command reads its options through an
 * Options object, which writes complaints to the error stream and goes on, so one run reports
 * several mistakes. The call to finish() separates checking from acting: the store is opened only
 * after it returns true. Exit code 2 stands for bad options, 0 for success, and issuing also
 * returns 1 for an unknown merchant.
 */
#include "operator_commands.h"

#include "local_time.h"
#include "password_hash.h"
#include "query_string.h"
#include "request_values.h"
#include "store_factory.h"
#include "terminal_number.h"
#include "voucher_issuer.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace vserver {

namespace {

// Reads the options of one command, collecting every complaint.
class Options final {
public:
    // Both arguments are kept by reference, so they must outlive this object.
    Options(const CommandLine &line, std::ostream &err) : line_(line), err_(err) {}

    // A missing option gives an empty string along with the complaint, which lets the command read
    // its remaining options. The value must not be acted on until finish() has returned true.
    std::string required(std::string_view name) {
        auto value = line_.option(name);
        if (!value) {
            complain("--" + std::string(name) + " is required");
            return {};
        }
        return text(name, *value);
    }

    // Only a typed value goes through the text check; the fallback is returned as it is.
    std::string optional(std::string_view name, std::string fallback) {
        auto value = line_.option(name);
        return value ? text(name, *value) : fallback;
    }

    // Text that does not parse becomes -1, which lies below the minimum of 1 that the callers use,
    // so it draws the same complaint as a number out of range. The fallback is not checked against
    // the range.
    std::int64_t number(std::string_view name, std::int64_t fallback, std::int64_t min,
                        std::int64_t max) {
        auto value = line_.option(name);
        if (!value)
            return fallback;
        const std::int64_t n = parseConsumeCount(*value).value_or(-1);
        if (n < min || n > max)
            complain("--" + std::string(name) + " must be a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max));
        return n;
    }

    // Every option given must be one this command knows.
    bool finish(std::initializer_list<std::string_view> known) {
        // A misspelled option would otherwise be ignored and its default used silently, so names
        // outside the list are complaints.
        for (const auto &[name, value] : line_.options)
            if (std::find(known.begin(), known.end(), name) == known.end())
                complain("unknown option --" + name + " for " + line_.command);
        // None of these commands takes an option without a value, so whatever was parsed as a flag
        // is refused.
        for (const auto &name : line_.flags)
            complain("unknown option --" + name + " for " + line_.command);
        // Also false for complaints made earlier by the readers or the command itself, so this has
        // to be the last check before any work.
        return ok_;
    }

    void complain(const std::string &message) {
        err_ << message << "\n";
        ok_ = false;
    }

private:
    // Everything stored is shown by a terminal: keep it valid UTF-8 without control characters
    // other than the line breaks a remark may hold.
    std::string text(std::string_view name, const std::string &value) {
        const bool clean =
            isValidUtf8(value) && std::none_of(value.begin(), value.end(), [](char c) {
                // Where char is signed, the bytes of a multi-byte character are negative and would
                // count as below 0x20; without the cast, Chinese text would be refused. A tab
                // (0x09) and DEL (0x7f) are refused, a line break passes.
                const auto b = static_cast<unsigned char>(c);
                return (b < 0x20 && c != '\n') || b == 0x7f;
            });
        if (!clean)
            complain("--" + std::string(name) + " must be UTF-8 text");
        // Refused text is returned too; the complaint already recorded keeps finish() from letting
        // it through.
        return value;
    }

    const CommandLine &line_;
    std::ostream &err_;
    bool ok_ = true;
};

} // namespace

// Creates the merchant if needed, binds the terminal under a newly generated password and prints
// that password.
int bindTerminalCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    Options o(line, err);
    const std::string db = o.required("db");
    const std::string typedId = o.required("device-id");
    const auto deviceId = normalizeTerminalNumber(typedId);
    const std::string merchant = o.required("merchant");
    const std::string name = o.required("name");
    const std::string tel = o.required("tel");
    const std::string type = o.optional("device-type", "qr_iphone");
    // Complains about the form only if the option was given, since required() has already reported
    // a missing one. Between them, both cases where deviceId is empty are covered, so it holds a
    // value once finish() has passed.
    if (line.option("device-id") && !deviceId)
        o.complain("--device-id must be the terminal number: twelve hexadecimal digits, such as "
                   "02FC00000001 or 02:fc:00:00:00:01");
    if (!o.finish({"db", "device-id", "merchant", "name", "tel", "device-type"}))
        return 2;
    const auto store = openVoucherStore(db, {.create = true});
    const std::int64_t merchantId = store->ensureMerchant(merchant);
    const std::string password = generatePassword();
    // The store receives the hash alone. The plain password exists only in this call and in the
    // output below, which is printed after the binding has succeeded.
    store->bindTerminal({*deviceId, merchantId, type, name, tel,
                         hashPassword(password, PasswordHashCost::interactive())});
    out << "terminal " << *deviceId << " bound to " << merchant << "\n"
        << "password: " << password << "\n"
        << "(shown once: only its hash is kept)\n";
    return 0;
}

// Checks the options, looks the merchant up and prints the vouchers issued from one pattern.
int issueVouchersCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    Options o(line, err);
    const std::string db = o.required("db");
    const std::string merchant = o.required("merchant");
    VoucherRecord pattern;
    pattern.title = o.required("title");
    // The fallback 0 lies outside the allowed range and is returned without a complaint, so the
    // test below has to report a missing option.
    pattern.usesLeft = o.number("uses", 0, 1, 1'000'000'000);
    if (!line.option("uses"))
        o.complain("--uses is required");
    pattern.remark = o.optional("remark", "");
    pattern.consumeType = o.optional("consume-type", "次");
    pattern.defaultConsumeNumber = o.number("default-count", 1, 1, 1'000'000'000);
    const int count = static_cast<int>(o.number("count", 1, 1, 10000));
    if (const auto expires = line.option("expires")) {
        // The typed day is meant to be included: the expiry is taken from its end, not its start.
        // A text that endOfDay cannot read leaves the field empty, which here means a mistake and
        // not a voucher without expiry.
        pattern.expiresAt = endOfDay(*expires);
        if (!pattern.expiresAt)
            o.complain("--expires must be a date YYYY-MM-DD");
    }
    const auto qrDirectory = line.option("qr-dir");
    if (!o.finish({"db", "merchant", "title", "uses", "remark", "consume-type", "default-count",
                   "count", "expires", "qr-dir"}))
        return 2;
    const auto store = openVoucherStore(db, {.create = true});
    // Only looks the name up, whereas binding creates it; a misspelled merchant therefore ends
    // with exit code 1 and no vouchers instead of a second merchant.
    const auto merchantId = store->merchantId(merchant);
    if (!merchantId) {
        err << "no merchant " << merchant << ": bind a terminal for it first\n";
        return 1;
    }
    pattern.merchantId = *merchantId;
    for (const VoucherRecord &v : issueVouchers(*store, pattern, count, qrDirectory, err))
        printVoucher(v, out);
    return 0;
}

int listConsumptionsCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    Options o(line, err);
    const std::string db = o.required("db");
    const std::string deviceId = o.optional("device-id", "");
    const int days = static_cast<int>(o.number("days", 31, 1, 366));
    if (!o.finish({"db", "device-id", "days"}))
        return 2;
    const auto store = openVoucherStore(db, {.create = true});
    const std::time_t since = periodStart(std::time(nullptr), days);
    // Passes the largest possible limit, so unlike the terminal's record message the listing is
    // not cut. Columns are separated by tabs, with the uses left after each consumption at the
    // end; scripts that read the output depend on this order.
    for (const Consumption &c : store->consumptions(deviceId, since, SIZE_MAX))
        out << receiptTimeText(c.at) << "\t" << c.deviceId << "\t" << c.voucherNo << "\t" << c.title
            << "\t" << c.count << "\t" << c.usesLeftAfter << "\n";
    return 0;
}

int publishClientCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    Options o(line, err);
    const std::string db = o.required("db");
    const std::string version = o.required("version");
    const std::string url = o.required("url");
    const std::string type = o.optional("device-type", "qr_iphone");
    // MessageHandler::upgrade skips releases whose version does not parse, so one accepted here in
    // another form would never be offered to a client.
    if (line.option("version") && !parseClientVersion(version))
        o.complain("--version must be numbers separated by dots, such as 1.2");
    // The terminal opens only web addresses.
    if (line.option("url") && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        o.complain("--url must be an http:// or https:// address");
    // A missing version or address was reported by required(), which is why the two form checks
    // above look only at options that were given.
    if (!o.finish({"db", "version", "url", "device-type"}))
        return 2;
    const auto store = openVoucherStore(db, {.create = true});
    // The release is filed under the device type, and a client is offered it only when it sends
    // that same type.
    store->publishRelease(type, {version, url}, std::time(nullptr));
    out << "published " << type << " " << version << ": " << url << "\n";
    return 0;
}

// The defaults and option names are plain text here, not taken from the code: changing qr_iphone
// or an option in a command above means editing this text as well.
void printUsage(std::ostream &out) {
    out << R"(voucher-server: the voucher service for voucher-terminal

Serve:
  voucher-server --db FILE|postgresql://... [--listen HOST:PORT] [--threads N]
                 [--db-connections N] [--quiet]
  voucher-server --demo [--db FILE] [--device-id ID | --interface NAME] [--qr-dir DIR] [...]
      --listen   address to listen on (default 127.0.0.1:8471; port 0 picks a free one)
      --threads  threads serving requests; waiting connections hold none (default 128)
      --max-connections N              connections open at once (default 10000)
      --max-connections-per-address N  from one address (default 256)
      --request-timeout S  a request must arrive whole within S seconds (default 5)
      --idle-timeout S     a connection silent for S seconds is closed (default 10)
      --hash-threads N     password checks at once (default 2)
      --hash-queue N       password checks waiting; beyond, 503 at once (default 32)
      --quiet    no access log on stderr
      --db-connections  PostgreSQL connections this instance keeps at most (default 16)
      --demo     create or refresh a demo database (default voucher-demo.db) with vouchers
                 and this machine's terminal bound under a new password, then serve it

Operate on a database:
  voucher-server bind-terminal --db FILE --device-id ID --merchant NAME --name NAME --tel TEL
                               [--device-type qr_iphone]
  voucher-server issue-vouchers --db FILE --merchant NAME --title TEXT --uses N [--remark TEXT]
                               [--consume-type 次] [--default-count N] [--expires YYYY-MM-DD]
                               [--count N] [--qr-dir DIR]
  voucher-server list-consumptions --db FILE [--device-id ID] [--days N]
  voucher-server publish-client --db FILE --version V --url URL [--device-type qr_iphone]

  voucher-server --version        print the version
  voucher-server --help (or -h)   print this help
)";
}

} // namespace vserver
