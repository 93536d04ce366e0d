#pragma once

#include "server/commands/command_line.h"

#include <ostream>

namespace vserver {

// add-operator --db F --login L (--merchant M | --administrator): an account of the management
// platform under a generated password, printed once.
int addOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

} // namespace vserver
