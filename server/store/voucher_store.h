#pragma once

#include "server/store/management_store.h"

namespace vserver {

// The service's data, behind one interface so that the server runs on SQLite or on
// PostgreSQL alike (see server/commands/store_factory.h). It comes in roles, each wider than
// the one before: the terminals' messages take a TerminalStore, the command line an
// OperatorStore, the management pages a ManagementStore. A backend implements them all.
class VoucherStore : public ManagementStore {};

} // namespace vserver
