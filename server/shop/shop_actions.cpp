/*
 * Carries out administrative changes through the operator store and records them in the audit
 * trail. The functions that act on an existing terminal, voucher or consumption first check that
 * it belongs to the merchant, then make the change, and write the audit entry last. A request that
 * is refused, or that the store reports as having changed nothing, therefore leaves no entry.
 * Passwords are generated here: the store gets only the hash, and the plain text goes back to the
 * caller and nowhere else.
 */
#include "server/shop/shop_actions.h"

#include "server/shop/voucher_issuer.h"

#include <ctime>

namespace vserver {

namespace {

// The time is the actor's, not the clock's, so an entry agrees with changes stamped with
// `actor.now`. `merchantId` is empty for changes that concern no single merchant, such as client
// releases.
void audit(OperatorStore &store, const Actor &actor, std::optional<std::int64_t> merchantId,
           std::string action, std::string detail) {
    store.addAudit({0, actor.now, actor.name, merchantId, std::move(action), std::move(detail)});
}

// The merchant's own terminal; another merchant's is as absent as an unknown one.
std::optional<TerminalRecord> terminalOf(OperatorStore &store, std::int64_t merchantId,
                                         const std::string &deviceId) {
    auto terminal = store.findTerminal(deviceId);
    // Both cases give the same answer, so a caller cannot learn that a device ID is bound to
    // somebody else.
    if (!terminal || terminal->merchantId != merchantId)
        return std::nullopt;
    return terminal;
}

} // namespace

std::string bindTerminalAudited(OperatorStore &store, const Actor &actor, TerminalRecord terminal,
                                PasswordHashCost cost) {
    std::string password = generatePassword();
    // The plain password is kept out of the record and of the audit detail; the return value is
    // the one chance to show it.
    terminal.passwordHash = hashPassword(password, cost);
    store.bindTerminal(terminal);
    audit(store, actor, terminal.merchantId, "bind-terminal",
          terminal.deviceId + " " + terminal.deviceName + " " + terminal.supportTel);
    return password;
}

std::optional<std::string> resetTerminalPassword(OperatorStore &store, const Actor &actor,
                                                 std::int64_t merchantId,
                                                 const std::string &deviceId,
                                                 PasswordHashCost cost) {
    auto terminal = terminalOf(store, merchantId, deviceId);
    if (!terminal)
        return std::nullopt;
    const std::string password = generatePassword();
    // bindTerminal takes a whole record, so the one just read goes back with only its hash
    // changed. A record built afresh here would have to carry the type, name and telephone too, or
    // they would be lost.
    terminal->passwordHash = hashPassword(password, cost);
    store.bindTerminal(*terminal);
    audit(store, actor, merchantId, "reset-terminal-password", deviceId);
    return password;
}

bool renameTerminalAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                           const std::string &deviceId, const std::string &name,
                           const std::string &tel) {
    auto terminal = terminalOf(store, merchantId, deviceId);
    if (!terminal)
        return false;
    // Taken before the assignments below overwrite the old values, so that the entry can show
    // both: "T1: Till 100 -> Bar 200".
    const std::string before = terminal->deviceName + " " + terminal->supportTel;
    terminal->deviceName = name;
    terminal->supportTel = tel;
    store.bindTerminal(*terminal);
    audit(store, actor, merchantId, "rename-terminal",
          deviceId + ": " + before + " -> " + name + " " + tel);
    return true;
}

bool unbindTerminalAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                           const std::string &deviceId) {
    // The ownership check must come first: the short circuit keeps unbindTerminal from being
    // reached for another merchant's terminal.
    if (!terminalOf(store, merchantId, deviceId) || !store.unbindTerminal(deviceId))
        return false;
    audit(store, actor, merchantId, "unbind-terminal", deviceId);
    return true;
}

// The clock is read once, so changes made with the same actor share one timestamp.
Actor commandActor() {
    return {"命令行", std::time(nullptr)};
}

IssuedBatch issueBatch(OperatorStore &store, const Actor &actor, VoucherRecord pattern, int count,
                       const std::optional<std::string> &qrDirectory, std::ostream &err) {
    IssuedBatch issued;
    issued.batch = {0, pattern.merchantId, pattern.title, count, actor.now, actor.name};
    // The batch is stored first because its ID is known only afterwards, and each voucher copies
    // that ID from the pattern. Issuing before this would leave the vouchers without their batch.
    issued.batch.id = store.addBatch(issued.batch);
    pattern.batchId = issued.batch.id;
    issued.vouchers = issueVouchers(store, pattern, count, qrDirectory, err);
    // With batch 7, title "Tea", 50 vouchers, 3 uses and the type "cup", the detail reads "#7 Tea
    // x50 (3cup)".
    audit(store, actor, pattern.merchantId, "issue-vouchers",
          "#" + std::to_string(issued.batch.id) + " " + pattern.title + " x" +
              std::to_string(count) + " (" + std::to_string(pattern.usesLeft) +
              pattern.consumeType + ")");
    return issued;
}

