// vantrel-cli rip as a real process on the virtual CD-ROM reader: audio tracks ripped to WAVE
// equal what bchunk extracts from the disc's BIN/CUE export, with and without INDEX 00
// pregaps, and sox reads them; a data track ripped raw equals its sectors, also when an audio
// track's pregap follows it; an existing file is not replaced without --yes; a failed
// track leaves no file (the tracks before it stay); a file that cannot be written is named as
// the failure instead of a disc read error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class CliRipTest : public ::testing::Test {
protected:
    // A disc pressed from a CUE sheet over `bin` (and `iso`, when given), in reader vcd1.
    void PressDisc(const std::string& cue, const std::string& extra = {}) {
        test_files::WriteText(dir_ / "disc.cue", cue);
        const fs::path disc = dir_ / "disc.vdisc";
        fs::remove(disc);
        ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir_ / "disc.cue") + " " + ShellQuote(disc)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 1]\nprofile = mmc-cdrom\ndisc = \"" << disc.string() << "\"\n"
                                        << extra;
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    // Three audio tracks without pregaps, so each track ends where the next one starts.
    void PressAudioDisc(const std::string& extra = {}) {
        test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * (310 + 340 + 305), 7));
        PressDisc("FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                  "    INDEX 01 00:04:10\n  TRACK 03 AUDIO\n    INDEX 01 00:08:50\n",
                  extra);
    }
    static ShellRun Cli(const std::string& args) {
        return test_process::RunCli(VANTREL_CLI, args);
    }

    test_files::ScratchDir dir_;
};

TEST_F(CliRipTest, AudioTracksEqualWhatBchunkExtracts) {
    if (!test_process::RequireTool("bchunk") || !test_process::RequireTool("sox")) return;
    PressAudioDisc();
    const ShellRun rip = Cli("rip vcd1 --all -o " + ShellQuote(dir_ / "out"));
    ASSERT_EQ(rip.exit_code, 0) << rip.output;
    EXPECT_NE(rip.output.find("Copying track  2"), std::string::npos) << rip.output;
    ASSERT_EQ(Cli("vdisc export " + ShellQuote(dir_ / "disc.vdisc") + " --cue " + ShellQuote(dir_ / "exp.cue")).exit_code, 0);
    const ShellRun bchunk = test_process::RunShellMerged("cd " + ShellQuote(dir_.Path()) + " && bchunk -w exp.bin exp.cue bc");
    ASSERT_EQ(bchunk.exit_code, 0) << bchunk.output;
    for (int track = 1; track <= 3; ++track) {
        SCOPED_TRACE(track);
        const fs::path ours = dir_ / "out" / ("track_0" + std::to_string(track) + ".wav");
        const fs::path theirs = dir_ / ("bc0" + std::to_string(track) + ".wav");
        EXPECT_EQ(test_files::ReadBytes(ours), test_files::ReadBytes(theirs));
        const ShellRun info = test_process::RunShellMerged("sox --i " + ShellQuote(ours));
        EXPECT_EQ(info.exit_code, 0) << info.output;
        EXPECT_NE(info.output.find("44100"), std::string::npos) << info.output;
    }
}

// Audio tracks with INDEX 00 pregaps of 1 and 2 seconds: each file ends where the next
// track's pregap begins, as bchunk's do.
TEST_F(CliRipTest, AudioTracksWithPregapsEqualWhatBchunkExtracts) {
    if (!test_process::RequireTool("bchunk")) return;
    test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * (310 + 340 + 305), 8));
    PressDisc("FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
              "    INDEX 00 00:03:10\n    INDEX 01 00:04:10\n  TRACK 03 AUDIO\n    INDEX 00 00:06:50\n"
              "    INDEX 01 00:08:50\n");
    const ShellRun rip = Cli("rip vcd1 --all -o " + ShellQuote(dir_ / "out"));
    ASSERT_EQ(rip.exit_code, 0) << rip.output;
    ASSERT_EQ(Cli("vdisc export " + ShellQuote(dir_ / "disc.vdisc") + " --cue " + ShellQuote(dir_ / "exp.cue")).exit_code, 0);
    const ShellRun bchunk = test_process::RunShellMerged("cd " + ShellQuote(dir_.Path()) + " && bchunk -w exp.bin exp.cue bc");
    ASSERT_EQ(bchunk.exit_code, 0) << bchunk.output;
    const size_t sectors[] = {235, 190, 305};  // index 01 to the next track's index 00
    for (int track = 1; track <= 3; ++track) {
        SCOPED_TRACE(track);
        const fs::path ours = dir_ / "out" / ("track_0" + std::to_string(track) + ".wav");
        const fs::path theirs = dir_ / ("bc0" + std::to_string(track) + ".wav");
        EXPECT_EQ(fs::file_size(ours), 44u + sectors[track - 1] * 2352u);
        EXPECT_EQ(test_files::ReadBytes(ours), test_files::ReadBytes(theirs));
    }
}

