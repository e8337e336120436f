// vantrel-cli write on the virtual recorders of the Philips family and of the MMC recorders
// with the Philips track list: an audio track written Track-At-Once and Disc-At-Once lands
// on the disc as the very samples of the WAVE file, whatever byte order the class wants them
// sent in. A write or copy whose recorder cannot record the catalogue number or the ISRCs
// still writes the tracks, says what it left off and ends with exit code 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "emu/disc/virtual_disc.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_process::ShellQuote;
using test_process::ShellRun;

ShellRun Cli(const std::string& args) {
    return test_process::RunCli(VANTREL_CLI, args);
}

void Put(std::vector<std::uint8_t>& v, std::uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Five seconds of a stereo tone at 44,100 Hz, its samples least significant byte first.
std::vector<std::uint8_t> TonePcm() {
    std::vector<std::uint8_t> pcm;
    for (int i = 0; i < 44100 * 5; ++i) {
        const auto v = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        Put(pcm, static_cast<std::uint16_t>(v), 2);
        Put(pcm, static_cast<std::uint16_t>(v + 3), 2);
    }
    return pcm;
}

void WriteWave(const fs::path& p, const std::vector<std::uint8_t>& pcm) {
    std::vector<std::uint8_t> f = {'R', 'I', 'F', 'F'};
    Put(f, 36 + static_cast<std::uint32_t>(pcm.size()), 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<std::uint8_t>(c));
    Put(f, 16, 4);
    Put(f, 1, 2);
    Put(f, 2, 2);
    Put(f, 44100, 4);
    Put(f, 44100 * 4, 4);
    Put(f, 4, 2);
    Put(f, 16, 2);
    for (char c : std::string("data")) f.push_back(static_cast<std::uint8_t>(c));
    Put(f, static_cast<std::uint32_t>(pcm.size()), 4);
    f.insert(f.end(), pcm.begin(), pcm.end());
    test_files::WriteBytes(p, f);
}

// The disc holds one track, whose sector 100 is that of the samples.
void ExpectOneTrackOf(const fs::path& disc, const std::vector<std::uint8_t>& pcm) {
    emu::DiscStatus status;
    auto written = emu::VirtualDisc::Open(disc, emu::VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(written) << status.message;
    ASSERT_EQ(written->Tracks().size(), 1u);
    std::vector<std::uint8_t> main(2352);
    ASSERT_TRUE(written->ReadSector(written->Tracks()[0].start + 100, main.data(), nullptr).ok());
    EXPECT_EQ(main, std::vector<std::uint8_t>(pcm.begin() + 100 * 2352, pcm.begin() + 101 * 2352));
}

TEST(VendorCliWrite, AudioTrackKeepsItsSamplesOnEveryFamily) {
    const test_files::ScratchDir scratch;
    const fs::path dir = scratch.Path();
    const auto pcm = TonePcm();
    WriteWave(dir / "tone.wav", pcm);
    const char* profiles[] = {"philips", "mmc-track-list"};
    for (const char* profile : profiles) {
        for (const char* mode : {"--tao", "--dao"}) {
            SCOPED_TRACE(std::string(profile) + " " + mode);
            const fs::path disc = dir / "disc.vdisc";
            fs::remove(disc);
            ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc)).exit_code, 0);
            std::ofstream(dir / "bus.ini") << "[target 0]\nprofile = " << profile << "\ndisc = \"" << disc.string() << "\"\n";
            ::setenv("VANTREL_VIRTUAL_BUS", (dir / "bus.ini").c_str(), 1);
            const ShellRun run = Cli(std::string("write --recorder vcd0 ") + mode + " --finalize close-disc --yes " +
                                     ShellQuote(dir / "tone.wav"));
            ASSERT_EQ(run.exit_code, 0) << run.output;
            emu::DiscStatus status;
            auto written = emu::VirtualDisc::Open(disc, emu::VirtualDisc::OpenMode::kReadOnly, status);
            ASSERT_TRUE(written) << status.message;
            const auto tracks = written->Tracks();
            ASSERT_EQ(tracks.size(), 1u);
            EXPECT_EQ(written->State(), emu::DiscState::kClosed);
            std::vector<std::uint8_t> main(2352);
            for (const std::int32_t i : {0, 1, 200, 374}) {
                ASSERT_TRUE(written->ReadSector(tracks[0].start + i, main.data(), nullptr).ok());
                const auto from = pcm.begin() + static_cast<std::ptrdiff_t>(i) * 2352;
                ASSERT_EQ(main, std::vector<std::uint8_t>(from, from + 2352)) << "sector " << i;
            }
        }
    }
}

