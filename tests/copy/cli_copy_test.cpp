// vantrel-cli copy as a real process between two virtual drives: a mixed-mode disc (two audio
// tracks and a Mode 1 track) pressed from a BIN/CUE, copied directly, buffered and through a
// saved CD image file onto a blank CD-R, exports to the same BIN and a cue cd-info reads with
// the same tracks; the temporary track files are gone afterwards; an unreadable sector is
// skipped as zeros and named only when asked, and otherwise fails the copy without leaving an
// image or track file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_files::Noise;
using test_process::ShellQuote;
using test_process::ShellRun;

std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The track lines of cd-info's listing: number, start and kind of every track.
std::string TrackLines(const std::string& listing) {
    static const std::regex line(R"(^\s+\d+: \d\d:\d\d:\d\d\s+\d+ \S+.*$)", std::regex::multiline);
    std::string out;
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) out += it->str() + "\n";
    return out;
}

class CliCopyTest : public ::testing::Test {
protected:
    // The source disc in reader vcd1, a blank CD-R in recorder target 0; `fault` is a rule of
    // the reader.
    void SetUpDrives(const std::string& fault = {}) {
        test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * (300 + 250), 7));
        test_files::WriteBytes(dir_ / "d.iso", Noise(2048 * 200, 5));
        test_files::WriteText(dir_ / "src.cue",
                              "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"
                              "FILE \"d.iso\" BINARY\n  TRACK 03 MODE1/2048\n    PREGAP 00:02:00\n"
                              "    INDEX 01 00:00:00\n");
        ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir_ / "src.cue") + " " + ShellQuote(source_)).exit_code, 0);
        NewBlank();
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << target_.string()
                                        << "\"\n[target 1]\nprofile = mmc-cdrom\ndisc = \"" << source_.string()
                                        << "\"\n" << fault;
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    void NewBlank() {
        fs::remove(target_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(target_)).exit_code, 0);
    }
    static ShellRun Cli(const std::string& args) {
        return test_process::RunShellMerged(std::string("'") + VANTREL_CLI + "' " + args + " </dev/null");
    }
    // Exports a disc to NAME.bin/NAME.cue.
    void Export(const fs::path& disc, const std::string& name) {
        const ShellRun run = Cli("vdisc export " + ShellQuote(disc) + " --cue " + ShellQuote(dir_ / (name + ".cue")));
        ASSERT_EQ(run.exit_code, 0) << run.output;
    }
    // The copy on the recorder equals the source: the same BIN bytes, the same tracks in cd-info.
    void ExpectTargetEqualsSource() {
        Export(source_, "src-exp");
        Export(target_, "copy-exp");
        EXPECT_EQ(test_files::ReadBytes(dir_ / "copy-exp.bin"), test_files::ReadBytes(dir_ / "src-exp.bin"));
        if (!test_process::RequireTool("cd-info")) return;
        const auto info = [&](const std::string& name) {
            return TrackLines(test_process::RunShellMerged("cd-info --no-device-info --no-cddb --cue-file " +
                                                           ShellQuote(dir_ / (name + ".cue")))
                                  .output);
        };
        const std::string source_tracks = info("src-exp");
        EXPECT_NE(source_tracks.find(" 3: "), std::string::npos) << source_tracks;
        EXPECT_EQ(info("copy-exp"), source_tracks);
    }

    test_files::ScratchDir dir_;
    fs::path source_ = dir_ / "source.vdisc";
    fs::path target_ = dir_ / "target.vdisc";
};

TEST_F(CliCopyTest, EveryProcedureWritesTheSourceDisc) {
    SetUpDrives();
    const fs::path temp = dir_ / "tmp";
    fs::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    struct Case {
        const char* name;
        std::string args;
    };
    const Case cases[] = {
        {"direct", "copy --from vcd1 --to vcd0 --yes"},
        {"buffered", "copy --from vcd1 --to vcd0 --buffered --yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewBlank();
        const ShellRun run = Cli(c.args);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        ExpectTargetEqualsSource();
        EXPECT_TRUE(fs::is_empty(temp)) << "temporary track files left";
    }
    // Two copies are two discs: the recorder's disc is closed after the first, so the second
    // has no disc to go on; the copy says so, fails, and still removes its track files.
    NewBlank();
    const ShellRun two = Cli("copy --from vcd1 --to vcd0 --buffered --copies 2 --yes");
    EXPECT_EQ(two.exit_code, 1) << two.output;
    EXPECT_NE(two.output.find("Copies: 2 of 2"), std::string::npos) << two.output;
    EXPECT_NE(two.output.find("Copies written: 1 of 2."), std::string::npos) << two.output;
    ExpectTargetEqualsSource();
    EXPECT_TRUE(fs::is_empty(temp)) << "temporary track files left";
    ::unsetenv("TMPDIR");
}

TEST_F(CliCopyTest, SavedImageWritesTheSourceDisc) {
    SetUpDrives();
    const ShellRun create = Cli("copy --from vcd1 --image-out " + ShellQuote(dir_ / "img" / "disc.CDI"));
    ASSERT_EQ(create.exit_code, 0) << create.output;
    EXPECT_NE(create.output.find("Copying track  3"), std::string::npos) << create.output;
    EXPECT_EQ(Files(dir_ / "img"), (std::vector<std::string>{"disc.CDI", "disc_01.raw", "disc_02.raw", "disc_03.raw"}));
    const ShellRun info = Cli("image info " + ShellQuote(dir_ / "img" / "disc.CDI"));
    EXPECT_EQ(info.exit_code, 0) << info.output;
    // The image is dated when it was made and lists the disc's three tracks.
    EXPECT_EQ(info.output.find("1978"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Number of tracks:    3 tracks"), std::string::npos) << info.output;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        NewBlank();
        const ShellRun write = Cli("copy --image " + ShellQuote(dir_ / "img" / "disc.CDI") + " --to vcd0 --yes");
        ASSERT_EQ(write.exit_code, 0) << write.output;
        ExpectTargetEqualsSource();
    }
}

TEST_F(CliCopyTest, ReadErrorIsSkippedOnlyWhenAsked) {
    // An unreadable sector inside track 3 (LBA 700 to 899).
    SetUpDrives("fault1 = \"be 3/11/00 lba=777\"\n");
    const ShellRun failed = Cli("copy --from vcd1 --image-out " + ShellQuote(dir_ / "img" / "disc.CDI"));
    EXPECT_NE(failed.exit_code, 0) << failed.output;
    EXPECT_NE(failed.output.find("Error reading from the CD-ROM disc"), std::string::npos) << failed.output;
    EXPECT_TRUE(!fs::exists(dir_ / "img") || fs::is_empty(dir_ / "img")) << "image or track files left";

    const ShellRun skipped =
        Cli("copy --from vcd1 --image-out " + ShellQuote(dir_ / "img" / "disc.CDI") + " --skip-read-errors");
    // The image is whole but for the zeros, and the run says so and ends non-zero.
    EXPECT_EQ(skipped.exit_code, 1) << skipped.output;
    EXPECT_NE(skipped.output.find("Skipping read error at sector 777"), std::string::npos) << skipped.output;
    EXPECT_NE(skipped.output.find("1 sectors were written as zeros"), std::string::npos) << skipped.output;
    EXPECT_TRUE(fs::exists(dir_ / "img" / "disc.CDI"));
}

}  // namespace
}  // namespace vantrel::testing
