// vantrel-cli write as a real process on the virtual recorder: audio CDs from WAVE, AIFF and
// resampled files written Track-At-Once and Disc-At-Once and read back against
// `vantrel-cli audio convert`, a mixed-mode disc whose data track reads back identical to its
// file with the catalogue number and ISRC on the disc, the TOC read back by `vantrel-cli toc`
// (and by cd-info from the exported cue sheet), and the failures with their exit codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "emu/disc/virtual_disc.h"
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
using test_process::ShellRun;

// Never waits for input: a question the program should not ask ends it instead.
ShellRun RunCommand(const std::string& command) { return test_process::RunShellMerged(command + " </dev/null"); }

// 16-bit samples of a tone, interleaved, in the byte order asked for.
std::vector<uint8_t> Tone(int frames, int channels, int rate, double hz, bool big_endian) {
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c) {
            const auto u = static_cast<uint16_t>(v + c * 7);
            if (big_endian) {
                out.push_back(static_cast<uint8_t>(u >> 8));
                out.push_back(static_cast<uint8_t>(u & 0xFF));
            } else {
                out.push_back(static_cast<uint8_t>(u & 0xFF));
                out.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
    }
    return out;
}

void PutLe(std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutBe(std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = n - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& v, const char* tag) { v.insert(v.end(), tag, tag + 4); }

void WriteWave(const fs::path& p, int channels, int rate, const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> f;
    PutTag(f, "RIFF");
    PutLe(f, 36 + static_cast<uint32_t>(pcm.size()), 4);
    PutTag(f, "WAVE");
    PutTag(f, "fmt ");
    PutLe(f, 16, 4);
    PutLe(f, 1, 2);
    PutLe(f, static_cast<uint32_t>(channels), 2);
    PutLe(f, static_cast<uint32_t>(rate), 4);
    PutLe(f, static_cast<uint32_t>(rate * channels * 2), 4);
    PutLe(f, static_cast<uint32_t>(channels * 2), 2);
    PutLe(f, 16, 2);
    PutTag(f, "data");
    PutLe(f, static_cast<uint32_t>(pcm.size()), 4);
    f.insert(f.end(), pcm.begin(), pcm.end());
    WriteBytes(p, f);
}

// 44 100 Hz stereo AIFF (the rate as an 80-bit extended number).
void WriteAiff(const fs::path& p, const std::vector<uint8_t>& pcm_be) {
    const auto frames = static_cast<uint32_t>(pcm_be.size() / 4);
    std::vector<uint8_t> f;
    PutTag(f, "FORM");
    PutBe(f, 4 + 26 + 16 + static_cast<uint32_t>(pcm_be.size()), 4);
    PutTag(f, "AIFF");
    PutTag(f, "COMM");
    PutBe(f, 18, 4);
    PutBe(f, 2, 2);
    PutBe(f, frames, 4);
    PutBe(f, 16, 2);
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    f.insert(f.end(), rate, rate + 10);
    PutTag(f, "SSND");
    PutBe(f, 8 + static_cast<uint32_t>(pcm_be.size()), 4);
    PutBe(f, 0, 4);
    PutBe(f, 0, 4);
    f.insert(f.end(), pcm_be.begin(), pcm_be.end());
    WriteBytes(p, f);
}

// The sample bytes of a WAVE file's data chunk.
std::vector<uint8_t> WaveData(const fs::path& p) {
    const auto f = ReadBytes(p);
    size_t at = 12;
    while (at + 8 <= f.size()) {
        const uint32_t size = f[at + 4] | f[at + 5] << 8 | f[at + 6] << 16 | uint32_t(f[at + 7]) << 24;
        if (std::string(f.begin() + at, f.begin() + at + 4) == "data")
            return {f.begin() + at + 8, f.begin() + at + 8 + std::min<size_t>(size, f.size() - at - 8)};
        at += 8 + size + (size & 1);
    }
    return {};
}

class CliWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        disc_ = dir_ / "disc.vdisc";
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string()
                                        << "\"\n[target 1]\nprofile = mmc-cdrom\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    static ShellRun Cli(const std::string& args) { return RunCommand(std::string("'") + VANTREL_CLI + "' " + args); }

    // The 2352 main bytes of sectors [lba, lba + count) of the disc.
    std::vector<uint8_t> DiscBytes(int32_t lba, int32_t count, size_t offset = 0, size_t size = 2352) {
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
        std::vector<uint8_t> out, main(2352), sub(96);
        if (!disc) return out;
        for (int32_t i = 0; i < count; ++i) {
            disc->ReadSector(lba + i, main.data(), sub.data());
            out.insert(out.end(), main.begin() + static_cast<std::ptrdiff_t>(offset),
                       main.begin() + static_cast<std::ptrdiff_t>(offset + size));
        }
        return out;
    }
    std::vector<emu::TrackInfo> DiscTracks() {
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
        return disc ? disc->Tracks() : std::vector<emu::TrackInfo>{};
    }
    // What `vantrel-cli audio convert` makes of a file, padded to whole sectors.
    std::vector<uint8_t> Converted(const fs::path& input) {
        const auto out = dir_ / (input.stem().string() + ".converted.wav");
        EXPECT_EQ(Cli("audio convert " + ShellQuote(input) + " -o " + ShellQuote(out)).exit_code, 0);
        auto pcm = WaveData(out);
        pcm.resize((pcm.size() + 2351) / 2352 * 2352, 0);
        return pcm;
    }

    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    fs::path disc_;
};

