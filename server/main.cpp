/*
 * Starts voucher-server: it reads the command line, then answers help or version, runs one
 * operator command, or serves. main() settles the database path and the user to run as before
 * run() opens anything, and run() turns exceptions into an exit status. serve() checks its options
 * first, then opens one store that the terminal messages and the management platform share, and
 * puts both on one HttpServer with two listeners. Stop signals are blocked before the server's
 * threads start, so that one stopper thread receives them. Exit status 2 means a refused command
 * line, 1 a failure while starting or running.
 */
#include "project_version.h"
#include "server/commands/command_line.h"
#include "server/commands/database_owner.h"
#include "server/commands/demo_setup.h"
#include "server/commands/interface_identity.h"
#include "server/commands/operator_commands.h"
#include "server/commands/serve_limits.h"
#include "server/commands/store_factory.h"
#include "server/core/password_hash.h"
#include "server/core/request_values.h"
#include "server/http/http_server.h"
#include "server/http/listen_address.h"
#include "server/management/platform_handler.h"
#include "server/protocol/message_exchange.h"
#include "server/protocol/message_handler.h"
#include "server/protocol/terminal_activity.h"
#include "server/protocol/terminal_authenticator.h"
#include "server/store/time_zone.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace vserver;

namespace {

// SIGINT and SIGTERM stop the server cleanly; they are taken by one thread with sigwait.
sigset_t blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The mask belongs to the calling thread, and threads created later inherit it, so this must
    // run before other threads start. A thread that left these signals unblocked could receive
    // one, and its default action would end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// An explicit --device-id wins and is returned as typed; otherwise the hardware address of
// --interface, or of the primary interface, supplies the identity. An empty result has already
// been explained on stderr, so the caller just exits.
std::optional<std::string> demoIdentity(const CommandLine &line) {
    if (auto id = line.option("device-id"))
        return id;
    const auto name = line.option("interface") ? line.option("interface") : primaryInterface();
    if (!name) {
        std::cerr << "no network interface with a hardware address: give --device-id\n";
        return std::nullopt;
    }
    auto identity = interfaceIdentity(*name);
    if (!identity)
        std::cerr << "interface " << *name << " has no hardware address: give --device-id\n";
    else
        std::cout << "demo identity from interface " << *name << "\n";
    return identity;
}

// Checks every option before the store is opened, so a mistyped command line exits with 2 and
// leaves no new database behind. Later failures give 1, and 0 means the server ran and was
// stopped.
int serve(const CommandLine &line) {
    const bool demo = line.flag("demo");
    // Outside the demo this stays empty without --db and is refused below.
    const auto db = demo ? line.option("db").value_or("voucher-demo.db") : line.option("db");
    const auto listen = parseListenAddress(line.option("listen").value_or(
        std::string(kDefaultListenHost) + ":" + std::to_string(kDefaultListenPort)));
    // A missing option counts as 0, which passes the check below. Text that does not parse, or a
    // count such as 1001, becomes -1 and is refused there. The limit is tested before the cast, so
    // a huge 64-bit count cannot be cut down to a plausible int.
    const auto connectionCount = line.option("db-connections")
                                     ? parseConsumeCount(*line.option("db-connections"))
                                     : std::optional<std::int64_t>(0);
    const int connections =
        connectionCount && *connectionCount <= 1000 ? static_cast<int>(*connectionCount) : -1;
    const auto adminListen =
        parseListenAddress(line.option("admin-listen")
                               .value_or(std::string(kDefaultListenHost) + ":" +
                                         std::to_string(kDefaultAdminListenPort)));
    const auto tlsCert = line.option("admin-tls-cert");
    const auto tlsKey = line.option("admin-tls-key");
    // Values are not looked at here, just names. The demo's own options count as unknown without
    // --demo: --qr-dir alone exits with 2 instead of being silently ignored. A new option of this
    // function must be added to the list.
    for (const auto &[name, value] : line.options)
        if (name != "db" && name != "listen" && name != "db-connections" && name != "time-zone" &&
            name != "admin-listen" && name != "admin-tls-cert" && name != "admin-tls-key" &&
            !isServeLimitOption(name) &&
            !(demo && (name == "device-id" || name == "interface" || name == "qr-dir"))) {
            std::cerr << "unknown option --" << name << "\n";
            return 2;
        }
    if (!db || !listen || !adminListen || connections < 0 ||
        tlsCert.has_value() != tlsKey.has_value()) {
        // The choices stand in the same order as the conditions above, so the first one that
        // failed is reported. The last text is reached when one TLS file was given without the
        // other.
        std::cerr << (!db               ? "--db FILE is required\n"
                      : !listen         ? "--listen must be HOST:PORT\n"
                      : !adminListen    ? "--admin-listen must be HOST:PORT\n"
                      : connections < 0 ? "--db-connections must be from 1 to 1000\n"
                                        : "--admin-tls-cert and --admin-tls-key go together\n");
        return 2;
    }
    raiseDescriptorLimit();
    const auto parsedLimits = parseServeLimits(line);
    if (const auto *error = std::get_if<std::string>(&parsedLimits)) {
        std::cerr << *error << "\n";
        return 2;
    }
    ServeLimits limits = std::get<ServeLimits>(parsedLimits);
    limits.http.accessLog = !line.flag("quiet");

    // Tested before the store is opened, so an unknown zone name is never written to the settings.
    const auto zone = line.option("time-zone");
    if (zone && !isKnownTimeZone(*zone)) {
        std::cerr << "--time-zone " << *zone
                  << " is not a known time zone (such as Asia/Shanghai)\n";
        return 2;
    }

    // Comes before the store and the server, so threads they start inherit the blocked signals. A
    // Ctrl-C during startup is not lost: it stays pending until the stopper calls sigwait().
    const sigset_t stopSignals = blockStopSignals();
    // The demo makes its database; otherwise a missing file is a mistyped path.
    const auto opened =
        openVoucherStore(*db, {.create = demo || line.flag("create"), .connections = connections});
    VoucherStore &store = *opened;
    // Record days and expiry dates follow one zone, which the operator commands read back.
    if (zone)
        applyTimeZone(*zone);
    // The setting is written at every start, so a start without --time-zone replaces the zone an
    // earlier one stored with the machine's.
    const std::string machineZone = machineTimeZone();
    store.setSetting(kTimeZoneSetting, zone                           ? *zone
                                       : isKnownTimeZone(machineZone) ? machineZone
                                                                      : "");
    if (demo) {
        const auto identity = demoIdentity(line);
        if (!identity)
            return 1;
        prepareDemo(store, *identity, line.option("qr-dir"), std::cout);
        prepareDemoAdministrator(store, std::cout);
    }
    TerminalAuthenticator auth(store, PasswordHashCost::terminal(), limits.auth);
    MessageHandler handler(store, auth, [] { return std::time(nullptr); });
    TerminalActivity activity(store);
    handler.noteActivityIn(activity);
    std::optional<HttpTlsFiles> tls;
    if (tlsCert)
        tls = HttpTlsFiles{*tlsCert, *tlsKey};
    management::PlatformHandler platformPages(store, {tls.has_value()});
    // The order of the listeners fixes the order of the ports: at(0) below is the terminal
    // listener, at(1) the management platform. Terminals get GET over plain HTTP, the platform GET
    // and POST, with TLS when files were given. The server is declared after the objects its
    // callbacks use, so it is destroyed before them.
    HttpServer server(
        {{listen->host, listen->port, {"GET"}, std::nullopt, messageExchange(handler)},
         {adminListen->host,
          adminListen->port,
          {"GET", "POST"},
          tls,
          management::platformExchange(platformPages),
          [&platformPages] { return platformPages.bodyTooLarge(); }}},
        limits.http);
    // Bound before the stopper thread exists, so a failure can simply return; a std::thread
    // destroyed without being joined would end the process.
    const auto ports = server.bind();
    if (!ports) {
        std::cerr << "cannot listen: " << server.bindFailure() << "\n";
        return 1;
    }
    std::cout << "listening on http://" << listen->host << ":" << ports->at(0) << "\n"
              << "management platform on " << (tls ? "https://" : "http://") << adminListen->host
              << ":" << ports->at(1)
              << (tls ? ""
                      : "   (plain HTTP: give --admin-tls-cert and "
                        "--admin-tls-key for HTTPS)")
              << std::endl;

    // Holds auth, server and the signal set by reference, which is sound because it is joined
    // before serve() returns. Its server.stop() is what makes server.serve() below return after a
    // signal.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // The waiting password checks are answered first, so no connection waits on them.
        auth.stop();
        server.stop();
    });
    const bool served = server.serve();
    // Wake the stopper if the server ended on its own: it waits in sigwait() for SIGTERM,
    // which it takes without ending anything.
    pthread_kill(stopper.native_handle(), SIGTERM); // NOLINT(bugprone-bad-signal-to-kill-thread)
    // The handle above is still valid because the thread has not been joined, even if a signal
    // already ended its wait. In that case the extra SIGTERM stays blocked and pending in the
    // thread and vanishes with it.
    stopper.join();
    return served ? 0 : 1;
}

