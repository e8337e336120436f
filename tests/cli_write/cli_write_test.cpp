// vantrel-cli write as a real process on the virtual recorder: audio CDs from WAVE, AIFF and
// resampled files written Track-At-Once and Disc-At-Once and read back against
// `vantrel-cli audio convert`, a mixed-mode disc whose data track reads back identical to its
// file with the catalogue number and ISRC on the disc, the TOC read back by `vantrel-cli toc`
// (and by cd-info from the exported cue sheet), and the failures with their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "emu/disc/virtual_disc.h"
#include "tests/support/cd_info.h"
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

// The MMC recorder takes a cue sheet and makes the lead-in itself; the class 2003 recorder
// (mmc-raw-pq) takes every block from the first lead-in block on as 2352 bytes and 16 bytes of
// host-made P-Q subcode, and reads the TOC, ISRC and catalogue number from that Q.
TEST_F(CliWriteTest, MixedModeDiscAtOnceWithCatalogueNumberAndIsrc) {
    std::vector<uint8_t> data(2048 * 400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 31 + i / 2048) & 0xFF);
    WriteBytes(dir_ / "data.bin", data);
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    for (const char* profile : {"", "profile = mmc-raw-pq\n"}) {
        SCOPED_TRACE(profile);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\n" << profile << "disc = \"" << disc_.string() << "\"\n";
        const ShellRun run = Cli("write --recorder vcd0 --dao --finalize close-disc --mcn 0012345678905 --yes data:" +
                                 ShellQuote(dir_ / "data.bin") + " " + ShellQuote(dir_ / "a.wav") + "@isrc=USVAN2600042");
        ASSERT_EQ(run.exit_code, 0) << run.output;
        const auto tracks = DiscTracks();
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_TRUE(tracks[0].IsData());
        EXPECT_FALSE(tracks[1].IsData());
        EXPECT_EQ(tracks[0].start, 0);
        EXPECT_EQ(tracks[0].length, 400);
        EXPECT_TRUE(DiscBytes(tracks[0].start, 400, 16, 2048) == data);
        EXPECT_EQ(tracks[1].isrc, "USVAN2600042");
        EXPECT_TRUE(DiscBytes(tracks[1].start, tracks[1].length) == Converted(dir_ / "a.wav"));

        const ShellRun info = Cli("vdisc info " + ShellQuote(disc_));
        EXPECT_NE(info.output.find("0012345678905"), std::string::npos) << info.output;
        // The table of contents as the SCSI recorder reads it back (the disc is the same
        // for both: the raw recorder's disc is read here through the SCSI one).
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string() << "\"\n";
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
}

// Recorders of the Track-At-Once classes (caps without Disc-At-Once) refuse --dao with the
// drive's reason before anything is written, and still write the layout Track-At-Once.
TEST_F(CliWriteTest, TrackAtOnceClassesRefuseDiscAtOnceBeforeWriting) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    const struct {
        int drive_class;
        const char* vendor;
        const char* product;
    } recorders[] = {
        {1013, "MITSUMI", "CR-2600TE"},
        {1014, "SONY", "CD-R   CDU928E"},
        {1016, "MITSUMI", "CR-4801TE"},
        {1019, "MATSHITA", "CD-R   CW-7582"},
    };
    for (const auto& r : recorders) {
        SCOPED_TRACE(r.drive_class);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\nprofile = mmc-cdr\nvendor = \"" << r.vendor << "\"\nproduct = \""
                                        << r.product << "\"\nansi = 0\ndisc = \"" << disc_.string() << "\"\n";
        const ShellRun dao = Cli("write --recorder vcd0 --dao --finalize close-disc --yes " + ShellQuote(dir_ / "a.wav"));
        EXPECT_EQ(dao.exit_code, 1) << dao.output;
        EXPECT_NE(dao.output.find("Drive does not support Disc-At-Once mode"), std::string::npos) << dao.output;
        EXPECT_TRUE(DiscTracks().empty());
        const ShellRun tao = Cli("write --recorder vcd0 --tao --finalize close-disc --yes " + ShellQuote(dir_ / "a.wav"));
        EXPECT_EQ(tao.exit_code, 0) << tao.output;
        EXPECT_EQ(DiscTracks().size(), 1u);
    }
}

