// wodim and cdrdao write on the virtual recorder through the device shim: wodim reads the blank
// disc's ATIP, a Track-At-Once and a Disc-At-Once write of two audio tracks and a data track
// read back as three tracks with the lengths and bytes that were sent, and
// cdrdao writes a cue sheet with an ISRC and an index 0 session at once.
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

class ShimWrite : public vantrel::test_shim::ShimFixture {
protected:
    void SetUp() override {
        if (!test_process::RequireTool("wodim")) return;
        ASSERT_EQ(Cli("vdisc create --type cdr74 blank.vdisc").exit_code, 0);
        WriteBus("blank.vdisc", "");
    }
};

TEST_F(ShimWrite, WodimReadsTheAtipOfABlankDisc) {
    const auto atip = WithDrives("wodim dev=/dev/sg0 -atip");
    ASSERT_EQ(atip.exit_code, 0) << atip.output;
    EXPECT_NE(atip.output.find("ATIP start of lead in:"), std::string::npos) << atip.output;
    EXPECT_NE(atip.output.find("Identification : 'VIRTUAL CD-RW   '"), std::string::npos) << atip.output;
    ExpectNothingUnknown();
}

// Each track read back as written, Track-At-Once (each track closed by SYNCHRONIZE CACHE; the
// next one after its run-out and pregap) and Disc-At-Once (where wodim's cue sheet puts them).
TEST_F(ShimWrite, TwoAudioTracksAndADataTrackReadBackSeparately) {
    constexpr std::size_t kAudio = 2352, kData = 2048;
    // wodim's shortest audio track is 4 seconds (300 sectors).
    const auto one = test_files::Noise(320 * kAudio, 1), two = test_files::Noise(310 * kAudio, 2),
               data = test_files::Noise(400 * kData, 3);
    test_files::WriteBytes(dir_ / "one.cdda", one);
    test_files::WriteBytes(dir_ / "two.cdda", two);
    test_files::WriteBytes(dir_ / "data.iso", data);
    struct Case {
        const char* method;
        std::size_t two_start, lead_out;
        std::vector<const char*> lines;  // number, mode, start and length of each track
    };
    const Case cases[] = {
        // Audio pregaps of 2 seconds, 3 before data.
        {"-tao", 470, 1405,
         {R"(\n\s+1\s+1 AUDIO\s+0 \d\d:\d\d:\d\d\s+320 )", R"(\n\s+2\s+1 AUDIO\s+470 \d\d:\d\d:\d\d\s+310 )",
          R"(\n\s+3\s+1 MODE1\s+1005 \d\d:\d\d:\d\d\s+400 )", R"(Lead-out:\s+1405 )"}},
        // wodim takes track 2's pregap from the end of track 1 and writes 255 sectors before the data.
        {"-dao", 320, 1285,
         {R"(\n\s+1\s+1 AUDIO\s+0 \d\d:\d\d:\d\d\s+170 )", R"(\n\s+2\s+1 AUDIO\s+320 \d\d:\d\d:\d\d\s+310 \d\d:\d\d:\d\d\s+150 )",
          R"(\n\s+3\s+1 MODE1\s+885 \d\d:\d\d:\d\d\s+400 \d\d:\d\d:\d\d\s+255 )", R"(Lead-out:\s+1285 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        fs::remove(dir_ / "blank.vdisc");
        ASSERT_EQ(Cli("vdisc create --type cdr74 blank.vdisc").exit_code, 0);
        const auto write = WithDrives(std::string("wodim dev=/dev/sg0 ") + c.method +
                                      " -gracetime=0 -audio -swab one.cdda two.cdda -data data.iso");
        ASSERT_EQ(write.exit_code, 0) << write.output;
        ExpectNothingUnknown();

        const auto info = Cli("vdisc info blank.vdisc");
        ASSERT_EQ(info.exit_code, 0) << info.output;
        for (const char* line : c.lines)
            EXPECT_TRUE(std::regex_search(info.output, std::regex(line))) << line << "\n" << info.output;

        ASSERT_EQ(Cli("vdisc export blank.vdisc --cue back.cue").exit_code, 0);
        ASSERT_EQ(Cli("vdisc export blank.vdisc --iso back.iso --track 3").exit_code, 0);
        const auto bin = test_files::ReadBytes(dir_ / "back.bin");
        ASSERT_EQ(bin.size(), c.lead_out * kAudio);
        auto sectors = [&](std::size_t first, std::size_t count) {
            return std::vector<std::uint8_t>(bin.begin() + static_cast<std::ptrdiff_t>(first * kAudio),
                                             bin.begin() + static_cast<std::ptrdiff_t>((first + count) * kAudio));
        };
        EXPECT_TRUE(sectors(0, 320) == one);
        EXPECT_TRUE(sectors(c.two_start, 310) == two);
        EXPECT_TRUE(test_files::ReadBytes(dir_ / "back.iso") == data);
    }
}

TEST_F(ShimWrite, CdrdaoWritesACueSheet) {
    if (!test_process::RequireTool("cdrdao")) return;
    constexpr std::size_t kAudio = 2352;
    const auto samples = test_files::Noise(630 * kAudio, 4);
    test_files::WriteBytes(dir_ / "in.bin", samples);
    std::ofstream(dir_ / "in.cue") << "FILE \"in.bin\" BINARY\n"
                                      "  TRACK 01 AUDIO\n"
                                      "    ISRC DEVAN2600011\n"
                                      "    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n"
                                      "    INDEX 00 00:04:00\n"
                                      "    INDEX 01 00:04:20\n";
    // cdrdao reads the samples of a cue's BINARY file big-endian unless told to swap them; the
    // recorder takes them little-endian, as the file holds them.
    const auto write = WithDrives("cdrdao write --device /dev/sg0 -n --swap in.cue");
    ASSERT_EQ(write.exit_code, 0) << write.output;
    ExpectNothingUnknown();

    const auto info = Cli("vdisc info blank.vdisc");
    ASSERT_EQ(info.exit_code, 0) << info.output;
    for (const char* line : {R"(\n\s+1\s+1 AUDIO\s+0 \d\d:\d\d:\d\d\s+300 \d\d:\d\d:\d\d\s+150 DEVAN2600011)",
                             R"(\n\s+2\s+1 AUDIO\s+320 \d\d:\d\d:\d\d\s+310 \d\d:\d\d:\d\d\s+20 )", R"(Lead-out:\s+630 )"})
        EXPECT_TRUE(std::regex_search(info.output, std::regex(line))) << line << "\n" << info.output;
    ASSERT_EQ(Cli("vdisc export blank.vdisc --cue back.cue").exit_code, 0);
    EXPECT_TRUE(test_files::ReadBytes(dir_ / "back.bin") == samples);
}

}  // namespace
