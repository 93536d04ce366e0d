/*
 * Implements the operator subcommands and the table that connects their names, functions and help
 * texts. The handlers here read their arguments through OperatorOptions and let finish() reject
 * bad ones before any database is touched; most then open the store, and changes to it go through
 * audited actions under commandActor(). Results go to the output stream and complaints to the
 * error stream, so a listing can be redirected cleanly. Status 2 stands for unusable arguments and
 * 1 for something the database does not hold or allow. Lookup and the usage text read the same
 * table, so a new command needs an entry there.
 */
#include "server/commands/operator_commands.h"

#include "server/commands/operator_account_command.h"
#include "server/commands/operator_options.h"
#include "server/commands/store_factory.h"
#include "server/commands/store_transfer.h"
#include "server/core/local_time.h"
#include "server/core/password_hash.h"
#include "server/core/request_values.h"
#include "server/core/table_writer.h"
#include "server/core/terminal_number.h"
#include "server/shop/shop_actions.h"
#include "server/shop/voucher_issuer.h"
#include "server/store/sqlite/sqlite_backup.h"
#include "server/store/time_zone.h"

#include <cstdint>
#include <ctime>
#include <map>

namespace vserver {

namespace {

// Holds the one location that openForCommand() may create. Being a function's static, it is
// constructed on first use, whichever caller comes first. It starts empty, and openForCommand()
// tests for that explicitly, so nothing may be created until allowCreatingDatabase() has been
// called.
std::string &creatableDatabase() {
    static std::string database;
    return database;
}

// The database an operator command works on; never created unless it is the service's own.
std::unique_ptr<VoucherStore> openForCommand(const std::string &db) {
    return openVoucherStore(db, {.create = !db.empty() && db == creatableDatabase()});
}

// Applies the time zone the command's dates are read and written in (see time_zone.h).
bool useTimeZone(const CommandLine &line, OperatorStore &store, std::ostream &err) {
    // The store is an argument because a server records its zone in the database. This therefore
    // runs after the store is opened and before the first date is parsed or printed; a date
    // handled earlier would be taken in another zone, and the end of a day could shift by hours.
    const auto used = useCommandTimeZone(line.option("time-zone"), store);
    if (const auto *error = std::get_if<TimeZoneError>(&used)) {
        err << error->message << "\n";
        return false;
    }
    return true;
}

TableWriter::Format tableFormat(const CommandLine &line) {
    return line.flag("csv") ? TableWriter::Format::csv : TableWriter::Format::tabs;
}

TableWriter::Cell number(std::int64_t n) {
    // The second member is set to false in this code for numbers, times, identifiers and fixed
    // words. Cells with text that an operator typed, such as names and titles, leave it at its
    // default.
    return {std::to_string(n), false};
}

TableWriter::Cell time(std::optional<std::time_t> t) {
    // A missing time, such as the expiry of a voucher without one, becomes an empty cell, so the
    // columns after it stay in place.
    return {t ? receiptTimeText(*t) : "", false};
}

} // namespace

int bindTerminalCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const auto deviceId = normalizeTerminalNumber(o.required("device-id"));
    const std::string merchant = o.required("merchant");
    const std::string name = o.required("name");
    const std::string tel = o.required("tel");
    const std::string type = o.optional("device-type", "qr_iphone");
    // This complaint is only for a number that was typed but cannot be read; a missing option is
    // left to required(). It has to come before finish(), since deviceId is dereferenced once
    // finish() has passed.
    if (line.option("device-id") && !deviceId)
        o.complain("--device-id must be the terminal number: twelve hexadecimal digits, such as "
                   "02FC00000001 or 02:fc:00:00:00:01");
    // These are the names the command accepts, so a new option has to be added here as well as
    // read above.
    if (!o.finish({"db", "device-id", "merchant", "name", "tel", "device-type"}))
        return 2;
    const auto store = openForCommand(db);
    // The merchant is created if it is missing, which makes this the command that introduces a
    // shop; issue-vouchers refuses an unknown one.
    const std::int64_t merchantId = store->ensureMerchant(merchant);
    // The password is made and hashed inside the call, at the cost meant for terminals. The
    // returned text is the only clear copy, so it has to be printed here or it is lost.
    const std::string password =
        bindTerminalAudited(*store, commandActor(), {*deviceId, merchantId, type, name, tel, ""},
                            PasswordHashCost::terminal());
    out << "terminal " << *deviceId << " bound to " << merchant << "\n"
        << "password: " << password << "\n"
        << "(shown once: only its hash is kept)\n";
    return 0;
}

int issueVouchersCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const std::string merchant = o.required("merchant");
    VoucherRecord pattern;
    pattern.title = o.required("title");
    pattern.usesLeft = o.number("uses", 0, 1, 1'000'000'000);
    // The fallback 0 lies outside the accepted range of 1 to 1,000,000,000 and serves only as a
    // placeholder, so a missing --uses needs its own complaint. --default-count and --count fall
    // back to a usable 1 instead.
    if (!line.option("uses"))
        o.complain("--uses is required");
    pattern.remark = o.optional("remark", "");
    pattern.consumeType = o.optional("consume-type", "次");
    pattern.defaultConsumeNumber = o.number("default-count", 1, 1, 1'000'000'000);
    // The upper bound of 10000 lets an accepted count fit an int.
    const int count = static_cast<int>(o.number("count", 1, 1, 10000));
    const auto expires = line.option("expires");
    const auto qrDirectory = line.option("qr-dir");
    if (!o.finish({"db", "merchant", "title", "uses", "remark", "consume-type", "default-count",
                   "count", "expires", "qr-dir", "time-zone"},
                  {"allow-past"}))
        return 2;
    const auto store = openForCommand(db);
    // The expiry is the end of that day where the server is, not where the command runs.
    if (!useTimeZone(line, *store, err))
        return 2;
    if (expires) {
        // The date can be checked only now, because the end of a day depends on the zone just
        // applied. A malformed date therefore fails after the database is opened, but before
        // anything is issued.
        pattern.expiresAt = endOfDay(*expires);
        if (!pattern.expiresAt) {
            err << "--expires must be a date YYYY-MM-DD\n";
            return 2;
        }
        // The limit itself counts as passed, as it does in list-vouchers. The warning is printed
        // with --allow-past too; the flag only decides whether the command goes on. Today's date
        // passes without a warning, because its end is still ahead.
        if (*pattern.expiresAt <= std::time(nullptr)) {
            err << "warning: --expires " << *expires
                << " has passed: the vouchers could never be consumed\n";
            if (!line.flag("allow-past")) {
                err << "give --allow-past to issue them anyway\n";
                return 2;
            }
        }
    }
    // This is a plain lookup, so a misspelt name ends in an error rather than in vouchers for a
    // new, unintended merchant.
    const auto merchantId = store->merchantId(merchant);
    if (!merchantId) {
        err << "no merchant " << merchant << ": bind a terminal for it first\n";
        return 1;
    }
    pattern.merchantId = *merchantId;
    // issueBatch() is given the error stream, which keeps its messages apart from the voucher
    // lines printed here.
    for (const VoucherRecord &v :
         issueBatch(*store, commandActor(), pattern, count, qrDirectory, err).vouchers)
        printVoucher(v, out);
    return 0;
}

namespace {

// `void-voucher` and `restore-voucher`: one voucher by its number, changed by `change`, which
// is false when the voucher is already as asked.
template <class Change>
int changeVoucherCommand(const CommandLine &line, std::ostream &out, std::ostream &err,
                         Change change, const char *unchanged, const char *done,
                         const char *after) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const std::string number = o.required("voucher");
    if (!o.finish({"db", "voucher"}))
        return 2;
    const auto store = openForCommand(db);
    // The voucher is read first because the change needs its merchant's id as well as its number.
    // The closing message uses this same record, so the title and the uses shown are those from
    // before the change; voiding or restoring is not meant to alter either.
    const auto voucher = store->findVoucher(number);
    if (!voucher) {
        err << "no voucher " << number << "\n";
        return 1;
    }
    // A repeated request is reported with status 1, so a script can tell a voucher that was
    // changed from one that already had the state asked for.
    if (!change(*store, commandActor(), voucher->merchantId, number)) {
        err << "voucher " << number << " " << unchanged << "\n";
        return 1;
    }
    out << done << " " << number << " (" << voucher->title << ", " << voucher->usesLeft
        << " uses left): " << after << "\n";
    return 0;
}

} // namespace

int voidVoucherCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    // The shared template gets the action and its wording: voiding an already voided number prints
    // "was voided already", while the first time prints "voided" with the title and the uses left.
    return changeVoucherCommand(line, out, err, voidVoucherAudited, "was voided already", "voided",
                                "it can still be looked up, never consumed");
}

int restoreVoucherCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    return changeVoucherCommand(line, out, err, restoreVoucherAudited, "is not voided", "restored",
                                "it can be consumed again");
}

int reverseConsumptionCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    // The number is read with a fallback of 0, below the lowest accepted record 1, so a missing
    // option is caught here with a hint on where to find the number.
    if (!line.option("record"))
        o.complain("--record is the number of the consumption, as list-consumptions shows it");
    const std::int64_t record = o.number("record", 0, 1, INT64_MAX);
    const std::string reason = o.required("reason");
    if (!o.finish({"db", "record", "reason"}))
        return 2;
    const auto store = openForCommand(db);
    // Each refusal returns from inside the switch, so the code below runs only after a completed
    // reversal. A missing reason counts as a bad argument and gives 2; an unknown or already
    // reversed record gives 1.
    switch (reverseConsumptionAudited(*store, commandActor(), std::nullopt, record, reason)) {
    case ReversalOutcome::reversed:
        break;
    case ReversalOutcome::reasonMissing:
        err << "--reason must say why the consumption is reversed\n";
        return 2;
    case ReversalOutcome::notFound:
        err << "no consumption " << record << "\n";
        return 1;
    case ReversalOutcome::alreadyReversed:
        err << "consumption " << record << " was reversed already\n";
        return 1;
    }
    // Both rows are read after the reversal, so the uses shown include those given back: a voucher
    // with 3 left and a consumption of 2 taken back is reported with 5.
    const auto row = store->findConsumption(record);
    const auto voucher = store->findVoucher(row->voucherNo);
    out << "reversed consumption " << record << ": " << row->count << " uses back to "
        << row->voucherNo << ", now " << (voucher ? voucher->usesLeft : 0) << " uses left\n";
    return 0;
}

int listTerminalsCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    if (!o.finish({"db"}, {"csv"}))
        return 2;
    const auto store = openForCommand(db);
    // The names are collected once, so each terminal row needs a map lookup instead of a query.
    // The lookup uses operator[], which gives an empty name for an id that is not in the map
    // rather than failing.
    std::map<std::int64_t, std::string> merchantNames;
    for (const Merchant &m : store->merchants())
        merchantNames[m.id] = m.name;
    TableWriter table(out, tableFormat(line),
                      {"terminal", "merchant", "device_type", "name", "tel"});
    for (const TerminalRecord &t : store->terminals())
        table.row({{t.deviceId, false},
                   {merchantNames[t.merchantId]},
                   {t.deviceType},
                   {t.deviceName},
                   {t.supportTel}});
    return 0;
}

int listVouchersCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const auto merchant = line.option("merchant");
    if (!o.finish({"db", "merchant", "time-zone"}, {"csv"}))
        return 2;
    const auto store = openForCommand(db);
    if (!useTimeZone(line, *store, err))
        return 2;
    std::vector<Merchant> merchants;
    for (const Merchant &m : store->merchants())
        if (!merchant || m.name == *merchant)
            merchants.push_back(m);
    // Only a name that was asked for and not found is an error. A database without merchants,
    // listed without --merchant, still succeeds with no voucher rows.
    if (merchant && merchants.empty()) {
        err << "no merchant " << *merchant << "\n";
        return 1;
    }
    // Taken once, so all rows are judged against the same moment even when the listing takes a
    // while.
    const std::time_t now = std::time(nullptr);
    TableWriter table(
        out, tableFormat(line),
        {"voucher", "merchant", "title", "uses_left", "consume_type", "expires", "state"});
    for (const Merchant &m : merchants)
        for (const VoucherRecord &v : store->vouchersOf(m.id)) {
            // The order decides which state is shown when several apply. A voucher that was
            // voided, has expired and has 0 uses left is listed as voided with its time; without
            // the voiding it would be expired, and only an unexpired one with 0 uses is used up.
            const std::string state = v.voidedAt ? "voided " + receiptTimeText(*v.voidedAt)
                                      : v.expiresAt && *v.expiresAt <= now ? "expired"
                                      : v.usesLeft == 0                    ? "used up"
                                                                           : "valid";
            table.row({{v.number, false},
                       {m.name},
                       {v.title},
                       number(v.usesLeft),
                       {v.consumeType},
                       time(v.expiresAt),
                       {state, false}});
        }
    return 0;
}

int listConsumptionsCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const auto typedId = line.option("device-id");
    // Without --device-id the optional holds an empty string, which is still a value, so the check
    // below passes and the listing is not refused. Only typed text that is no terminal number
    // leaves it without a value.
    const auto deviceId = typedId ? normalizeTerminalNumber(*typedId) : std::string();
    if (!deviceId)
        o.complain("--device-id must be the terminal number: twelve hexadecimal digits");
    const int days = static_cast<int>(o.number("days", 31, 1, 366));
    if (!o.finish({"db", "device-id", "days", "time-zone"}, {"csv"}))
        return 2;
    const auto store = openForCommand(db);
    if (!useTimeZone(line, *store, err))
        return 2;
    // Counted in calendar days with today included: --days 1 starts at the beginning of today,
    // --days 2 at the beginning of yesterday. The start of a day depends on the zone, so this
    // follows useTimeZone().
    const std::time_t since = periodStart(std::time(nullptr), days);
    TableWriter table(
        out, tableFormat(line),
        {"time", "terminal", "voucher", "title", "count", "uses_left", "record", "reversed"});
    // A page at a time: a busy year is printed without holding it in memory.
    constexpr std::size_t kPage = 1000;
    // Empty for the first page; later it holds the time and id of the last row printed. The id is
    // needed because several consumptions can share one second, and the time alone could not tell
    // where among them the page ended.
    std::optional<ConsumptionKey> after;
    while (true) {
        const auto page = store->consumptionsPage(*deviceId, since, after, kPage);
        for (const Consumption &c : page)
            table.row({time(c.at),
                       {c.deviceId, false},
                       {c.voucherNo, false},
                       {c.title},
                       number(c.count),
                       number(c.usesLeftAfter),
                       number(c.id),
                       {c.reversed ? "yes" : "no", false}});
        // A short page is the last one. With 2500 rows the pages hold 1000, 1000 and 500; with
        // exactly 2000 a third, empty page ends the loop. This test also guarantees that back()
        // below is called on a page with rows.
        if (page.size() < kPage)
            return 0;
        after = ConsumptionKey{page.back().at, page.back().id};
    }
}

int publishClientCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const std::string version = o.required("version");
    const std::string url = o.required("url");
    const std::string type = o.optional("device-type", "qr_iphone");
    // As with the terminal number, the format is judged only when the option was given, so a
    // missing one does not also draw a complaint about its form.
    if (line.option("version") && !parseClientVersion(version))
        o.complain("--version must be numbers separated by dots, such as 1.2");
    // The terminal opens only web addresses.
    if (line.option("url") && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        o.complain("--url must be an http:// or https:// address");
    if (!o.finish({"db", "version", "url", "device-type"}))
        return 2;
    const auto store = openForCommand(db);
    publishReleaseAudited(*store, commandActor(), type, {version, url});
    out << "published " << type << " " << version << ": " << url << "\n";
    return 0;
}

int backupCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    OperatorOptions o(line, err);
    const std::string db = o.required("db");
    const std::string to = o.required("to");
    if (!o.finish({"db", "to"}))
        return 2;
    // This is checked before the copy, because a PostgreSQL location is not a file path that
    // SQLite could open. The store is not opened through openForCommand() here; the copy works on
    // the two paths directly.
    if (isPostgresLocation(db)) {
        err << "backup copies a SQLite file; back up a PostgreSQL database with pg_dump\n";
        return 2;
    }
    backupSqliteDatabase(db, to);
    out << "backed up " << db << " to " << to << "\n";
    return 0;
}

