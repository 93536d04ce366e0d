#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace vserver {

class OperatorStore;

// Fills a demo database: one merchant with a handful of vouchers (only when it has none yet)
// and the given terminal identity bound to it. The terminal gets a fresh random password at
// every call, so no demo password is built in or kept anywhere in clear; it is printed with
// the vouchers. With `qrDirectory`, each voucher number is also written there as a QR PNG.
void prepareDemo(OperatorStore &store, const std::string &deviceId,
                 const std::optional<std::string> &qrDirectory, std::ostream &out);

// Makes the demo administrator "admin" (once) under a new random password at every call,
// printed for the management platform.
void prepareDemoAdministrator(OperatorStore &store, std::ostream &out);

} // namespace vserver
