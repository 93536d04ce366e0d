#pragma once

#include "server/commands/command_line.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace vserver {

// Reads the options of one operator command, collecting every complaint.
class OperatorOptions final {
public:
    OperatorOptions(const CommandLine &line, std::ostream &err) : line_(line), err_(err) {}

    std::string required(std::string_view name);
    std::string optional(std::string_view name, const std::string &fallback);
    std::int64_t number(std::string_view name, std::int64_t fallback, std::int64_t min,
                        std::int64_t max);
    // Every option and flag given must be one this command knows.
    bool finish(std::initializer_list<std::string_view> known,
                std::initializer_list<std::string_view> knownFlags = {});
    void complain(const std::string &message);

private:
    // Everything stored is shown by a terminal: keep it valid UTF-8 without control characters
    // other than the line breaks a remark may hold.
    std::string text(std::string_view name, const std::string &value);

    const CommandLine &line_;
    std::ostream &err_;
    bool ok_ = true;
};

} // namespace vserver