namespace {

// Each entry holds the command word, its function, the synopsis and the longer description. The
// order here is the order in the general usage text, which prints only the synopses.
const OperatorCommand kCommands[] = {
    {"add-operator", addOperatorCommand,
     "voucher-server add-operator --db DB --login LOGIN (--merchant NAME | --administrator)\n",
     "  Adds an account of the management platform: an operator of one merchant (created if\n"
     "  missing), or an administrator who sees every merchant; prints the generated password\n"
     "  once.\n"},
    {"disable-operator", disableOperatorCommand,
     "voucher-server disable-operator --db DB --login LOGIN\n",
     "  Disables an account of the management platform: its sessions end and it cannot sign\n"
     "  in until enable-operator.\n"},
    {"enable-operator", enableOperatorCommand,
     "voucher-server enable-operator --db DB --login LOGIN\n",
     "  Lets a disabled account of the management platform sign in again.\n"},
    {"reset-operator", resetOperatorCommand,
     "voucher-server reset-operator --db DB --login LOGIN\n",
     "  Gives an account of the management platform a new generated password, printed once;\n"
     "  its sessions end.\n"},
    {"bind-terminal", bindTerminalCommand,
     "voucher-server bind-terminal --db DB --device-id ID --merchant NAME --name NAME --tel TEL\n"
     "                             [--device-type qr_iphone]\n",
     "  Binds a terminal to a merchant (created if missing), or rebinds it with a new name,\n"
     "  telephone and password; prints the generated password once. ID is the terminal number,\n"
     "  twelve hexadecimal digits, which may be typed as 02:fc:00:00:00:01.\n"},
    {"issue-vouchers", issueVouchersCommand,
     "voucher-server issue-vouchers --db DB --merchant NAME --title TEXT --uses N [--remark TEXT]\n"
     "                              [--consume-type 次] [--default-count N] [--count N]\n"
     "                              [--expires YYYY-MM-DD [--allow-past]] [--qr-dir DIR]\n"
     "                              [--time-zone ZONE]\n",
     "  Issues vouchers under random ten-digit numbers and prints them. A voucher expires at the\n"
     "  end of the --expires day in the server's time zone; a day that has passed is refused\n"
     "  unless --allow-past is given. --qr-dir writes each number as NUMBER.png.\n"},
    {"void-voucher", voidVoucherCommand, "voucher-server void-voucher --db DB --voucher NUMBER\n",
     "  Voids a voucher: it can still be looked up, but never consumed again. The time of the\n"
     "  voiding is kept.\n"},
    {"restore-voucher", restoreVoucherCommand,
     "voucher-server restore-voucher --db DB --voucher NUMBER\n",
     "  Takes a voiding back: the voucher can be consumed again with the uses it had.\n"},
    {"reverse-consumption", reverseConsumptionCommand,
     "voucher-server reverse-consumption --db DB --record ID --reason TEXT\n",
     "  Takes a consumption back: its uses return to the voucher, and the record stays, marked\n"
     "  as reversed with who, when and why. ID is the number list-consumptions shows.\n"},
    {"list-terminals", listTerminalsCommand, "voucher-server list-terminals --db DB [--csv]\n",
     "  Prints every bound terminal: number, merchant, device type, name, telephone.\n"},
    {"list-vouchers", listVouchersCommand,
     "voucher-server list-vouchers --db DB [--merchant NAME] [--csv] [--time-zone ZONE]\n",
     "  Prints the vouchers (of one merchant, or all): number, merchant, title, uses left,\n"
     "  consume type, expiry, and whether valid, expired, used up or voided.\n"},
    {"list-consumptions", listConsumptionsCommand,
     "voucher-server list-consumptions --db DB [--device-id ID] [--days N] [--csv]\n"
     "                                 [--time-zone ZONE]\n",
     "  Prints the consumptions of the last N calendar days (default 31, today included) in\n"
     "  the server's time zone, newest first, tab-separated; --csv writes CSV with a header.\n"
     "  Each row ends with its record number and whether it was reversed.\n"},
    {"publish-client", publishClientCommand,
     "voucher-server publish-client --db DB --version V --url URL [--device-type qr_iphone]\n",
     "  Offers a newer client: upgrade answers older clients of that type with its address.\n"},
    {"backup", backupCommand, "voucher-server backup --db FILE --to NEW-FILE\n",
     "  Copies a SQLite database, live or not, into a new file with SQLite's online backup:\n"
     "  every consumption answered before the copy is in it. (A plain cp of a live database\n"
     "  may miss what is still in its -wal file.)\n"},
    {"migrate", migrateCommand, "voucher-server migrate --db DB [--create]\n",
     "  Brings the database's schema to this release's version, as a server does when it starts:\n"
     "  run it once before starting several instances of a newer release. With --create a\n"
     "  missing SQLite file is made first: an empty database at the current schema.\n"},
    {"copy-store", copyStoreCommand,
     "voucher-server copy-store --from FILE --to postgresql://...\n",
     "  Copies a SQLite shop into an empty PostgreSQL database, checked row by row before it is\n"
     "  committed. Stop the server of the file first: what it records afterwards is not copied.\n"},
};

} // namespace