TEST_F(CliWriteTest, ASavedProjectWritesTheSameDiscAsItsCommandLine) {
    std::vector<uint8_t> data(2048 * 400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 2048) & 0xFF);
    WriteBytes(dir_ / "data.bin", data);
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 9, 2, 44100, 440, false));
    const auto project = dir_ / "mixed.VTP";
    // Without a recorder the layout is only saved.
    const ShellRun save = Cli("write --dao --finalize close-disc --save-project " + ShellQuote(project) + " data:" +
                              ShellQuote(dir_ / "data.bin") + " " + ShellQuote(dir_ / "a.wav") +
                              "@isrc=USVAN2600042@pregap=200");
    ASSERT_EQ(save.exit_code, 0) << save.output;
    EXPECT_TRUE(DiscTracks().empty());

    const ShellRun info = Cli("project info " + ShellQuote(project));
    ASSERT_EQ(info.exit_code, 0) << info.output;
    for (const char* shown : {"Layout kind:         advanced CD", "Disc-At-Once", "ISRC USVAN2600042", "CD-ROM Mode 1",
                              "data.bin", "a.wav", "close-disc"})
        EXPECT_NE(info.output.find(shown), std::string::npos) << shown << "\n" << info.output;

    const ShellRun run = Cli("write --recorder vcd0 --yes --project " + ShellQuote(project));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto tracks = DiscTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_TRUE(tracks[0].IsData());
    EXPECT_TRUE(DiscBytes(tracks[0].start, 400, 16, 2048) == data);
    EXPECT_EQ(tracks[1].isrc, "USVAN2600042");
    EXPECT_EQ(tracks[1].start - tracks[1].pregapStart, 200);
    const auto pcm = Converted(dir_ / "a.wav");
    // The 2 seconds of silence the layout puts after a data track are the first 150 sectors of
    // the 200-sector pregap; the file's first 50 sectors make the rest of it.
    EXPECT_TRUE(DiscBytes(tracks[1].start, tracks[1].length) ==
                std::vector<uint8_t>(pcm.begin() + (200 - 150) * 2352, pcm.end()));

    // A project saved again from the loaded one is the same file.
    const auto again = dir_ / "again.VTP";
    ASSERT_EQ(Cli("write --project " + ShellQuote(project) + " --save-project " + ShellQuote(again)).exit_code, 0);
    EXPECT_EQ(ReadBytes(again), ReadBytes(project));

    // What is not a track layout project is refused with the project message.
    std::vector<uint8_t> cut = ReadBytes(project);
    cut.resize(200);
    WriteBytes(dir_ / "bad.VTP", cut);
    const ShellRun bad = Cli("write --recorder vcd0 --yes --project " + ShellQuote(dir_ / "bad.VTP"));
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("This file is not a valid Vantrel project file."), std::string::npos) << bad.output;
    const ShellRun both = Cli("write --recorder vcd0 --yes --project " + ShellQuote(project) + " " + ShellQuote(dir_ / "a.wav"));
    EXPECT_EQ(both.exit_code, 2) << both.output;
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
        {"write --recorder vcd0 --speed 56 " + wav, 2, "--speed takes 0, 1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48 or 52"},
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


// A recorder whose disc file does not load has no disc: the write says so with the reason the
// file did not load, in the words toc and read use.
TEST_F(CliWriteTest, WriteSaysWhyTheRecorderHasNoDisc) {
    // (One case: the write looks for a disc for 20 seconds before it gives up.)
    const fs::path missing = dir_ / "missing.vdisc";
    std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << missing.string() << "\"\n";
    const ShellRun run = Cli("write --recorder vcd0 --yes blank:300");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("no disc in vcd0: its disc file did not load: cannot open " + missing.string() +
                              ": No such file or directory"),
              std::string::npos)
        << run.output;
}

