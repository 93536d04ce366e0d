#include "server/commands/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vserver;

namespace {

// "-h" is help only where a flag may stand; as an option's value it is text like any other.
TEST(CommandLine, ShortHelpIsTheHelpFlagOnlyInFlagPosition) {
    struct Case {
        std::vector<std::string> args;
        std::string command;
        bool help;
        std::string remark;
    };
    const Case cases[] = {
        {{"-h"}, "", true, ""},
        {{"issue-vouchers", "-h"}, "issue-vouchers", true, ""},
        {{"--quiet", "-h"}, "", true, ""},
        {{"issue-vouchers", "--remark", "-h"}, "issue-vouchers", false, "-h"},
    };
    for (const Case &c : cases) {
        const auto parsed = parseCommandLine(c.args, {"quiet", "help"});
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args.back();
        const auto &line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.flag("help"), c.help) << c.args.back();
        EXPECT_EQ(line.option("remark").value_or(""), c.remark);
    }
}

TEST(CommandLine, RefusesOtherSingleDashWords) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-x"}, {"-"}, {"bind-terminal", "-v"}, {"-h", "-h"}})
        EXPECT_TRUE(std::holds_alternative<CommandLineError>(parseCommandLine(args, {"help"})))
            << args.back();
}

} // namespace
