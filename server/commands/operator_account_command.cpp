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
    if (administrator == merchant.has_value())
        complain("give --merchant NAME for a shop's operator, or --administrator");
    if (merchant && (merchant->empty() || merchant->size() > 64 || !isValidUtf8(*merchant)))
        complain("--merchant must be UTF-8 text of at most 64 bytes");
    if (!ok)
        return 2;
    const auto store = openVoucherStore(*db, {.create = true});
    OperatorRecord record;
    record.login = *login;
    record.role = administrator ? OperatorRole::administrator : OperatorRole::shop;
    if (merchant)
        record.merchantId = store->ensureMerchant(*merchant);
    const auto password =
        addOperatorAudited(*store, commandActor(), record, PasswordHashCost::interactive());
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

} // namespace vserver
