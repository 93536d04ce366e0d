#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vserver {

// "COMMAND --name value --flag ...": the command word is optional and comes first.
struct CommandLine {
    std::string command;
    std::map<std::string, std::string, std::less<>> options;
    std::set<std::string, std::less<>> flags;

    std::optional<std::string> option(std::string_view name) const;
    bool flag(std::string_view name) const { return flags.count(name) != 0; }
};

struct CommandLineError {
    std::string message;
};

// Parses the arguments after the program name. `flagNames` take no value; every other
// "--name" takes the next argument as its value; "-h" is the flag "--help". Fails on an option
// given twice, a missing value or a stray word.
std::variant<CommandLine, CommandLineError>
parseCommandLine(const std::vector<std::string> &args, std::span<const std::string_view> flagNames);
inline std::variant<CommandLine, CommandLineError>
parseCommandLine(const std::vector<std::string> &args,
                 std::initializer_list<std::string_view> flagNames) {
    return parseCommandLine(args, std::span(flagNames.begin(), flagNames.size()));
}

} // namespace vserver
