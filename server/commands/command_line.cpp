/*
 * Splits arguments into an optional leading command, flags without a value and options with one,
 * stopping at the first error. Only names in flagNames are flags; other names consume the next
 * argument.
 */
#include "server/commands/command_line.h"

#include <algorithm>

namespace vserver {

std::optional<std::string> CommandLine::option(std::string_view name) const {
    const auto it = options.find(name);
    if (it == options.end())
        return std::nullopt;
    return it->second;
}

std::variant<CommandLine, CommandLineError>
parseCommandLine(const std::vector<std::string> &args,
                 std::span<const std::string_view> flagNames) {
    CommandLine line;
    std::size_t i = 0;
    if (!args.empty() && args[0].rfind('-', 0) != 0)
        line.command = args[i++];
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool shortHelp = arg == "-h";
        // The length test rejects a bare "--", which has no name.
        if (!shortHelp && (arg.size() < 3 || arg.rfind("--", 0) != 0))
            return CommandLineError{"unexpected argument: " + arg};
        // -h is stored as "help", so "-h --help" counts as given twice.
        const std::string name = shortHelp ? "help" : arg.substr(2);
        if (line.options.count(name) || line.flags.count(name))
            return CommandLineError{"--" + name + " is given twice"};
        if (std::find(flagNames.begin(), flagNames.end(), name) != flagNames.end()) {
            line.flags.insert(name);
            continue;
        }
        if (i + 1 == args.size())
            return CommandLineError{"--" + name + " needs a value"};
        // The value is taken as it stands, even when it starts with "--".
        line.options.emplace(name, args[++i]);
    }
    return line;
}

} // namespace vserver