// Layouts no recorder can write as asked are refused before anything is written, each with a
// message that names what is wrong: subcode track types, files no reader decodes taken as
// audio, and the raw parameters of FILE@raw.
TEST_F(CliWriteTest, LayoutsRefusedBeforeAnythingIsWritten) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    WriteBytes(dir_ / "data.bin", std::vector<uint8_t>(2048 * 400, 0x33));
    // A WAVE file of AC-3 frames (format tag 0x2000: no reader decodes it) and text given as audio.
    std::vector<uint8_t> deep;
    PutTag(deep, "RIFF");
    PutLe(deep, 36 + 6 * 44100, 4);
    PutTag(deep, "WAVE");
    PutTag(deep, "fmt ");
    PutLe(deep, 16, 4);
    PutLe(deep, 0x2000, 2);
    PutLe(deep, 2, 2);
    PutLe(deep, 44100, 4);
    PutLe(deep, 44100 * 6, 4);
    PutLe(deep, 6, 2);
    PutLe(deep, 24, 2);
    PutTag(deep, "data");
    PutLe(deep, 6 * 44100, 4);
    deep.resize(deep.size() + 6 * 44100, 0x40);
    WriteBytes(dir_ / "deep.wav", deep);
    WriteBytes(dir_ / "notes.iso", std::vector<uint8_t>(2048 * 400, 0x20));
    const std::string data = ShellQuote(dir_ / "data.bin");
    struct Case {
        std::string tracks;
        int exit_code;
        std::string text;
    };
    const Case cases[] = {
        {"data:" + data + "@mode=9", 2, "@mode= takes a track type 0-8"},
        {"data:" + data + "@mode=16", 2, "@mode= takes a track type 0-8"},
        {"blank:400@mode=12", 2, "@mode= takes a track type 0-8"},
        {ShellQuote(dir_ / "deep.wav"), 1, "is in no audio format the readers decode"},
        {ShellQuote(dir_ / "notes.iso"), 1, "notes.iso@raw"},
        {ShellQuote(dir_ / "a.wav") + "@raw=44100,6,16", 2, "@raw takes RATE,CHANNELS,BITS"},
        {ShellQuote(dir_ / "a.wav") + "@raw=44100,2,24", 2, "@raw takes RATE,CHANNELS,BITS"},
    };
    for (const char* mode : {"--tao", "--dao"}) {
        for (const auto& c : cases) {
            const ShellRun run = Cli(std::string("write --recorder vcd0 --yes ") + mode + " " + c.tracks);
            EXPECT_EQ(run.exit_code, c.exit_code) << mode << " " << c.tracks << "\n" << run.output;
            EXPECT_NE(run.output.find(c.text), std::string::npos) << mode << " " << c.tracks << "\n" << run.output;
            EXPECT_TRUE(DiscTracks().empty()) << mode << " " << c.tracks;
        }
    }
    // Disc-At-Once marks: an index 0 of 2 seconds at least, 4 seconds of track after it, ISRCs
    // whose country is two letters; and 99 tracks at most.
    const std::string wav = ShellQuote(dir_ / "a.wav");  // 375 sectors
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += " blank:300";
    const Case marks[] = {
        {wav + "@pregap=1", 2, "An index must have a minimum size of 150 sectors"},
        {wav + "@pregap=149", 2, "An index must have a minimum size of 150 sectors"},
        {wav + "@pregap=76", 2, "An index must have a minimum size of 150 sectors"},
        {wav + " " + wav + "@pregap=150", 2, "A track must have a minimum size of 300 sectors"},
        // The range is told in sectors, as the pregap is given: the first track holds 525.
        {wav + "@pregap=300", 2, "(@pregap= takes 0 or 150 to 225 sectors for this track)"},
        {wav + " " + wav + "@pregap=150", 2, "this track is too short for a pregap: @pregap= takes only 0"},
        {wav + "@isrc=12VAN2600001", 2, "first two characters (the country) are letters"},
        {wav + "@isrc=", 2, "@isrc= takes a 12-character ISRC"},
        {hundred, 1, "A maximum of 99 tracks are allowed on a CD."},
    };
    for (const auto& c : marks) {
        const ShellRun run = Cli("write --recorder vcd0 --yes --dao " + c.tracks);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.tracks << "\n" << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.tracks << "\n" << run.output;
        EXPECT_TRUE(DiscTracks().empty()) << c.tracks;
    }
    // Ten tracks of 33,200 sectors fit the layout's 333,000 but not with the nine 2-second
    // gaps Track-At-Once puts between them (the lead-out would start at 333,350).
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += " blank:33200";
    const ShellRun too_long = Cli("write --recorder vcd0 --yes --tao" + ten);
    EXPECT_EQ(too_long.exit_code, 1) << too_long.output;
    EXPECT_NE(too_long.output.find("The layout needs 74:04:50 up to the lead-out"), std::string::npos) << too_long.output;
    EXPECT_TRUE(DiscTracks().empty());
    const ShellRun tao_hundred = Cli("write --recorder vcd0 --yes --tao" + hundred);
    EXPECT_NE(tao_hundred.output.find("A maximum of 99 tracks are allowed on a CD."), std::string::npos);
    EXPECT_TRUE(DiscTracks().empty());

    // Said to be raw, the same text is written as CD audio, byte for byte.
    const ShellRun raw = Cli("write --recorder vcd0 --tao --finalize close-disc --yes " + ShellQuote(dir_ / "notes.iso") + "@raw");
    ASSERT_EQ(raw.exit_code, 0) << raw.output;
    const auto tracks = DiscTracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_FALSE(tracks[0].IsData());
    auto expected = ReadBytes(dir_ / "notes.iso");
    expected.resize((expected.size() + 2351) / 2352 * 2352, 0);
    EXPECT_TRUE(DiscBytes(tracks[0].start, tracks[0].length) == expected);
}


