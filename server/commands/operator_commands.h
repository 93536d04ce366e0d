#pragma once

#include "server/commands/command_line.h"

#include <ostream>
#include <string>
#include <string_view>

namespace vserver {

// The operator's commands on a database; each returns the process exit status and writes
// its report to `out` and its complaints to `err`. None of them creates a database: a
// mistyped --db is an error, not a new empty shop.
int bindTerminalCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int issueVouchersCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int voidVoucherCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int restoreVoucherCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int reverseConsumptionCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int listTerminalsCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int listVouchersCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int listConsumptionsCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int publishClientCommand(const CommandLine &line, std::ostream &out, std::ostream &err);
int backupCommand(const CommandLine &line, std::ostream &out, std::ostream &err);

struct OperatorCommand {
    std::string_view name;
    int (*run)(const CommandLine &, std::ostream &, std::ostream &);
    // `COMMAND --help` prints both.
    std::string_view synopsis;
    std::string_view description;
};

// The command of that name, or null.
const OperatorCommand *findOperatorCommand(std::string_view name);

// The installed service's own database, used when no --db is given, may be created by a
// command; a --db that was typed never is.
void allowCreatingDatabase(std::string database);

// Options that take no value, for any command or for serving.
inline constexpr std::string_view kFlagOptions[] = {"administrator", "allow-past", "create", "csv",
                                                    "demo",          "help",       "quiet"};

// Prints the usage of every command.
void printUsage(std::ostream &out);

} // namespace vserver
