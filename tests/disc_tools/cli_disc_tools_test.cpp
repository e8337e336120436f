// vantrel-cli erase and finalize as real processes on the virtual recorder: each erase type
// on a written CD-RW leaves what it promises (read back by `vantrel-cli toc`), an erase of a
// CD-R disc or in a CD-R drive or an empty drive is refused with its message, an erase needs
// --yes off a terminal, and finalize closes an open disc or session and refuses a blank or
// closed disc and a unit that is not a recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_process::ShellQuote;
using test_process::ShellRun;

// Five seconds of a quiet CD audio tone as a WAVE file (a track must last 4 seconds).
void WriteTone(const fs::path& path, int seed) {
    const uint32_t bytes = 5 * 44100 * 4;
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    auto le = [&f](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(36 + bytes, 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    le(bytes, 4);
    for (uint32_t i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>((i * (seed + 3)) & 0x3F));
    test_files::WriteBytes(path, f);
}

class CliDiscToolsTest : public ::testing::Test {
protected:
    // A bus whose recorder (vcd0) holds `kind` and erases fast, a CD-R drive (vcd2) and a reader.
    void MakeBus(const std::string& kind, const std::string& extra_target0 = {}) {
        disc_ = dir_ / "disc.vdisc";
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type " + kind + " " + ShellQuote(disc_)).exit_code, 0);
        const fs::path cdr = dir_ / "cdr.vdisc";
        if (!fs::exists(cdr)) {
            ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(cdr)).exit_code, 0);
        }
        std::ofstream(dir_ / "bus.ini") << "[target 0]\n"
                                        << (extra_target0.empty() ? "disc = \"" + disc_.string() + "\"\n" : extra_target0)
                                        << "blank_seconds_per_minute = 0.01\n[target 1]\nprofile = mmc-cdrom\n"
                                        << "[target 2]\nprofile = mmc-cdr\ndisc = \"" << cdr.string() << "\"\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    static ShellRun Cli(const std::string& args) {
        return test_process::RunCli(VANTREL_CLI, args);
    }
    // Two sessions of two tracks each; the second left open when `open_last`.
    void WriteTwoSessions(bool open_last) {
        for (int i = 0; i < 4; ++i) WriteTone(dir_ / ("t" + std::to_string(i) + ".wav"), i);
        auto track = [&](int i) { return ShellQuote(dir_ / ("t" + std::to_string(i) + ".wav")); };
        ASSERT_EQ(Cli("write --recorder vcd0 --tao --finalize close-session --yes " + track(0) + " " + track(1)).exit_code, 0);
        ASSERT_EQ(Cli(std::string("write --recorder vcd0 --tao --finalize ") + (open_last ? "leave-open" : "close-session") +
                      " --yes " + track(2) + " " + track(3))
                      .exit_code,
                  0);
    }
    std::string Toc() { return Cli("toc vcd0").output; }

    test_files::ScratchDir dir_;
    fs::path disc_;
};

TEST_F(CliDiscToolsTest, EachEraseTypeLeavesWhatItPromises) {
    struct Case {
        const char* flag;
        bool open_last;
        std::vector<std::string> toc_has;
        std::vector<std::string> toc_lacks;
    };
    const Case cases[] = {
        {"--entire", false, {"Disc state:  blank", "Tracks:      none"}, {}},
        {"--quick", true, {"Disc state:  blank", "Tracks:      none"}, {}},
        {"--last-session", false, {"Sessions:    1", "Tracks:      1-2", "last session closed"}, {"Tracks:      1-4"}},
        {"--last-track", false, {"Sessions:    2", "Tracks:      1-3", "last session open"}, {"Tracks:      1-4"}},
        {"--last-track", true, {"Sessions:    2", "Tracks:      1-3", "last session open"}, {"Tracks:      1-4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + (c.open_last ? " (last session open)" : ""));
        MakeBus("cdrw74");
        WriteTwoSessions(c.open_last);
        ASSERT_NE(Toc().find("Tracks:      1-4"), std::string::npos) << Toc();
        const ShellRun run = Cli(std::string("erase vcd0 ") + c.flag + " --yes");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("Operation was successful."), std::string::npos) << run.output;
        const std::string toc = Toc();
        for (const auto& text : c.toc_has) EXPECT_NE(toc.find(text), std::string::npos) << text << "\n" << toc;
        for (const auto& text : c.toc_lacks) EXPECT_EQ(toc.find(text), std::string::npos) << text << "\n" << toc;
    }
}

TEST_F(CliDiscToolsTest, EraseRefusalsSayWhy) {
    struct Case {
        const char* what;
        const char* kind;
        const char* args;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"a CD-R drive", "cdrw74", "erase vcd2 --entire --yes", 1, "Unit is not a CD-RW drive"},
        {"a CD-ROM reader", "cdrw74", "erase vcd1 --entire --yes", 1, "Unit is not a CD-RW drive"},
        {"a CD-R disc in the CD-RW drive", "cdr74", "erase vcd0 --entire --yes", 1,
         "The disc in the drive is not a CD-RW disc: it cannot be erased."},
        {"a blank CD-RW", "cdrw74", "erase vcd0 --quick --yes", 0, "CD-RW disc is already blank"},
        {"no --yes off a terminal", "cdrw74", "erase vcd0 --entire", 1, "confirm with --yes"},
        {"no erase type", "cdrw74", "erase vcd0 --yes", 2, "usage: vantrel-cli erase"},
        {"two erase types", "cdrw74", "erase vcd0 --quick --entire --yes", 2, "choose one of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeBus(c.kind);
        const ShellRun run = Cli(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(CliDiscToolsTest, EraseInAnEmptyDriveEndsWithNoDisc) {
    // The recorder has no disc at all; nobody can insert one off a terminal.
    MakeBus("cdrw74", "profile = mmc-cdrw\n");
    const ShellRun run = Cli("erase vcd0 --entire --yes");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("No CD-RW disc is present"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Error - operation was not successful."), std::string::npos) << run.output;
}

TEST_F(CliDiscToolsTest, FinalizeClosesAnOpenDiscAndRefusesWhatCannotBeFinalized) {
    MakeBus("cdrw74");
    // Refused: a blank disc, and a unit that is not a recorder.
    ShellRun run = Cli("finalize vcd0");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("The disc in the recorder is blank: there is nothing to finalize."), std::string::npos)
        << run.output;
    run = Cli("finalize vcd1");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("Unit is not a CD-R or CD-RW drive"), std::string::npos) << run.output;

    WriteTwoSessions(true);
    ASSERT_NE(Toc().find("last session open"), std::string::npos);
    // Simulated: the disc stays as it was.
    run = Cli("finalize vcd0 --close-session --simulate");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(Toc().find("last session open"), std::string::npos) << Toc();
    run = Cli("finalize vcd0 --close-session");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(Toc().find("appendable (last session closed)"), std::string::npos) << Toc();
    run = Cli("finalize vcd0 --close-disc");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(Toc().find("Disc state:  closed"), std::string::npos) << Toc();
    run = Cli("finalize vcd0");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("already closed"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vantrel::testing