// A CD-Extra: the audio session written Disc-At-Once and left open (the review says the
// session is closed with the disc open), then a data session added Track-At-Once. A second
// Disc-At-Once write on the open disc is refused before anything is written.
TEST_F(CliWriteTest, CdExtraAudioSessionAtOnceThenADataSession) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    fs::create_directories(dir_ / "files");
    std::ofstream(dir_ / "files" / "readme.txt") << "the data session\n";
    ASSERT_EQ(Cli("iso -o " + ShellQuote(dir_ / "extra.iso") + " -V EXTRA " + ShellQuote(dir_ / "files")).exit_code, 0);

    const ShellRun audio = Cli("write --recorder vcd0 --dao --finalize leave-open --yes " + ShellQuote(dir_ / "a.wav"));
    ASSERT_EQ(audio.exit_code, 0) << audio.output;
    EXPECT_NE(audio.output.find("Close this session"), std::string::npos) << audio.output;
    const ShellRun open = Cli("vdisc info " + ShellQuote(disc_));
    EXPECT_NE(open.output.find("appendable"), std::string::npos) << open.output;

    const ShellRun again = Cli("write --recorder vcd0 --dao --yes " + ShellQuote(dir_ / "a.wav"));
    EXPECT_EQ(again.exit_code, 1) << again.output;
    EXPECT_NE(again.output.find("Disc-At-Once writes on a blank disc only"), std::string::npos) << again.output;
    EXPECT_EQ(DiscTracks().size(), 1u);

    const ShellRun data = Cli("write --recorder vcd0 --tao --finalize close-disc --yes data:" + ShellQuote(dir_ / "extra.iso"));
    ASSERT_EQ(data.exit_code, 0) << data.output;
    const auto tracks = DiscTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(tracks[0].IsData());
    EXPECT_TRUE(tracks[1].IsData());
    EXPECT_EQ(tracks[0].session, 1);
    EXPECT_EQ(tracks[1].session, 2);
    const auto iso = ReadBytes(dir_ / "extra.iso");
    EXPECT_TRUE(DiscBytes(tracks[1].start, static_cast<int32_t>(iso.size() / 2048), 16, 2048) == iso);
    if (test_process::RequireTool("isoinfo")) {
        const auto out = dir_ / "session2.iso";
        ASSERT_EQ(Cli("vdisc export " + ShellQuote(disc_) + " --iso " + ShellQuote(out) + " --track 2").exit_code, 0);
        const ShellRun list = RunCommand("isoinfo -f -i " + ShellQuote(out));
        EXPECT_NE(list.output.find("README.TXT"), std::string::npos) << list.output;
    }
}


