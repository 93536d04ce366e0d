#pragma once

#include "command_line.h"

#include <ostream>

namespace vserver {

// The operator's commands on a database; each returns the process exit status and writes
// its report to `out` and its complaints to `err`.
int bindTerminalCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int issueVouchersCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int listConsumptionsCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int publishClientCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

// Prints the usage of every command.
void printUsage(std::ostream &out);

} // namespace vserver
