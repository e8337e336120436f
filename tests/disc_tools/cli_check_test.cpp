// vantrel-cli check as a real process: the disk check names a speed class and leaves the
// folder as it was, also after an earlier check left its test folder behind (a folder holding
// other files is never touched); the recorder check writes in test-write mode only, so the
// virtual disc file is byte-identical afterwards, and a recorder that refuses the test write
// fails the check; the CD-ROM check reads the disc and names a class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_process::ShellQuote;
using test_process::ShellRun;

class CliCheckTest : public ::testing::Test {
protected:
    static ShellRun Cli(const std::string& args) {
        return test_process::RunCli(VANTREL_CLI, args);
    }
    static bool Has(const ShellRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }
    // A blank CD-R in recorder vcd0 (with `extra` lines) and an audio disc in reader vcd1.
    void MakeBus(const std::string& extra = {}) {
        disc_ = dir_ / "blank.vdisc";
        fs::remove(disc_);
        fs::remove(dir_ / "a.vdisc");
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        test_files::WriteBytes(dir_ / "a.bin", std::vector<uint8_t>(2352 * 400, 0x11));
        test_files::WriteText(dir_ / "a.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir_ / "a.cue") + " " + ShellQuote(dir_ / "a.vdisc")).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string() << "\"\n"
                                        << extra << "[target 1]\nprofile = mmc-cdrom\ndisc = \""
                                        << (dir_ / "a.vdisc").string() << "\"\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }

    test_files::ScratchDir dir_;
    fs::path disc_;
};

TEST_F(CliCheckTest, DiskCheckNamesTheClassAndRemovesItsFiles) {
    const fs::path folder = dir_ / "disk";
    struct Case {
        const char* what;
        bool left_over;
        bool foreign;
    };
    const Case cases[] = {{"a clean folder", false, false},
                          {"test files left by an earlier check", true, false},
                          {"a test folder holding another file", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder / "keep");
        if (c.left_over) {
            fs::create_directories(folder / "SystemCheck_Test" / "Subdirectory_0");
            test_files::WriteText(folder / "SystemCheck_Test" / "Subdirectory_0" / "00000000", "old");
        }
        if (c.foreign) test_files::WriteText(folder / "SystemCheck_Test" / "notes.txt", "mine");
        const ShellRun run = Cli("check --disk " + ShellQuote(folder));
        if (c.foreign) {
            EXPECT_EQ(run.exit_code, 1) << run.output;
            EXPECT_TRUE(Has(run, "holds files this check did not make")) << run.output;
            EXPECT_TRUE(fs::exists(folder / "SystemCheck_Test" / "notes.txt"));
            continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(Has(run, "Transfer rate was ")) << run.output;
        EXPECT_TRUE(Has(run, "This hard drive is suitable for") || Has(run, "This hard drive is unsuitable for CD-R writing"))
            << run.output;
        EXPECT_EQ(Has(run, "Removed the test files an earlier check left behind"), c.left_over) << run.output;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"keep"});
    }
}

TEST_F(CliCheckTest, RecorderCheckNeverWritesTheDisc) {
    struct Case {
        const char* what;
        const char* extra;
        int exit_code;
        const char* verdict;
    };
    const Case cases[] = {
        {"a recorder with test writes", "", 0, "This system is suitable for 4X CD-R/RW writing"},
        // The write parameters page (with its test-write bit) is refused.
        {"a recorder that refuses test writes", "fault1 = \"15 5/26/00\"\n", 1, "Error - operation was not successful."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeBus(c.extra);
        const auto before = test_files::ReadBytes(disc_);
        const ShellRun run = Cli("check --recorder vcd0 --speed 4");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_TRUE(Has(run, c.verdict)) << run.output;
        EXPECT_TRUE(Has(run, "Simulated write mode enabled")) << run.output;
        EXPECT_EQ(test_files::ReadBytes(disc_), before);
        EXPECT_TRUE(Has(Cli("toc vcd0"), "Disc state:  blank"));
    }
}

TEST_F(CliCheckTest, CdromCheckReadsTheDiscAndNamesTheClass) {
    MakeBus();
    const ShellRun run = Cli("check --cdrom vcd1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(Has(run, "Reading track 1 of 1")) << run.output;
    EXPECT_TRUE(Has(run, "This CD-ROM drive is suitable for") || Has(run, "This CD-ROM drive is unsuitable")) << run.output;
    const ShellRun wrong = Cli("check --cdrom vcd1 --speed 4");
    EXPECT_EQ(wrong.exit_code, 2) << wrong.output;
}

}  // namespace
}  // namespace vantrel::testing
