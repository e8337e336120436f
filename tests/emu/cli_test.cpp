// vantrel-cli scan and inquiry run as real processes against the virtual bus: the
// built-in bus, a bus from a file, the choice of scans, identification output, and
// errors as one line on stderr with a non-zero exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include "tests/support/run_shell.h"

namespace {

namespace fs = std::filesystem;

struct Run {
    int exit_code = -1;
    std::string out;
    std::string err;
    // Splits stdout at each newline with getline, so a last line without a newline is kept too,
    // and empty output gives no lines.
    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Lines of the virtual bus (host adapter 0); drives of the machine itself, if it has
    // any, come after it and are left out.
    std::vector<std::string> BusLines() const {
        std::vector<std::string> lines;
        // rfind with a start position of 0 only tests whether the line begins with "0:", so host
        // adapter 0 is matched and other adapters are not.
        for (const auto& line : OutLines())
            if (line.rfind("0:", 0) == 0) lines.push_back(line);
        return lines;
    }
};

// All runs share this one folder and the stderr.txt file in it, so the runs must happen one after
// another. create_directories does nothing when the folder already exists.
fs::path Home() {
    const auto home = fs::path(VANTREL_BINARY_DIR) / "test-home" / "emu-cli";
    fs::create_directories(home);
    return home;
}

// Runs vantrel-cli with the virtual bus file `bus_file`, or with the built-in bus when it is
// empty (no file under the configuration folder).
Run Cli(const std::string& args, const fs::path& bus_file) {
    // stderr goes to a file that each run overwrites, because the shell helper returns only the
    // exit code and the captured output. The file is read back after the process has ended.
    const auto err_file = Home() / "stderr.txt";
    const std::string bus = bus_file.empty() ? std::string() : "VANTREL_VIRTUAL_BUS='" + bus_file.string() + "' ";
    // XDG_CONFIG_HOME is set to a folder the test owns, so which bus the CLI sees depends only on
    // VANTREL_VIRTUAL_BUS.
    const std::string command = bus + "XDG_CONFIG_HOME='" +
                                (Home() / "config").string() + "' " + VANTREL_CLI + " " + args + " 2>'" +
                                err_file.string() + "'";
    Run run;
    const auto shell = vantrel::test_process::RunShell(command);
    run.out = shell.output;
    run.exit_code = shell.exit_code;
    std::ifstream in(err_file);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// The empty path makes Cli leave VANTREL_VIRTUAL_BUS unset.
fs::path NoFile() { return {}; }

// The ofstream is a temporary, so it is flushed and closed when this statement ends, before the
// path is handed to a run.
fs::path BusFile(const std::string& name, const std::string& text) {
    const auto path = Home() / name;
    std::ofstream(path) << text;
    return path;
}

// One scan line: address, kind, description, revision, class, variant, device name.
bool HasLine(const Run& run, const std::string& pattern) {
    // The pattern is compiled on each call. regex_search matches anywhere in a line, so patterns
    // that need a whole line carry their own ^ and $ anchors.
    const std::regex re(pattern);
    for (const auto& line : run.OutLines())
        if (std::regex_search(line, re)) return true;
    return false;
}

TEST(CliScan, BuiltInBusListsTheTwoVirtualDrives) {
    const auto run = Cli("scan", NoFile());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = run.BusLines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Only the first line of stdout is checked for the heading. BusLines then skips the heading
    // because it does not start with "0:".
    EXPECT_EQ(run.OutLines().at(0).rfind("ADDRESS", 0), 0u) << "a heading first";
    // After the device name comes a comma-separated list of the scan kinds the drive matches. The
    // recorder lists cdrom,cdr,cdrw, and the reader at 0:0:1:0 lists only cdrom.
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^0:0:0:0 +CD-RW +Vantrel VIRTUAL CD-RW +1\.00 +2005 +6 +vcd0 +cdrom,cdr,cdrw$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^0:0:1:0 +CD-ROM +Vantrel VIRTUAL CD-ROM +1\.00 +6 +0 +vcd1 +cdrom$)")))
        << lines[1];
}

TEST(CliScan, ChosenScansAndABusFromAFile) {
    const auto bus = BusFile("scan-bus.ini",
                             "[target 0]\nprofile = mmc-cdrom\n"
                             "[target 3]\nvendor = SONY\nproduct = \"CD-R   CDU920S\"\nrevision = 1.1\n"
                             "[target 4]\nprofile = disk\nvendor = ACME\nproduct = \"BIG DISK\"\n"
                             "[target 5]\nvendor = PIONEER\nproduct = \"DVD-R DVR-S101\"\n");
    struct Case {
        const char* args;
        std::vector<std::string> addresses;
    };
    // Repeated options count once, and the listing stays in address order whatever the order of
    // the options. Target 5 shows up in no case here, not even in the plain scan.
    const Case cases[] = {
        {"scan", {"0:0:0:0", "0:0:3:0", "0:0:4:0"}},
        {"scan --cdrom", {"0:0:0:0", "0:0:3:0"}},
        {"scan --cdr", {"0:0:3:0"}},
        {"scan --cdrw", {}},
        {"scan --disk", {"0:0:4:0"}},
        {"scan --disk --cdr --disk", {"0:0:3:0", "0:0:4:0"}},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args, bus);
        EXPECT_EQ(run.exit_code, 0) << c.args << ": " << run.err;
        std::vector<std::string> addresses;
        // The address is the text before the first space of a bus line.
        for (const auto& line : run.BusLines()) addresses.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(addresses, c.addresses) << c.args << "\n" << run.out;
        // An empty listing still exits 0, as checked above, but it puts a single notice on stderr.
        // Here that is the --cdrw case.
        if (run.out.empty()) {
            EXPECT_EQ(run.err, "vantrel-cli: no drives found\n") << c.args;
        }
    }
    const auto all = Cli("scan", bus);
    // The Sony product has its runs of spaces shown as one. The ACME line needs exactly five
    // spaces between vendor and product, and the disk profile shows revision 1.00 and class and
    // variant 0.
    EXPECT_TRUE(HasLine(all, R"(^0:0:3:0 +CD-R +Sony CD-R CDU920S +1\.1 +1006 +1 +vcd3 +cdrom,cdr$)")) << all.out;
    EXPECT_TRUE(HasLine(all, R"(^0:0:4:0 +hard drive +ACME {5}BIG DISK +1\.00 +0 +0 +vcd4 +disk$)")) << all.out;
}

