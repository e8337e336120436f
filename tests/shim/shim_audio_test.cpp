// Outside programs read an audio disc on the virtual drives through the device shim: cdrdao and
// wodim find the tracks, the pregap, the ISRCs and the catalogue number we wrote, and cdparanoia
// and icedax rip every track sample for sample as the disc holds it; cdrdao reads a mixed-mode
// disc (a data track, then audio after a pregap) as it was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/shim/shim_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace test_files = vantrel::test_files;
namespace test_process = vantrel::test_process;

// Two tracks of noise: track 1 holds sectors 0-94, track 2 has a 20-sector pregap (index 0 from
// sector 75) and starts at sector 95; the lead-out is at 225.
constexpr int kTrack2Start = 95;
constexpr int kLeadOut = 225;
constexpr std::size_t kSector = 2352;

class ShimAudio : public vantrel::test_shim::ShimFixture {
protected:
    void SetUp() override {
        samples_ = test_files::Noise(kLeadOut * kSector, 7);
        test_files::WriteBytes(dir_ / "audio.bin", samples_);
        std::ofstream(dir_ / "audio.cue") << "CATALOG 4006381333931\n"
                                             "FILE \"audio.bin\" BINARY\n"
                                             "  TRACK 01 AUDIO\n"
                                             "    ISRC DEVAN2600001\n"
                                             "    INDEX 01 00:00:00\n"
                                             "  TRACK 02 AUDIO\n"
                                             "    ISRC DEVAN2600002\n"
                                             "    INDEX 00 00:01:00\n"
                                             "    INDEX 01 00:01:20\n";
        const auto imported = Cli("vdisc import --cue audio.cue audio.vdisc");
        ASSERT_EQ(imported.exit_code, 0) << imported.output;
        WriteBus("audio.vdisc", "");
    }

    // The sample bytes of a WAVE file's data chunk.
    std::vector<std::uint8_t> WaveData(const fs::path& file) const {
        const auto bytes = test_files::ReadBytes(file);
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const std::uint32_t size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                                       (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
            if (std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4) == "data")
                return {bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), at + 8 + size))};
            at += 8 + size + (size & 1);
        }
        ADD_FAILURE() << file << " has no data chunk";
        return {};
    }
    std::vector<std::uint8_t> Sectors(int first, int end) const {
        return {samples_.begin() + static_cast<std::ptrdiff_t>(first * kSector),
                samples_.begin() + static_cast<std::ptrdiff_t>(end * kSector)};
    }

    std::vector<std::uint8_t> samples_;
};

// Each ripper writes one WAVE file per track; both must give the disc's samples exactly, each
// track from its start to the next one's (the pregap of track 2 belongs to track 1).
TEST_F(ShimAudio, RippersGiveEveryTrackSampleForSample) {
    struct Ripper {
        const char* tool;
        const char* command;
        const char* track1;
        const char* track2;
    };
    const Ripper rippers[] = {
        {"cdparanoia", "cdparanoia -q -d /dev/sr0 -B", "track01.cdda.wav", "track02.cdda.wav"},
        {"icedax", "icedax -q -D /dev/sg0 -B -O wav -t 1+2 rip", "rip_01.wav", "rip_02.wav"},
    };
    for (const Ripper& r : rippers) {
        SCOPED_TRACE(r.tool);
        if (!test_process::RequireTool(r.tool)) return;
        const auto rip = WithDrives(r.command);
        ASSERT_EQ(rip.exit_code, 0) << rip.output;
        EXPECT_TRUE(WaveData(dir_ / r.track1) == Sectors(0, kTrack2Start)) << rip.output;
        EXPECT_TRUE(WaveData(dir_ / r.track2) == Sectors(kTrack2Start, kLeadOut)) << rip.output;
    }
    ExpectNothingUnknown();
}

TEST_F(ShimAudio, CdrdaoReadsTracksPregapIsrcsAndCatalogue) {
    if (!test_process::RequireTool("cdrdao")) return;
    const auto read = WithDrives("cdrdao read-toc --device /dev/sg0 disc.toc");
    ASSERT_EQ(read.exit_code, 0) << read.output;
    std::ifstream in(dir_ / "disc.toc");
    const std::string toc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(toc.find("CATALOG \"4006381333931\""), std::string::npos) << toc;
    EXPECT_TRUE(std::regex_search(toc, std::regex(R"(ISRC "DEVAN2600001"[\s\S]*FILE "data.wav" 0 00:01:00)"))) << toc;
    // Track 2 from its index 0 at 1 second: 2 seconds, of which the first 20 frames are pregap.
    EXPECT_TRUE(std::regex_search(toc, std::regex(R"(ISRC "DEVAN2600002"[\s\S]*FILE "data.wav" 00:01:00 00:02:00\s*START 00:00:20)")))
        << toc;
    ExpectNothingUnknown();
}

TEST_F(ShimAudio, WodimReadsTheTableOfContents) {
    if (!test_process::RequireTool("wodim")) return;
    const auto toc = WithDrives("wodim dev=/dev/sg0 -toc");
    ASSERT_EQ(toc.exit_code, 0) << toc.output;
    EXPECT_TRUE(std::regex_search(toc.output, std::regex(R"(track:\s+1 lba:\s+0 )"))) << toc.output;
    EXPECT_TRUE(std::regex_search(toc.output, std::regex(R"(track:\s+2 lba:\s+95 )"))) << toc.output;
    EXPECT_TRUE(std::regex_search(toc.output, std::regex(R"(track:lout lba:\s+225 )"))) << toc.output;
    ExpectNothingUnknown();
}

class ShimMixedMode : public vantrel::test_shim::ShimFixture {};

TEST_F(ShimMixedMode, CdrdaoReadsTheDataTrackAndTheAudioTrackWithItsPregap) {
    if (!test_process::RequireTool("cdrdao")) return;
    test_files::WriteBytes(dir_ / "data.iso", test_files::Noise(400 * 2048, 8));
    test_files::WriteBytes(dir_ / "audio.bin", test_files::Noise(310 * kSector, 9));
    std::ofstream(dir_ / "mixed.cue") << "FILE \"data.iso\" BINARY\n"
                                         "  TRACK 01 MODE1/2048\n"
                                         "    INDEX 01 00:00:00\n"
                                         "FILE \"audio.bin\" BINARY\n"
                                         "  TRACK 02 AUDIO\n"
                                         "    PREGAP 00:02:00\n"
                                         "    INDEX 01 00:00:00\n";
    ASSERT_EQ(Cli("vdisc import --cue mixed.cue mixed.vdisc").exit_code, 0);
    WriteBus("mixed.vdisc", "");
    const auto read = WithDrives("cdrdao read-toc --device /dev/sg0 disc.toc");
    ASSERT_EQ(read.exit_code, 0) << read.output;
    std::ifstream in(dir_ / "disc.toc");
    const std::string toc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 400 data sectors (5 seconds 25 frames), then 2 seconds of pregap before 310 audio sectors.
    EXPECT_TRUE(std::regex_search(toc, std::regex(R"(TRACK MODE1[\s\S]*DATAFILE "data_1" 00:05:25 // length in bytes: 819200)"))) << toc;
    EXPECT_TRUE(std::regex_search(toc, std::regex(R"(TRACK AUDIO[\s\S]*SILENCE 00:02:00\s*FILE "data.wav" 0 00:04:10\s*START 00:02:00)")))
        << toc;
    ExpectNothingUnknown();
}

}  // namespace