TEST_F(CliWriteTest, AudioFilesOfThreeFormsWrittenTrackAtOnceAndDiscAtOnce) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 4 + 333, 2, 44100, 440, false));
    WriteAiff(dir_ / "b.aiff", Tone(44100 * 5, 2, 44100, 550, true));
    WriteWave(dir_ / "c.wav", 1, 22050, Tone(22050 * 4, 1, 22050, 330, false));
    const std::vector<fs::path> inputs = {dir_ / "a.wav", dir_ / "b.aiff", dir_ / "c.wav"};
    std::vector<std::vector<uint8_t>> converted;
    for (const auto& in : inputs) converted.push_back(Converted(in));

    for (const char* mode : {"--tao", "--dao"}) {
        SCOPED_TRACE(mode);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        const ShellRun run = Cli(std::string("write --recorder vcd0 ") + mode + " --finalize close-disc --yes " +
                            ShellQuote(inputs[0]) + " " + ShellQuote(inputs[1]) + " " + ShellQuote(inputs[2]));
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("Operation was successful."), std::string::npos);

        const auto tracks = DiscTracks();
        ASSERT_EQ(tracks.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const auto len = static_cast<int32_t>(converted[i].size() / 2352);
            EXPECT_EQ(tracks[i].length, len) << i;
            EXPECT_TRUE(DiscBytes(tracks[i].start, len) == converted[i]) << "track " << i + 1;
        }
        // Track-At-Once leaves 2 seconds between tracks; Disc-At-Once gives only the first its gap.
        const int32_t gap = std::string(mode) == "--tao" ? 150 : 0;
        EXPECT_EQ(tracks[1].start, tracks[0].End() + gap);
        EXPECT_EQ(tracks[0].start, 0);

        const ShellRun toc = Cli("toc vcd0");
        ASSERT_EQ(toc.exit_code, 0) << toc.output;
        EXPECT_NE(toc.output.find("Tracks:      1-3"), std::string::npos) << toc.output;
        EXPECT_NE(toc.output.find("closed"), std::string::npos) << toc.output;
    }
}

TEST_F(CliWriteTest, MixedModeDiscAtOnceWithCatalogueNumberAndIsrc) {
    std::vector<uint8_t> data(2048 * 400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 31 + i / 2048) & 0xFF);
    WriteBytes(dir_ / "data.bin", data);
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    const ShellRun run = Cli("write --recorder vcd0 --dao --finalize close-disc --mcn 0012345678905 --yes data:" +
                        ShellQuote(dir_ / "data.bin") + " " + ShellQuote(dir_ / "a.wav") + "@isrc=USVAN2600042");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto tracks = DiscTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_TRUE(tracks[0].IsData());
    EXPECT_FALSE(tracks[1].IsData());
    EXPECT_EQ(tracks[0].length, 400);
    EXPECT_TRUE(DiscBytes(tracks[0].start, 400, 16, 2048) == data);
    EXPECT_EQ(tracks[1].isrc, "USVAN2600042");

    const ShellRun info = Cli("vdisc info " + ShellQuote(disc_));
    EXPECT_NE(info.output.find("0012345678905"), std::string::npos) << info.output;
    const ShellRun toc = Cli("toc vcd0");
    EXPECT_NE(toc.output.find("CD-ROM Mode 1"), std::string::npos) << toc.output;
    EXPECT_NE(toc.output.find("Audio"), std::string::npos) << toc.output;
    // The drive finds both in the Q subchannel of what was written.
    EXPECT_NE(toc.output.find("0012345678905"), std::string::npos) << toc.output;
    EXPECT_NE(toc.output.find("USVAN2600042"), std::string::npos) << toc.output;

    // An outside reader sees the same two tracks in the exported cue sheet.
    if (test_process::RequireTool("cd-info")) {
        const auto cue = dir_ / "out.cue";
        ASSERT_EQ(Cli("vdisc export " + ShellQuote(disc_) + " --cue " + ShellQuote(cue)).exit_code, 0);
        const ShellRun cd = RunCommand("cd-info --no-header --no-device-info --cue-file " + ShellQuote(cue));
        EXPECT_NE(cd.output.find("  1: 00:02:00"), std::string::npos) << cd.output;
        EXPECT_NE(cd.output.find("audio"), std::string::npos) << cd.output;
        EXPECT_NE(cd.output.find("data"), std::string::npos) << cd.output;
    }
}

