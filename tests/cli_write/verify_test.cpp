// --verify on the commands that write a disc, as real vantrel-cli processes on the virtual
// drives: a clean write reads back as it was sent; a recorder that silently puts one changed
// byte on the disc (the bus's "corrupt" fault: the write reports success) is caught, the
// track and the sector named, and the run fails, for data sectors and for one changed audio
// sample alike, and so does a sector that cannot be read back, whether the tracks came from files (write), a volume built while it is
// written (data) or another disc (copy).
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
using test_files::Noise;
using test_process::ShellQuote;
using test_process::ShellRun;

class VerifyTest : public ::testing::Test {
protected:
    // Run in the scratch folder, so that the commands name their files as a user would.
    ShellRun Cli(const std::string& args) const {
        return test_process::RunShellMerged("cd " + ShellQuote(dir_) + " && '" + VANTREL_CLI + "' " + args +
                                            " </dev/null");
    }

    // A blank CD-R in recorder vcd0 with `fault` in its section, and in reader vcd1 a
    // pressed disc of an audio track and a Mode 1 track for the copies.
    void SetUpDrives(const std::string& fault) {
        test_files::WriteBytes(dir_ / "tone.wav", test_files::CdWave(Noise(2352 * 400, 3)));
        test_files::WriteBytes(dir_ / "data.iso", Noise(2048 * 300, 4));
        fs::create_directories(dir_ / "tree");
        test_files::WriteBytes(dir_ / "tree" / "file.bin", Noise(2048 * 40 + 100, 5));
        test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * 350, 6));
        test_files::WriteText(dir_ / "src.cue",
                              "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "FILE \"data.iso\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:02:00\n"
                              "    INDEX 01 00:00:00\n");
        const fs::path source = dir_ / "source.vdisc";
        ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir_ / "src.cue") + " " + ShellQuote(source)).exit_code, 0);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string() << "\"\n"
                                        << fault << "\n[target 1]\nprofile = mmc-cdrom\ndisc = \""
                                        << source.string() << "\"\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }

    test_files::ScratchDir scratch_;
    fs::path dir_ = scratch_.Path();
    fs::path disc_ = dir_ / "disc.vdisc";
};

TEST_F(VerifyTest, WrittenDiscsAreReadBackAndEveryDifferenceIsNamed) {
    struct Case {
        const char* name;
        const char* fault;     // a line of the recorder's section: a fault rule or its profile
        std::string command;   // after the program's name
        int exit_code;
        std::string expected;  // lines the run must print
    };
    // Track-At-Once the first track's user data starts at LBA 0; Disc-At-Once too, after the
    // first track's gap. The copy of the pressed disc puts its audio track at LBA 0 as well.
    const Case cases[] = {
        {"a data track, clean", "", "write --recorder vcd0 --tao --verify --yes data:data.iso", 0,
         "Verified: all 300 sectors read back as they were written."},
        {"a data track with a changed byte", "fault = \"* corrupt lba=40\"",
         "write --recorder vcd0 --tao --verify --yes data:data.iso", 1,
         "Track 1 differs from what was written: 1 sector, the first at sector 40\n"
         "Verify failed: 1 of 300 sectors in 1 track differ from what was written."},
        {"a sector the recorder cannot read back", "fault = \"BE 03/11/00 lba=50\"",
         "write --recorder vcd0 --tao --verify --yes data:data.iso", 1,
         "Track 1 differs from what was written: 1 sector, the first at sector 50; some unreadable\n"
         "Verify failed: 1 of 300 sectors in 1 track differ from what was written."},
        {"an audio track with one changed sample", "fault = \"* corrupt lba=123\"",
         "write --recorder vcd0 --dao --verify --yes tone.wav", 1,
         "Track 1 differs from what was written: 1 sector, the first at sector 123\n"},
        {"the second of two audio tracks, Track-At-Once", "fault = \"* corrupt lba=600\"",
         "write --recorder vcd0 --tao --verify --yes tone.wav tone.wav", 1,
         "Track 2 differs from what was written: 1 sector, the first at sector 600\n"
         "Verify failed: 1 of 800 sectors in 1 track differ from what was written."},
        {"a data CD, clean", "", "data --recorder vcd0 --verify --yes tree", 0, "Verified: all "},
        {"a data CD with a changed volume descriptor", "fault = \"* corrupt lba=16\"",
         "data --recorder vcd0 --verify --yes tree", 1,
         "Track 1 differs from what was written: 1 sector, the first at sector 16\n"},
        {"a disc copy, clean", "", "copy --from vcd1 --to vcd0 --verify --yes", 0,
         "Verified: all 800 sectors read back as they were written."},
        {"a disc copy with a changed audio sample", "fault = \"* corrupt lba=10\"",
         "copy --from vcd1 --to vcd0 --verify --yes", 1,
         "Track 1 differs from what was written: 1 sector, the first at sector 10\n"
         "Verify failed: 1 of 800 sectors in 1 track differ from what was written."},
        {"audio on a recorder that takes samples most significant byte first", "profile = philips",
         "write --recorder vcd0 --tao --verify --yes tone.wav", 0,
         "Verified: all 400 sectors read back as they were written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetUpDrives(c.fault);
        const ShellRun run = Cli(c.command);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Operation was successful.") != std::string::npos, c.exit_code == 0) << run.output;
    }
}

TEST_F(VerifyTest, RefusesAVerifyOfNothingWritten) {
    SetUpDrives("");
    const std::string cases[] = {
        "write --recorder vcd0 --simulate --verify --yes tone.wav",
        "copy --from vcd1 --image-out out.CDI --verify --yes",
    };
    for (const std::string& command : cases) {
        const ShellRun run = Cli(command);
        EXPECT_EQ(run.exit_code, 2) << command << "\n" << run.output;
        EXPECT_NE(run.output.find("--verify"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace vantrel::testing
