/*
 * Manages the accounts of the management platform from the command line. Each command checks all
 * its arguments before it opens the database, then makes its change through an audited shop action
 * under commandActor(). The commands for existing accounts share namedOperator(), which opens the
 * store and finds the account. Exit status 2 means the arguments were wrong, 1 that the database's
 * contents did not allow the request, and 0 success.
 */
#include "server/commands/operator_account_command.h"

#include "server/commands/store_factory.h"
#include "server/core/query_string.h"
#include "server/shop/shop_actions.h"

#include <ctime>

namespace vserver {

int addOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    const auto db = line.option("db");
    const auto login = line.option("login");
    const auto merchant = line.option("merchant");
    const bool administrator = line.flag("administrator");
    bool ok = true;
    // Complaining does not return, so one run reports every mistake in the arguments. The values
    // are dereferenced only after the check of ok.
    const auto complain = [&](const char *message) {
        err << message << "\n";
        ok = false;
    };
    for (const auto &[name, value] : line.options)
        if (name != "db" && name != "login" && name != "merchant") {
            err << "unknown option --" << name << " for add-operator\n";
            ok = false;
        }
    for (const auto &name : line.flags)
        if (name != "administrator") {
            err << "unknown option --" << name << " for add-operator\n";
            ok = false;
        }
    if (!db)
        complain("--db is required");
    if (!login || !isOperatorLogin(*login))
        complain("--login must be 1 to 64 letters, digits or _ - . @");
    // Equal means both or neither was given: with --administrator and --merchant it compares true
    // with true, with neither false with false. Exactly one of them is accepted.
    if (administrator == merchant.has_value())
        complain("give --merchant NAME for a shop's operator, or --administrator");
    // size() counts bytes, not characters: 21 Chinese characters of three bytes make 63 and fit,
    // while 22 make 66 and are refused.
    if (merchant && (merchant->empty() || merchant->size() > 64 || !isValidUtf8(*merchant)))
        complain("--merchant must be UTF-8 text of at most 64 bytes");
    if (!ok)
        return 2;
    // The file may be created here, so the open has to follow the argument checks; otherwise a
    // mistyped command could leave a new database behind.
    const auto store = openVoucherStore(*db, {.create = true});
    OperatorRecord record;
    record.login = *login;
    record.role = administrator ? OperatorRole::administrator : OperatorRole::shop;
    if (merchant)
        record.merchantId = store->ensureMerchant(*merchant);
    const auto password =
        addOperatorAudited(*store, commandActor(), record, PasswordHashCost::interactive());
    // No password comes back when the login is taken, and the existing account's password is not
    // printed or replaced by this command.
    if (!password) {
        err << "an operator " << *login << " exists already\n";
        return 1;
    }
    out << "operator " << *login << (administrator ? " (administrator)" : " of " + *merchant)
        << "\n"
        << "password: " << *password << "\n"
        << "(shown once: only its hash is kept)\n";
    return 0;
}

namespace {

// The one operator named by --login, in a database that exists; complaints on `err`.
std::optional<OperatorRecord> namedOperator(const CommandLine &line, std::string_view command,
                                            std::unique_ptr<VoucherStore> &store, std::ostream &err,
                                            int &status) {
    bool ok = true;
    for (const auto &[name, value] : line.options)
        if (name != "db" && name != "login") {
            err << "unknown option --" << name << " for " << command << "\n";
            ok = false;
        }
    for (const auto &name : line.flags) {
        err << "unknown option --" << name << " for " << command << "\n";
        ok = false;
    }
    const auto db = line.option("db");
    const auto login = line.option("login");
    if (!db) {
        err << "--db is required\n";
        ok = false;
    }
    if (!login || !isOperatorLogin(*login)) {
        err << "--login must be 1 to 64 letters, digits or _ - . @\n";
        ok = false;
    }
    if (!ok) {
        status = 2;
        return std::nullopt;
    }
    // Without the create option, unlike add-operator: an account to be changed can only be in a
    // database that exists. The store goes out through the reference because the caller makes its
    // change on the same one.
    store = openVoucherStore(*db, {});
    auto op = store->findOperator(*login);
    if (!op) {
        err << "no operator " << *login << "\n";
        status = 1;
    }
    // status is written only on failure, so callers look at it only when the result is empty.
    return op;
}

int setDisabled(const CommandLine &line, std::ostream &out, std::ostream &err, bool disabled) {
    std::unique_ptr<VoucherStore> store;
    int status = 0;
    // The command name is passed only for the messages about unknown options; the change itself
    // follows from disabled.
    const auto op =
        namedOperator(line, disabled ? "disable-operator" : "enable-operator", store, err, status);
    if (!op)
        return status;
    setOperatorDisabledAudited(*store, commandActor(), *op, disabled);
    out << "operator " << op->login
        << (disabled ? " disabled: signed out everywhere and cannot sign in\n" : " enabled\n");
    return 0;
}

} // namespace

int resetOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    std::unique_ptr<VoucherStore> store;
    int status = 0;
    const auto op = namedOperator(line, "reset-operator", store, err, status);
    if (!op)
        return status;
    const std::string password =
        resetOperatorPasswordAudited(*store, commandActor(), *op, PasswordHashCost::interactive());
    out << "operator " << op->login << "\n"
        << "password: " << password << "\n"
        << "(shown once: only its hash is kept; the operator's sessions have ended)\n";
    return 0;
}

int disableOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    return setDisabled(line, out, err, true);
}

int enableOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err) {
    return setDisabled(line, out, err, false);
}

} // namespace vserver