TEST_F(CliWriteTest, FailuresEndWithTheirExitCodesAndNeverHang) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    const std::string wav = ShellQuote(dir_ / "a.wav");
    struct Case {
        std::string args;
        int exit_code;
        std::string text;
    };
    const Case cases[] = {
        {"write", 2, "--recorder DRIVE is required"},
        {"write --recorder vcd0 --speed 3 " + wav, 2, "--speed takes"},
        {"write --recorder vcd0 --copies 0 " + wav, 2, "--copies takes"},
        {"write --recorder vcd0 --tao " + wav + "@isrc=USVAN2600001", 2, "need a Disc-At-Once layout"},
        {"write --recorder vcd0 --dao --yes " + wav + "@isrc=US-BAD", 1, "You have supplied an invalid ISRC number."},
        {"write --recorder vcd0 --yes " + ShellQuote(dir_ / "missing.wav"), 1, "unrecognized audio file"},
        {"write --recorder vcd0 " + wav, 1, "confirm with --yes"},
        {"write --recorder vcd1 --yes " + wav, 1, "Unit is not a CD-R or CD-RW drive"},
        {"write --recorder vcd7 --yes " + wav, 1, "no drive 'vcd7'"},
    };
    for (const auto& c : cases) {
        const ShellRun run = Cli(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.args << "\n" << run.output;
    }
    EXPECT_TRUE(DiscTracks().empty());

    // A disc already closed is no blank disc: without a terminal the prompt ends the write,
    // saying why rather than blaming a user who was never asked.
    ASSERT_EQ(Cli("write --recorder vcd0 --finalize close-disc --yes " + wav).exit_code, 0);
    const ShellRun again = Cli("write --recorder vcd0 --yes " + wav);
    EXPECT_EQ(again.exit_code, 1) << again.output;
    EXPECT_NE(again.output.find("The disc in the recorder is closed: nothing more can be written to it."),
              std::string::npos)
        << again.output;
    EXPECT_EQ(again.output.find("Operation aborted by user"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("Operation was successful."), std::string::npos);
    EXPECT_EQ(DiscTracks().size(), 1u);
}

// 340,000 sectors (75:33) do not fit on the 74-minute disc of the fixture but do on an
// 80-minute one: the layout is measured against the blank disc in the recorder.
TEST_F(CliWriteTest, LayoutIsMeasuredAgainstTheBlankDiscInTheRecorder) {
    const ShellRun on74 = Cli("write --recorder vcd0 --tao blank:340000");
    EXPECT_NE(on74.exit_code, 0);
    EXPECT_NE(on74.output.find("Not enough space on the disc for the new source!"), std::string::npos) << on74.output;

    fs::remove(disc_);
    ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
    const ShellRun on80 = Cli("write --recorder vcd0 --tao blank:340000");
    EXPECT_EQ(on80.output.find("Not enough space"), std::string::npos) << on80.output;
    EXPECT_NE(on80.output.find("75:33:25"), std::string::npos) << on80.output;  // the review's total size
    EXPECT_NE(on80.output.find("not started: confirm with --yes"), std::string::npos) << on80.output;
}

// Two copies from a jukebox of three blank discs: no prompt, the first two discs written.
TEST_F(CliWriteTest, CopiesFromAJukeboxFolder) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    fs::create_directories(dir_ / "jukebox");
    for (const char* name : {"1.vdisc", "2.vdisc", "3.vdisc"})
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(dir_ / "jukebox" / name)).exit_code, 0);
    const ShellRun run = Cli("write --recorder vcd0 --copies 2 --finalize close-disc --yes --jukebox " +
                               ShellQuote(dir_ / "jukebox") + " " + ShellQuote(dir_ / "a.wav"));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    for (const char* name : {"1.vdisc", "2.vdisc", "3.vdisc"}) {
        const ShellRun info = Cli("vdisc info " + ShellQuote(dir_ / "jukebox" / name));
        const bool written = std::string(name) != "3.vdisc";
        EXPECT_EQ(info.output.find("blank") == std::string::npos, written) << name << "\n" << info.output;
    }
    const ShellRun none = Cli("write --recorder vcd0 --yes --jukebox " + ShellQuote(dir_ / "missing") + " " +
                                ShellQuote(dir_ / "a.wav"));
    EXPECT_NE(none.exit_code, 0);
    EXPECT_NE(none.output.find("Error connecting to JukeBox server"), std::string::npos) << none.output;
}

}  // namespace
}  // namespace vantrel::testing
