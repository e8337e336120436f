// The command-line front end as a user meets it: its dispatcher, what it links, and the one
// option parser every command reads its arguments with (--help and --version everywhere,
// unknown options, missing values, numbers, --opt=VALUE and "--").
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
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
        {"--version", 0, "vantrel-cli " VANTREL_VERSION "\n"},
    };
    for (const auto& c : cases) {
        const auto run = RunCommand(std::string(VANTREL_CLI) + " " + c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.args << ": " << run.output;
    }
}

// Every command of the list, and every action of the commands that have actions.
std::vector<std::string> CommandsAndActions() {
    std::vector<std::string> names;
    std::istringstream list(RunCommand(std::string(VANTREL_CLI) + " --help").output);
    // Command lines of the list: two spaces, the name, a space, the summary.
    for (std::string line; std::getline(list, line);)
        if (line.size() > 3 && line.rfind("  ", 0) == 0 && line[2] != ' ') names.push_back(line.substr(2, line.find(' ', 2) - 2));
    for (const char* action : {"audio info", "audio convert", "vdisc create", "vdisc import", "vdisc export",
                               "vdisc info", "vdisc insert"})
        names.push_back(action);
    return names;
}

TEST(CliOptions, EveryCommandAnswersHelpAndVersionAndRefusesUnknownOptions) {
    const auto names = CommandsAndActions();
    ASSERT_GE(names.size(), 10u + 7u);
    for (const std::string& name : names) {
        const std::string cli = std::string(VANTREL_CLI) + " " + name;
        const auto help = vantrel::test_process::RunShell(cli + " --help 2>/dev/null");
        EXPECT_EQ(help.exit_code, 0) << name;
        EXPECT_EQ(help.output.rfind("usage: vantrel-cli " + name + " ", 0), 0u) << name << ": " << help.output;
        EXPECT_NE(help.output.find("  --version "), std::string::npos) << name << ": " << help.output;
        EXPECT_EQ(RunCommand(cli + " -h").output, help.output) << name;

        const auto version = RunCommand(cli + " --version");
        EXPECT_EQ(version.exit_code, 0) << name;
        EXPECT_EQ(version.output, "vantrel-cli " VANTREL_VERSION "\n") << name;

        const auto unknown = RunCommand(cli + " --bogus");
        EXPECT_EQ(unknown.exit_code, 2) << name;
        EXPECT_EQ(unknown.output, "vantrel-cli: " + name + ": unknown option '--bogus' (see vantrel-cli " + name +
                                      " --help)\n")
            << name;
    }
}

// Each option its help line, with the value it takes.
TEST(CliOptions, HelpListsTheOptionsOfTheCommand) {
    const struct {
        const char* command;
        std::vector<std::string> lines;  // the start of lines of the help
    } cases[] = {
        {"write", {"  --recorder DRIVE ", "  --speed 0|1|2|4|6|8|10|12|16|20|24|32|40|48|52\n", "  --yes ", "TRACK forms:"}},
        {"read", {"  --lba N ", "  --raw ", "  -o, --output FILE "}},
        {"iso", {"  -o OUT.iso ", "  --no-joliet ", "  --boot IMAGE[@emulation=none|1.2m|1.44m|2.88m|hd]\n",
                 "  --translation-tables[=NAME] ", "  --trademark, --trade-mark FILE "}},
        {"vdisc export", {"  --cue OUT.cue ", "  --track N "}},
        {"audio convert", {"  --rate N ", "  --big-endian ", "  -o OUT.wav "}},
        {"scan", {"  --cdrom ", "  --disk "}},
    };
    for (const auto& c : cases) {
        const auto help = RunCommand(std::string(VANTREL_CLI) + " " + c.command + " --help");
        for (const std::string& line : c.lines)
            EXPECT_NE(help.output.find("\n" + line), std::string::npos) << c.command << ": " << line << "\n" << help.output;
    }
}

class CliCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(VANTREL_BINARY_DIR) / "test-tmp" / ("cli-options-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(CliCommandLine, RefusedCommandLinesNameTheOptionInOneLine) {
    const std::string disc = (dir_ / "x.vdisc").string();
    const struct {
        std::string args;
        std::string output;  // all of it, with exit code 2
    } cases[] = {
        // a value missing at the end
        {"write --recorder", "vantrel-cli: write: --recorder needs a value (see vantrel-cli write --help)\n"},
        {"read vcd1 --lba 0 --count 1 -o", "vantrel-cli: read: -o needs a value (see vantrel-cli read --help)\n"},
        // numbers: digits with an optional minus sign, nothing else, within their range
        {"write --speed x", "vantrel-cli: write: --speed takes a whole number, not 'x' (see vantrel-cli write --help)\n"},
        {"write --copies 2.5", "vantrel-cli: write: --copies takes a whole number, not '2.5' (see vantrel-cli write --help)\n"},
        {"read vcd1 --count 99999999999999999999",
         "vantrel-cli: read: --count takes a whole number, not '99999999999999999999' (see vantrel-cli read --help)\n"},
        {"iso --iso-level ' 2' x", "vantrel-cli: iso: --iso-level takes a whole number, not ' 2' (see vantrel-cli iso --help)\n"},
        {"audio info f --channels -1",
         "vantrel-cli: audio info: --channels takes a whole number from 0 to 4294967295, not '-1' "
         "(see vantrel-cli audio info --help)\n"},
        // --opt=VALUE is the same as --opt VALUE; a flag takes no value
        {"write --speed=x", "vantrel-cli: write: --speed takes a whole number, not 'x' (see vantrel-cli write --help)\n"},
        {"write --speed=", "vantrel-cli: write: --speed takes a whole number, not '' (see vantrel-cli write --help)\n"},
        {"write --yes=1", "vantrel-cli: write: --yes takes no value (see vantrel-cli write --help)\n"},
        {"write --help=all", "vantrel-cli: write: --help takes no value (see vantrel-cli write --help)\n"},
        // one-letter options take their value as the next argument only
        {"iso -o=x.iso x", "vantrel-cli: iso: unknown option '-o=x.iso' (see vantrel-cli iso --help)\n"},
        // an option before the action of a command with actions
        {"vdisc --type cdr74 create", "vantrel-cli: vdisc: unknown option '--type' (see vantrel-cli vdisc --help)\n"},
    };
    for (const auto& c : cases) {
        const auto run = RunCommand(std::string(VANTREL_CLI) + " " + c.args);
        EXPECT_EQ(run.exit_code, 2) << c.args;
        EXPECT_EQ(run.output, c.output) << c.args;
    }
    // --type=floppy reached the command as the value of --type.
    const auto floppy = RunCommand(std::string(VANTREL_CLI) + " vdisc create --type=floppy '" + disc + "'");
    EXPECT_EQ(floppy.output, "vantrel-cli: unknown disc type floppy (cdr74, cdr80, cdrw74 or cdrw80)\n");
    EXPECT_FALSE(std::filesystem::exists(disc));
}

TEST_F(CliCommandLine, ValuesAttachedOrFollowingAndArgumentsAfterTheEndOfOptions) {
    const std::string cli = std::string(VANTREL_CLI) + " ";
    const std::string attached = (dir_ / "attached.vdisc").string(), dashed = (dir_ / "-dashed.vdisc").string();
    const auto made = RunCommand(cli + "vdisc create --type=cdr80 '" + attached + "'");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_EQ(made.output, "created blank CD-R 80 min disc " + attached + "\n");
    // After "--" an argument that starts with a dash is a file, not an option.
    const auto ended = RunCommand("cd '" + dir_.string() + "' && " + cli + "vdisc create --type cdrw74 -- -dashed.vdisc");
    ASSERT_EQ(ended.exit_code, 0) << ended.output;
    EXPECT_TRUE(std::filesystem::exists(dashed));
    const auto info = RunCommand("cd '" + dir_.string() + "' && " + cli + "vdisc info -- -dashed.vdisc");
    EXPECT_NE(info.output.find("Kind:      CD-RW 74 min\n"), std::string::npos) << info.output;
    const auto refused = RunCommand("cd '" + dir_.string() + "' && " + cli + "vdisc info -dashed.vdisc");
    EXPECT_EQ(refused.exit_code, 2) << refused.output;
}

}  // namespace