// Raw data tracks after audio, Track-At-Once and Disc-At-Once: the whole sectors go on the
// disc as given, the track takes the mode its sectors' headers say (XA on an XA disc), and a
// disc with an XA track is an XA disc in its lead-in whatever track comes first.
TEST_F(CliWriteTest, RawAndXaDataTracksAfterAudio) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    // 400 whole sectors of a raw image made for LBA 0 on: sync, header, mode `mode`, a pattern.
    auto raw_sectors = [&](const fs::path& p, uint8_t mode) {
        std::vector<uint8_t> f(2352 * 400);
        for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7 + i / 2352);
        const auto bcd = [](size_t v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); };
        for (size_t s = 0; s < 400; ++s) {
            uint8_t* sector = &f[s * 2352];
            sector[0] = sector[11] = 0;
            std::fill(sector + 1, sector + 11, 0xFF);
            const size_t frames = s + 150;
            sector[12] = bcd(frames / 4500), sector[13] = bcd(frames / 75 % 60), sector[14] = bcd(frames % 75);
            sector[15] = mode;
        }
        WriteBytes(p, f);
        return f;
    };
    WriteBytes(dir_ / "form1.bin", std::vector<uint8_t>(2048 * 400, 0x5C));
    struct Case {
        const char* mode;
        std::string track;
        int expected_mode;  // 1 or 2
        bool xa;
        uint8_t session_format;
    };
    const Case cases[] = {
        {"--tao", "@mode=2", 1, false, 0x00}, {"--dao", "@mode=2", 1, false, 0x00},
        {"--tao", "@mode=4", 2, false, 0x00}, {"--dao", "@mode=4", 2, false, 0x00},
        {"--tao", "@mode=8", 2, true, 0x20},  {"--dao", "@mode=8", 2, true, 0x20},
        {"--dao", "@mode=5", 2, true, 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.track);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        const bool raw = c.track != "@mode=5";
        const auto file = dir_ / (raw ? "raw.bin" : "form1.bin");
        std::vector<uint8_t> bytes = raw ? raw_sectors(file, static_cast<uint8_t>(c.expected_mode)) : ReadBytes(file);
        const ShellRun run = Cli(std::string("write --recorder vcd0 --finalize close-disc --yes ") + c.mode + " " +
                                 ShellQuote(dir_ / "a.wav") + " data:" + ShellQuote(file) + c.track);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        const auto tracks = DiscTracks();
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[1].mode == emu::TrackMode::kMode2 ? 2 : 1, c.expected_mode);
        EXPECT_EQ(tracks[1].xa, c.xa);
        if (raw) EXPECT_TRUE(DiscBytes(tracks[1].start, 400) == bytes);
        else EXPECT_TRUE(DiscBytes(tracks[1].start, 400, 24, 2048) == bytes);
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
        ASSERT_TRUE(disc);
        ASSERT_EQ(disc->Sessions().size(), 1u);
        EXPECT_EQ(disc->Sessions()[0].format, c.session_format);
    }
}