// A null command with a non-empty command word means the word is unknown. Exceptions become a
// message and status 1 here, so main() goes on to hand over the database files after a failed
// command too.
int run(const CommandLine &line, const OperatorCommand *command) {
    try {
        if (line.command.empty())
            return serve(line);
        if (command)
            return command->run(line, std::cout, std::cerr);
        std::cerr << "unknown command: " << line.command << "\n\n";
        printUsage(std::cerr);
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "voucher-server: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

// The order matters: the umask is set before a file can be created, help and version are answered
// before a database is chosen, and the change of user comes before run() opens the store.
int main(int argc, char **argv) {
    // The database, its WAL and anything else written hold password hashes and voucher
    // numbers: readable by the service's own user alone.
    ::umask(077);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Without a command word "--version" asks for the version; publish-client's --version
    // takes a value.
    const bool commandGiven = !args.empty() && args[0].rfind('-', 0) != 0;
    std::vector<std::string_view> flags(std::begin(kFlagOptions), std::end(kFlagOptions));
    if (!commandGiven)
        flags.push_back("version");
    const auto parsed = parseCommandLine(args, flags);
    if (const auto *error = std::get_if<CommandLineError>(&parsed)) {
        std::cerr << error->message << "\n\n";
        printUsage(std::cerr);
        return 2;
    }
    CommandLine line = std::get<CommandLine>(parsed);
    const OperatorCommand *command = findOperatorCommand(line.command);
    // An unknown command word together with --help gets the general usage and status 0, because
    // the word is not judged until run().
    if (line.flag("help")) {
        if (command) {
            std::cout << command->synopsis << "\n" << command->description;
            return 0;
        }
        printUsage(std::cout);
#ifdef VOUCHER_SERVER_DEFAULT_DB
        std::cout << "\nWithout --db: " << VOUCHER_SERVER_DEFAULT_DB << "\n";
#endif
        return 0;
    }
    if (line.flag("version")) {
        std::cout << "voucher-server " << kProjectVersion << "\n";
        return 0;
    }
#ifdef VOUCHER_SERVER_DEFAULT_DB
    // An installed server serves, and operator commands work on, the service's database. Its
    // place is the package's, never mistyped: whichever comes first creates it.
    if (!line.flag("demo") && line.options.try_emplace("db", VOUCHER_SERVER_DEFAULT_DB).second) {
        // Reached when --db was absent: try_emplace() leaves a given path alone and then reports
        // false. A path typed by hand gets no leave to be created here, so serving it still needs
        // --create.
        allowCreatingDatabase(VOUCHER_SERVER_DEFAULT_DB);
        if (line.command.empty())
            line.flags.insert("create");
    }
#endif
    // Root on the service's database: the server runs as the service's user, and what an
    // operator command creates there is handed to it.
    const auto db = line.option("db");
    // A demo without --db has no path at this point, since serve() picks its default later, so it
    // neither changes user nor hands files over.
    const auto serviceOwner = db ? serviceOwnerOf(*db) : std::nullopt;
    // The change of user precedes opening the database, so the files the server creates belong to
    // the service's user. If it fails, the process exits instead of serving as root.
    if (serviceOwner && line.command.empty() && !becomeUser(*serviceOwner, std::cerr))
        return 1;
    // The status is kept so that files are handed over after a failed command as well; it may have
    // created some before it failed.
    const int status = run(line, command);
    if (serviceOwner && !line.command.empty())
        handOverDatabaseFiles(*db, *serviceOwner);
    return status;
}
