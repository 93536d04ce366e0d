#pragma once

#include "server/commands/command_line.h"

#include <ostream>

namespace vserver {

// add-operator --db F --login L (--merchant M | --administrator): an account of the management
// platform under a generated password, printed once.
int addOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

// reset-operator --db F --login L: a new generated password, printed once; the operator's
// sessions end.
int resetOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
// disable-operator / enable-operator --db F --login L.
int disableOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int enableOperatorCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

} // namespace vserver