// The gaps where a disc changes between audio and data, written both ways and in both modes:
// 2 seconds before the audio that follows a data track, and 3 seconds before a data track
// that follows audio, whose first second is audio (silence, and Q says audio) and the rest
// the data track's own empty sectors. The subchannel is decoded here from its bits.
TEST_F(CliWriteTest, GapsWhereAudioAndDataMeet) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    WriteBytes(dir_ / "data.bin", std::vector<uint8_t>(2048 * 400, 0x3C));
    const std::string audio = ShellQuote(dir_ / "a.wav");
    const std::string data = "data:" + ShellQuote(dir_ / "data.bin");
    // Q control nibble of a sector's subchannel: bit 6 of bytes 0-7.
    const auto q_control = [](const std::vector<uint8_t>& sub) {
        int control = 0;
        for (int i = 0; i < 4; ++i) control = control << 1 | ((sub[static_cast<size_t>(i)] >> 6) & 1);
        return control;
    };
    struct Case {
        const char* mode;
        bool data_first;
        int32_t gap;
        int32_t audio_head;  // sectors of the gap coded as audio
    };
    const Case cases[] = {
        {"--tao", true, 150, 150}, {"--dao", true, 150, 150},
        {"--tao", false, 225, 75}, {"--dao", false, 225, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.data_first ? " data, audio" : " audio, data"));
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        const ShellRun run = Cli(std::string("write --recorder vcd0 --finalize close-disc --yes ") + c.mode + " " +
                                 (c.data_first ? data + " " + audio : audio + " " + data));
        ASSERT_EQ(run.exit_code, 0) << run.output;
        const auto tracks = DiscTracks();
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[1].pregapStart, tracks[0].End());
        EXPECT_EQ(tracks[1].start - tracks[0].End(), c.gap);

        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
        ASSERT_TRUE(disc);
        std::vector<uint8_t> main(2352), sub(96);
        for (int32_t lba = tracks[0].End(); lba < tracks[1].start; ++lba) {
            ASSERT_TRUE(disc->ReadSector(lba, main.data(), sub.data()).ok()) << lba;
            const bool audio_coded = lba - tracks[0].End() < c.audio_head;
            EXPECT_EQ((q_control(sub) & 0x4) != 0, !audio_coded) << "Q control at LBA " << lba;
            if (audio_coded) {
                EXPECT_TRUE(std::all_of(main.begin(), main.end(), [](uint8_t b) { return b == 0; })) << lba;
            } else {
                // A Mode 1 sector of its own address: sync, BCD header, mode byte.
                const int32_t f = lba + 150;
                const auto bcd = [](int v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); };
                EXPECT_EQ(main[1], 0xFF) << lba;
                EXPECT_EQ(main[12], bcd(f / 4500)) << lba;
                EXPECT_EQ(main[13], bcd(f / 75 % 60)) << lba;
                EXPECT_EQ(main[14], bcd(f % 75)) << lba;
                EXPECT_EQ(main[15], 1) << lba;
            }
        }
        // cd-info finds the second track where the gap ends.
        if (test_process::RequireTool("cd-info")) {
            const auto cue = dir_ / "out.cue";
            ASSERT_EQ(Cli("vdisc export " + ShellQuote(disc_) + " --cue " + ShellQuote(cue)).exit_code, 0);
            const auto listing = test_process::ListWithCdInfo(cue);
            ASSERT_GE(listing.tracks.size(), 3u) << listing.output;
            EXPECT_EQ(listing.tracks[1].lsn, tracks[1].start) << listing.output;
            EXPECT_EQ(listing.tracks[0].type, c.data_first ? "data" : "audio") << listing.output;
            EXPECT_EQ(listing.tracks[1].type, c.data_first ? "audio" : "data") << listing.output;
        }
    }
}

