// The command-line front end as a user meets it: its dispatcher and what it links.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include "tests/support/run_shell.h"

namespace {

struct Run {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

Run RunCommand(const std::string& command) {
    const auto run = vantrel::test_process::RunShell(command + " 2>&1");
    return Run{run.exit_code, run.output};
}

TEST(Cli, LinksNoQt) {
    const auto run = RunCommand(std::string("ldd ") + VANTREL_CLI);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find("libQt"), std::string::npos) << run.output;
}

TEST(Cli, DispatcherErrorsAreOneLineAndNonZero) {
    const struct {
        const char* args;
        int exit_code;
        const char* expected;
    } cases[] = {
        {"", 2, "usage: vantrel-cli COMMAND"},
        {"no-such-command", 2, "vantrel-cli: unknown command 'no-such-command' (see vantrel-cli --help)\n"},
        {"--help", 0, "usage: vantrel-cli COMMAND"},
    };
    for (const auto& c : cases) {
        const auto run = RunCommand(std::string(VANTREL_CLI) + " " + c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.args << ": " << run.output;
    }
}

}  // namespace