// The Track-At-Once-only families: --tao writes the samples, --dao stops before anything is
// written with the Disc-At-Once refusal.
TEST(VendorCliWrite, TrackAtOnceFamiliesWriteAndRefuseDiscAtOnce) {
    const test_files::ScratchDir scratch;
    const fs::path dir = scratch.Path();
    const auto pcm = TonePcm();
    WriteWave(dir / "tone.wav", pcm);
    for (const char* profile : {"pioneer", "ricoh", "yamaha", "jvc", "sony"}) {
        SCOPED_TRACE(profile);
        const fs::path disc = dir / (std::string(profile) + ".vdisc");
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc)).exit_code, 0);
        std::ofstream(dir / "bus.ini") << "[target 0]\nprofile = " << profile << "\ndisc = \"" << disc.string() << "\"\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir / "bus.ini").c_str(), 1);
        const ShellRun refused = Cli("write --recorder vcd0 --dao --yes " + ShellQuote(dir / "tone.wav"));
        EXPECT_NE(refused.exit_code, 0) << refused.output;
        EXPECT_NE(refused.output.find("Drive does not support Disc-At-Once mode"), std::string::npos) << refused.output;
        {
            emu::DiscStatus status;
            auto blank = emu::VirtualDisc::Open(disc, emu::VirtualDisc::OpenMode::kReadOnly, status);
            ASSERT_TRUE(blank) << status.message;
            EXPECT_TRUE(blank->Tracks().empty());
        }
        const ShellRun run = Cli("write --recorder vcd0 --tao --finalize close-disc --yes " + ShellQuote(dir / "tone.wav"));
        ASSERT_EQ(run.exit_code, 0) << run.output;
        ExpectOneTrackOf(disc, pcm);
    }
}

// The recorder's notes on what it cannot record (catalogue number, ISRCs) fail the run: the
// tracks are on the disc, the note and a line naming what is missing are on the terminal, and
// the exit code is 1. The source of the copies is a one-track audio disc with both.
TEST(VendorCliWrite, LeftOffCatalogueOrIsrcFailsTheRun) {
    const test_files::ScratchDir scratch;
    const fs::path dir = scratch.Path();
    const auto pcm = TonePcm();
    WriteWave(dir / "tone.wav", pcm);
    test_files::WriteBytes(dir / "a.bin", pcm);
    std::ofstream(dir / "src.cue") << "CATALOG 1234567890128\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                      "    ISRC USABC1234567\n    INDEX 01 00:00:00\n";
    const fs::path source = dir / "source.vdisc";
    ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir / "src.cue") + " " + ShellQuote(source)).exit_code, 0);
    const std::string mcn_write = "write --recorder vcd0 --tao --mcn 1234567890128 --yes " + ShellQuote(dir / "tone.wav");
    const std::string tao_copy = "copy --from vcd1 --to vcd0 --tao --yes";
    struct Case {
        const char* profile;
        std::string args;
        bool catalogue_left_off, isrc_left_off;
    };
    const Case cases[] = {
        {"pioneer", mcn_write, true, false},
        {"yamaha", mcn_write, true, false},
        {"pioneer", tao_copy, true, true},
        {"philips", tao_copy, false, true},  // its Track-At-Once has no ISRC command
        {"mmc-cdrw", tao_copy, false, false},
        {"mmc-cdrw", mcn_write, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + ": " + c.args);
        const fs::path disc = dir / "disc.vdisc";
        fs::remove(disc);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc)).exit_code, 0);
        std::ofstream(dir / "bus.ini") << "[target 0]\nprofile = " << c.profile << "\ndisc = \"" << disc.string()
                                       << "\"\n[target 1]\nprofile = mmc-cdrom\ndisc = \"" << source.string() << "\"\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir / "bus.ini").c_str(), 1);
        const ShellRun run = Cli(c.args);
        const bool left_off = c.catalogue_left_off || c.isrc_left_off;
        EXPECT_EQ(run.exit_code, left_off ? 1 : 0) << run.output;
        EXPECT_EQ(run.output.find("Drive does not support catalogue id") != std::string::npos, c.catalogue_left_off)
            << run.output;
        EXPECT_EQ(run.output.find("Drive does not support ISRC") != std::string::npos, c.isrc_left_off) << run.output;
        EXPECT_EQ(run.output.find("the disc was written without") != std::string::npos, left_off) << run.output;
        ExpectOneTrackOf(disc, pcm);
    }
}

}  // namespace
}  // namespace vantrel::testing