bool voidVoucherAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                        const std::string &number) {
    // The record serves twice: it proves the merchant owns the voucher, and it supplies the title
    // for the audit entry.
    const auto voucher = store.findVoucher(number);
    if (!voucher || voucher->merchantId != merchantId || !store.voidVoucher(number, actor.now))
        return false;
    audit(store, actor, merchantId, "void-voucher", number + " " + voucher->title);
    return true;
}

bool restoreVoucherAudited(OperatorStore &store, const Actor &actor, std::int64_t merchantId,
                           const std::string &number) {
    // Same pattern as voiding: unknown, another merchant's and refused by the store all come back
    // as false, with no entry written.
    const auto voucher = store.findVoucher(number);
    if (!voucher || voucher->merchantId != merchantId || !store.restoreVoucher(number))
        return false;
    audit(store, actor, merchantId, "restore-voucher", number + " " + voucher->title);
    return true;
}

ReversalOutcome reverseConsumptionAudited(OperatorStore &store, const Actor &actor,
                                          std::optional<std::int64_t> merchantId, std::int64_t id,
                                          const std::string &reason) {
    // A reason of nothing but blanks is refused before the store is asked anything, so
    // reasonMissing wins over notFound.
    const std::size_t first = reason.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return ReversalOutcome::reasonMissing;
    // Trims both ends: for "  wrong scan\n" first is 2 and the last kept index 11, so 11 - 2 + 1 =
    // 10 characters remain.
    const std::string why = reason.substr(first, reason.find_last_not_of(" \t\r\n") - first + 1);
    const auto row = store.findConsumption(id);
    if (!row || (merchantId && row->merchantId != *merchantId))
        return ReversalOutcome::notFound;
    // Answers the ordinary case. Two operators can both pass this check, so the store's own answer
    // below decides which of them made the reversal.
    if (row->reversal)
        return ReversalOutcome::alreadyReversed;
    if (!store.reverseConsumption(id, {actor.now, actor.name, why}))
        return ReversalOutcome::alreadyReversed; // another operator was first
    // Filed under the row's merchant, not the argument, which is empty when the caller is not
    // limited to one merchant.
    audit(store, actor, row->merchantId, "reverse-consumption",
          "#" + std::to_string(id) + " " + row->voucherNo + " " + std::to_string(row->count) +
              row->consumeType + " " + row->deviceId + "：" + why);
    return ReversalOutcome::reversed;
}

void publishReleaseAudited(OperatorStore &store, const Actor &actor, const std::string &deviceType,
                           const ClientRelease &release) {
    store.publishRelease(deviceType, release, actor.now);
    audit(store, actor, std::nullopt, "publish-client",
          deviceType + " " + release.version + " " + release.downloadUrl);
}

bool withdrawReleaseAudited(OperatorStore &store, const Actor &actor, const std::string &deviceType,
                            const std::string &version) {
    // False when the store withdrew nothing, for which no entry is made.
    if (!store.withdrawRelease(deviceType, version))
        return false;
    audit(store, actor, std::nullopt, "withdraw-client", deviceType + " " + version);
    return true;
}

bool isOperatorLogin(std::string_view login) {
    if (login.empty() || login.size() > 64)
        return false;
    // The ranges are compared directly rather than with isalnum, whose answer depends on the
    // locale. Bytes outside ASCII are refused, so the limit of 64 bytes is also a limit of 64
    // characters.
    for (const char c : login)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.' || c == '@'))
            return false;
    return true;
}

std::optional<std::string> addOperatorAudited(OperatorStore &store, const Actor &actor,
                                              OperatorRecord record, PasswordHashCost cost) {
    const std::string password = generatePassword();
    record.passwordHash = hashPassword(password, cost);
    // The store decides whether the login is free, so no separate lookup can go stale in between.
    // When it is taken, the generated password is simply dropped.
    const auto id = store.addOperator(record);
    if (!id)
        return std::nullopt;
    // Both notes can appear together: "desk1 (administrator) (read-only)".
    audit(store, actor, record.merchantId, "add-operator",
          record.login + (record.role == OperatorRole::administrator ? " (administrator)" : "") +
              (record.readOnly ? " (read-only)" : ""));
    return password;
}

std::string resetOperatorPasswordAudited(OperatorStore &store, const Actor &actor,
                                         const OperatorRecord &op, PasswordHashCost cost) {
    std::string password = generatePassword();
    // `op.id` alone selects the account; the login and merchant of `op` are used just for the
    // audit entry.
    store.setOperatorPassword(op.id, hashPassword(password, cost));
    audit(store, actor, op.merchantId, "reset-operator-password", op.login);
    return password;
}

void setOperatorDisabledAudited(OperatorStore &store, const Actor &actor, const OperatorRecord &op,
                                bool disabled) {
    store.setOperatorDisabled(op.id, disabled);
    // One function covers both directions, and the action name tells them apart in the trail.
    audit(store, actor, op.merchantId, disabled ? "disable-operator" : "enable-operator", op.login);
}

} // namespace vserver