// A data track and then an audio track with its pregap: the data track's table-of-contents
// length runs into that pregap, yet it rips to its own sectors, as bchunk's does, and so does
// the audio track.
TEST_F(CliRipTest, DataTrackBeforeAudioRipsToItsOwnSectors) {
    const auto data = Noise(2048 * 200, 6);
    test_files::WriteBytes(dir_ / "d.iso", data);
    test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * 300, 4));
    PressDisc("FILE \"d.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
              "FILE \"a.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    const ShellRun rip = Cli("rip vcd1 --all --base disc -o " + ShellQuote(dir_ / "out"));
    ASSERT_EQ(rip.exit_code, 0) << rip.output;
    EXPECT_EQ(test_files::ReadBytes(dir_ / "out" / "disc_01.raw"), data);
    EXPECT_EQ(fs::file_size(dir_ / "out" / "disc_02.wav"), 44u + 300u * 2352u);
    if (!test_process::RequireTool("bchunk")) return;
    ASSERT_EQ(Cli("vdisc export " + ShellQuote(dir_ / "disc.vdisc") + " --cue " + ShellQuote(dir_ / "exp.cue")).exit_code, 0);
    const ShellRun bchunk = test_process::RunShellMerged("cd " + ShellQuote(dir_.Path()) + " && bchunk -w exp.bin exp.cue bc");
    ASSERT_EQ(bchunk.exit_code, 0) << bchunk.output;
    EXPECT_EQ(test_files::ReadBytes(dir_ / "out" / "disc_01.raw"), test_files::ReadBytes(dir_ / "bc01.iso"));
    EXPECT_EQ(test_files::ReadBytes(dir_ / "out" / "disc_02.wav"), test_files::ReadBytes(dir_ / "bc02.wav"));
}

TEST_F(CliRipTest, DataTrackRippedRawEqualsItsSectors) {
    const auto data = Noise(2048 * 200, 5);
    test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * 300, 3));
    test_files::WriteBytes(dir_ / "d.iso", data);
    PressDisc("FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "FILE \"d.iso\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    const ShellRun rip = Cli("rip vcd1 --track 1,2 --base disc -o " + ShellQuote(dir_ / "out"));
    ASSERT_EQ(rip.exit_code, 0) << rip.output;
    EXPECT_EQ(test_files::ReadBytes(dir_ / "out" / "disc_02.raw"), data);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "disc_01.wav"));
}

TEST_F(CliRipTest, ExistingFileIsReplacedOnlyWithYes) {
    PressAudioDisc();
    fs::create_directories(dir_ / "out");
    test_files::WriteText(dir_ / "out" / "track_02.wav", "keep me");
    const ShellRun refused = Cli("rip vcd1 --track 2 -o " + ShellQuote(dir_ / "out"));
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("already exists"), std::string::npos) << refused.output;
    EXPECT_EQ(test_files::ReadBytes(dir_ / "out" / "track_02.wav").size(), 7u);
    const ShellRun replaced = Cli("rip vcd1 --track 2 --yes -o " + ShellQuote(dir_ / "out"));
    EXPECT_EQ(replaced.exit_code, 0) << replaced.output;
    EXPECT_EQ(fs::file_size(dir_ / "out" / "track_02.wav"), 44u + 340u * 2352u);
}

TEST_F(CliRipTest, FailedTrackLeavesNoFileAndEarlierTracksStay) {
    // An unreadable sector inside track 2 (LBA 310 to 649).
    PressAudioDisc("fault1 = \"be 3/11/00 lba=500\"\n");
    const ShellRun rip = Cli("rip vcd1 --all -o " + ShellQuote(dir_ / "out"));
    EXPECT_EQ(rip.exit_code, 1) << rip.output;
    EXPECT_NE(rip.output.find("Error reading CD-ROM disc"), std::string::npos) << rip.output;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"track_01.wav"});
    EXPECT_EQ(fs::file_size(dir_ / "out" / "track_01.wav"), 44u + 310u * 2352u);
}

TEST_F(CliRipTest, FileThatCannotBeWrittenIsNamedNotTheDisc) {
    PressAudioDisc();
    // A file size limit of 100 KiB: the WAVE file of track 1 cannot be written whole.
    const ShellRun rip = test_process::RunShellMerged("trap '' XFSZ; ulimit -f 100; '" + std::string(VANTREL_CLI) +
                                                      "' rip vcd1 --track 1 -o " + ShellQuote(dir_ / "out") +
                                                      " </dev/null");
    EXPECT_NE(rip.exit_code, 0) << rip.output;
    EXPECT_NE(rip.output.find("Error writing to audio source"), std::string::npos) << rip.output;
    EXPECT_NE(rip.output.find("File too large"), std::string::npos) << rip.output;
    EXPECT_EQ(rip.output.find("Error reading CD-ROM disc"), std::string::npos) << rip.output;
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

}  // namespace
}  // namespace vantrel::testing