// The catalogue number in at least one Q frame of every 100 over the whole program area, and
// each ISRC in one of every 100 of its track, track and index starts included: the first
// track ends 5 seconds in, so the second starts on a frame a once-per-100 schedule gave to
// the catalogue number. The Q frames are decoded here from the subchannel's bits.
TEST_F(CliWriteTest, CatalogueNumberAndIsrcFramesAtLeastOnceInEvery100) {
    WriteWave(dir_ / "a.wav", 2, 44100, Tone(44100 * 5, 2, 44100, 440, false));
    WriteWave(dir_ / "b.wav", 2, 44100, Tone(44100 * 6, 2, 44100, 550, false));
    const ShellRun run = Cli("write --recorder vcd0 --dao --finalize close-disc --mcn 0012345678905 --yes " +
                             ShellQuote(dir_ / "a.wav") + "@isrc=USVAN2600001 " + ShellQuote(dir_ / "b.wav") +
                             "@isrc=USVAN2600002@pregap=150");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto tracks = DiscTracks();
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ((tracks[1].pregapStart + 150) % 100, 25);
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(disc);
    // ADR of the Q frame: bits 4-7 of Q, which is bit 6 of the subchannel bytes.
    const auto adr_of = [](const std::vector<uint8_t>& sub) {
        int adr = 0;
        for (size_t i = 4; i < 8; ++i) adr = adr << 1 | ((sub[i] >> 6) & 1);
        return adr;
    };
    std::vector<uint8_t> main(2352), sub(96);
    int32_t last_mcn = tracks[0].pregapStart - 1;
    for (const auto& t : tracks) {
        int32_t last_isrc = t.start - 1;
        for (int32_t lba = t.pregapStart; lba < t.End(); ++lba) {
            ASSERT_TRUE(disc->ReadSector(lba, main.data(), sub.data()).ok()) << lba;
            const int adr = adr_of(sub);
            if (adr == 2) last_mcn = lba;
            if (adr == 3 && lba >= t.start) last_isrc = lba;
            ASSERT_LT(lba - last_mcn, 100) << "no catalogue number frame in the 100 frames up to LBA " << lba;
            if (lba >= t.start) {
                ASSERT_LT(lba - last_isrc, 100) << "no ISRC frame in the 100 frames up to LBA " << lba;
            }
        }
    }
}

// A second session is measured against the space the disc has left after the first (its
// next writable address to the end of the disc), not against the whole disc: 330,000 sectors
// fit a blank 74-minute disc but not what is left of it, and are refused before anything is
// written, with the first session left as it was.
TEST_F(CliWriteTest, SecondSessionIsMeasuredAgainstTheSpaceLeft) {
    WriteBytes(dir_ / "data.bin", std::vector<uint8_t>(2048 * 400, 0x11));
    const ShellRun first = Cli("write --recorder vcd0 --tao --finalize close-session --yes data:" + ShellQuote(dir_ / "data.bin"));
    ASSERT_EQ(first.exit_code, 0) << first.output;
    const ShellRun second = Cli("write --recorder vcd0 --tao --finalize close-disc --yes blank:330000");
    EXPECT_NE(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("Not enough space on the disc for the new source!"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Error - operation was not successful."), std::string::npos) << second.output;
    EXPECT_EQ(DiscTracks().size(), 1u);
    const ShellRun info = Cli("vdisc info " + ShellQuote(disc_));
    EXPECT_NE(info.output.find("appendable"), std::string::npos) << info.output;
    // What is left still takes a session that fits it.
    const ShellRun fits = Cli("write --recorder vcd0 --tao --finalize close-disc --yes data:" + ShellQuote(dir_ / "data.bin"));
    EXPECT_EQ(fits.exit_code, 0) << fits.output;
    EXPECT_EQ(DiscTracks().size(), 2u);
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