// Has to be called before the command runs, and a later call replaces the earlier location. The
// comparison is on the exact text: after allowing data/shop.db, a command given ./data/shop.db may
// not create it.
void allowCreatingDatabase(std::string database) {
    creatableDatabase() = std::move(database);
}

// Matches the whole word, with case. The result points into the static table, so it stays valid
// for the program's life and is not to be freed; an unknown word gives a null pointer.
const OperatorCommand *findOperatorCommand(std::string_view name) {
    for (const OperatorCommand &command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

void printUsage(std::ostream &out) {
    out << R"(voucher-server: the voucher service for voucher-terminal

Serve:
  voucher-server --db DB [--create] [--listen HOST:PORT] [--threads N] [--db-connections N]
                 [--time-zone ZONE] [--quiet]
  voucher-server --demo [--db FILE] [--device-id ID | --interface NAME] [--qr-dir DIR] [...]
      --db         a SQLite file, or a PostgreSQL server: postgresql://... or
                   "host=... dbname=..."
      --create     create the SQLite file if it is missing (without it a missing file is an
                   error, so that a mistyped path does not serve an empty shop)
      --listen     address to listen on (default 127.0.0.1:8471; port 0 picks a free one)
      --threads    threads serving requests; waiting connections hold none (default 128)
      --max-connections N              connections open at once (default 10000)
      --max-connections-per-address N  from one address (default 256)
      --request-timeout S  a request must arrive whole within S seconds (default 5)
      --idle-timeout S     a connection silent for S seconds is closed (default 10)
      --hash-threads N     password checks at once (default 2)
      --hash-queue N       checks of unknown ids waiting; beyond, 503 at once (default 32)
      --trusted-proxy A[,B...]  balancers whose X-Real-IP header names the client (default
                   none: the header is ignored)
      --time-zone  the zone of record days and expiry dates, such as Asia/Shanghai (default:
                   the machine's); recorded in the database for the operator commands
      --db-connections  PostgreSQL connections this instance keeps at most (default 16)
      --quiet      no access log on stderr
      --demo       create or refresh a demo database (default voucher-demo.db) with vouchers
                   and this machine's terminal bound under a new password, then serve it

Management platform (a second listener, for the shops' browsers):
      --admin-listen    its address (default 127.0.0.1:8472; port 0 picks a free one)
      --admin-tls-cert  PEM certificate (chain) to serve it over HTTPS, with
      --admin-tls-key   its PEM private key; without them it is plain HTTP

Operate on a database (COMMAND --help for one command; none of them creates a --db given):
)";
    // The command part is built from the table, so it follows any change there; the server options
    // above are fixed text and have to be kept in step by hand.
    for (const OperatorCommand &command : kCommands) {
        std::string_view rest = command.synopsis;
        while (!rest.empty()) {
            // Cuts off one line with its newline, so continuation lines are indented like the
            // first: the two lines of bind-terminal take two rounds. Every synopsis must end in a
            // newline; without one, find() gives npos, adding 1 wraps to 0, and the loop would
            // never advance.
            const auto end = rest.find('\n') + 1;
            out << "  " << rest.substr(0, end);
            rest.remove_prefix(end);
        }
    }
    out << R"(
  voucher-server --version        print the version
  voucher-server --help (or -h)   print this help
)";
}

} // namespace vserver