TEST(CliScan, SilentDeviceDoesNotStopTheScan) {
    // answer_timeout_ms sets how long the scan waits for the silent target 0. The target is then
    // left out, while target 1 is still listed.
    const auto bus = BusFile("silent-bus.ini",
                             "[bus]\nanswer_timeout_ms = 200\n"
                             "[target 0]\nno_answer = yes\n"
                             "[target 1]\nprofile = mmc-cdrom\n");
    const auto run = Cli("scan --cdrom", bus);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(HasLine(run, "^0:0:1:0 ")) << run.out;
    EXPECT_FALSE(HasLine(run, "^0:0:0:0 ")) << run.out;
}

TEST(CliInquiry, ShowsTheIdentification) {
    const auto bus = BusFile("inquiry-bus.ini",
                             "[target 0]\n"
                             "[target 2]\nvendor = PIONEER\nproduct = \"DVD-R DVR-S101\"\nrevision = 2.0\n");
    // An empty [target 0] section gives the same recorder identity as the built-in bus.
    auto run = Cli("inquiry 0:0:0:0", bus);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Each expected line must appear whole with its newline. Trailing spaces in the inquiry vendor
    // and product fields are part of the match.
    for (const char* line : {"address:          0:0:0:0", "device name:      vcd0", "inquiry vendor:   VANTREL ",
                             "inquiry product:  VIRTUAL CD-RW   ", "inquiry revision: 1.00",
                             "display vendor:   Vantrel", "display product:  VIRTUAL CD-RW ", "ansi version:     2",
                             "peripheral type:  5", "device kind:      3 (CD-RW)", "drive class:      2005",
                             "model variant:    6"}) {
        EXPECT_NE(run.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run.out;
    }

    // The name is given in capitals and still selects target 2. The output must also contain the
    // text "status 8" somewhere.
    run = Cli("inquiry VCD2", bus);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("device kind:      7 (DVD-R)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("drive class:      6002\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("status 8"), std::string::npos) << run.out;
}

TEST(CliErrors, OneLineOnStderrAndANonZeroExit) {
    const auto broken = BusFile("broken-bus.ini", "[target 99]\n");
    struct Case {
        const char* args;
        fs::path bus;
        int exit_code;    // 2: a command line the command does not take
        std::string err;  // regular expression for the whole of stderr
    };
    // Wrong options and stray arguments exit with 2. A wrong argument count for inquiry, addresses
    // or paths that cannot be opened, and a rejected bus file exit with 1.
    const Case cases[] = {
        {"scan --bogus", NoFile(), 2, R"(vantrel-cli: scan: unknown option '--bogus' \(see vantrel-cli scan --help\)\n)"},
        {"scan vcd0", NoFile(), 2, R"(vantrel-cli: scan: unexpected argument 'vcd0'\n)"},
        {"inquiry", NoFile(), 1, R"(vantrel-cli: inquiry: expected one ADDRESS \(H:B:T:L\) or device NAME\n)"},
        {"inquiry 0:0:0:0 extra", NoFile(), 1, R"(vantrel-cli: inquiry: expected one .*\n)"},
        {"inquiry 0:0:9:0", NoFile(), 1, R"(vantrel-cli: inquiry: cannot open '0:0:9:0' \(status 4\): .*\n)"},
        {"inquiry 7:0:0:0", NoFile(), 1, R"(vantrel-cli: inquiry: cannot open '7:0:0:0' \(status 4\): .*\n)"},
        {"inquiry /dev/null", NoFile(), 1, R"(vantrel-cli: inquiry: cannot open '/dev/null' \(status 4\): .*\n)"},
        {"scan", broken, 1, R"(vantrel-cli: virtual bus: .*broken-bus\.ini: \[target 99\].*\n)"},
        {"inquiry 0:0:0:0", broken, 1, R"(vantrel-cli: virtual bus: .*\n)"},
    };
    for (const auto& c : cases) {
        const auto run = Cli(c.args, c.bus);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
        // regex_match must cover the whole of stderr. Each pattern ends in one \n, so any second
        // line fails the check.
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << c.args << ": " << run.err;
        // On error nothing may reach stdout, not even the scan heading.
        EXPECT_EQ(run.out, "") << c.args;
    }
}

}  // namespace
