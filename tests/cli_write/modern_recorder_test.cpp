// The recorder of today in examples/virtual-bus.ini (a CD/DVD rewriter the drive database does
// not know), taken from that file into a bus of its own: vantrel-cli lists it as a CD-RW
// recorder of the generic MMC class, and what it writes reads back right in outside tools:
// an audio CD Disc-At-Once and Track-At-Once (cd-info's track list, every sample in the BIN)
// and a data CD (isoinfo's file, byte for byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cd_info.h"
#include "tests/support/example_bus.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_files::ReadBytes;
using test_files::WriteBytes;
using test_process::ShellQuote;

constexpr std::size_t kRaw = 2352;

class ModernRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string section = test_files::ExampleModernRecorderSection();
        ASSERT_FALSE(section.empty()) << "examples/virtual-bus.ini has no mmc-dvdrw recorder";
        ASSERT_EQ(Cli("vdisc create --type cdrw80 disc.vdisc").exit_code, 0);
        test_files::WriteText(dir_ / "bus.ini", section + "flush = 0\nblank_seconds_per_minute = 0\ndisc = \"" +
                                                    (dir_ / "disc.vdisc").string() + "\"\n");
    }
    test_process::ShellRun Cli(const std::string& args) const {
        return test_process::RunShellMerged("cd " + ShellQuote(dir_) + " && XDG_CONFIG_HOME=" + ShellQuote(dir_ / "config") +
                                            " VANTREL_VIRTUAL_BUS=" + ShellQuote(dir_ / "bus.ini") + " " VANTREL_CLI " " +
                                            args);
    }

    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

TEST_F(ModernRecorder, ScanListsItAsACdRwRecorderOfTheGenericClass) {
    const auto scan = Cli("scan --cdrw");
    ASSERT_EQ(scan.exit_code, 0) << scan.output;
    // Kind, the display texts in the database's style, class 2100, variant 0.
    EXPECT_NE(scan.output.find("CD-RW      Vantrel VIRTUAL DVD-RW"), std::string::npos) << scan.output;
    EXPECT_NE(scan.output.find(" 2100  0 "), std::string::npos) << scan.output;
    EXPECT_NE(scan.output.find("vcd0         cdrw"), std::string::npos) << scan.output;
}

TEST_F(ModernRecorder, AudioCdDiscAtOnceAndTrackAtOnceReadsBackInCdInfo) {
    if (!test_process::RequireTool("cd-info")) return;
    const auto one = test_files::Noise(400 * kRaw, 1), two = test_files::Noise(333 * kRaw, 2);
    WriteBytes(dir_ / "one.wav", test_files::CdWave(one));
    WriteBytes(dir_ / "two.wav", test_files::CdWave(two));
    struct Case {
        const char* method;
        int two_start;  // Disc-At-Once abuts the tracks; Track-At-Once puts a 2-second gap before track 2
    };
    for (const Case& c : {Case{"--dao", 400}, Case{"--tao", 550}}) {
        SCOPED_TRACE(c.method);
        ASSERT_EQ(Cli("erase vcd0 --entire --yes").exit_code, 0);
        const auto write = Cli(std::string("write --recorder vcd0 --yes --speed 48 --finalize close-disc ") + c.method +
                               " one.wav two.wav");
        ASSERT_EQ(write.exit_code, 0) << write.output;
        EXPECT_EQ(write.output.find("Drive does not support specified speed"), std::string::npos) << write.output;

        fs::remove(dir_ / "back.cue"), fs::remove(dir_ / "back.bin");
        ASSERT_EQ(Cli("vdisc export disc.vdisc --cue back.cue").exit_code, 0);
        const auto listing = test_process::ListWithCdInfo(dir_ / "back.cue");
        ASSERT_EQ(listing.tracks.size(), 3u) << listing.output;
        EXPECT_EQ(listing.tracks[0].type, "audio");
        EXPECT_EQ(listing.tracks[1].type, "audio");
        EXPECT_EQ(listing.tracks[1].lsn, c.two_start) << listing.output;
        EXPECT_EQ(listing.tracks[2].lsn, c.two_start + 333) << listing.output;

        // Every sample where its track starts (the BIN begins at LBA 0).
        const auto bin = ReadBytes(dir_ / "back.bin");
        ASSERT_GE(bin.size(), (static_cast<std::size_t>(c.two_start) + 333) * kRaw);
        EXPECT_TRUE(std::equal(one.begin(), one.end(), bin.begin()));
        EXPECT_TRUE(std::equal(two.begin(), two.end(), bin.begin() + static_cast<std::ptrdiff_t>(c.two_start * kRaw)));
    }
}

TEST_F(ModernRecorder, DataCdReadsBackInIsoinfo) {
    if (!test_process::RequireTool("isoinfo")) return;
    fs::create_directories(dir_ / "files");
    const auto payload = test_files::Noise(300'000, 3);
    WriteBytes(dir_ / "files" / "payload.bin", payload);
    const auto write = Cli("data --recorder vcd0 --yes --speed 40 --finalize close-disc files");
    ASSERT_EQ(write.exit_code, 0) << write.output;
    ASSERT_EQ(Cli("vdisc export disc.vdisc --iso back.iso").exit_code, 0);
    const auto listing = test_process::RunShellMerged("isoinfo -f -i " + ShellQuote(dir_ / "back.iso"));
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("PAYLOAD.BIN"), std::string::npos) << listing.output;
    const auto extract = test_process::RunShell("isoinfo -i " + ShellQuote(dir_ / "back.iso") + " -x '/PAYLOAD.BIN;1' > " +
                                                ShellQuote(dir_ / "out.bin"));
    ASSERT_EQ(extract.exit_code, 0);
    EXPECT_EQ(ReadBytes(dir_ / "out.bin"), payload);
}

}  // namespace
}  // namespace vantrel::testing
