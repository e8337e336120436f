// wodim and cdrdao through the device shim on the recorder of today of examples/virtual-bus.ini:
// both see a CD/DVD recorder (its DVD capabilities, 48x and the other write speeds, buffer
// under-run protection) and write to it, wodim an audio and a data track session at once,
// cdrdao an audio track; the disc holds what they sent, and no command was unknown.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/shim/shim_fixture.h"
#include "tests/support/example_bus.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"

namespace {

namespace test_files = vantrel::test_files;
namespace test_process = vantrel::test_process;

class ShimModernRecorder : public vantrel::test_shim::ShimFixture {
protected:
    void SetUp() override {
        const std::string section = test_files::ExampleModernRecorderSection();
        ASSERT_FALSE(section.empty()) << "examples/virtual-bus.ini has no mmc-dvdrw recorder";
        ASSERT_EQ(Cli("vdisc create --type cdr80 blank.vdisc").exit_code, 0);
        test_files::WriteText(dir_ / "bus.ini", section + "flush = 0\ndisc = \"" + (dir_ / "blank.vdisc").string() + "\"\n");
        test_files::WriteBytes(dir_ / "one.cdda", test_files::Noise(320 * 2352, 1));
        test_files::WriteBytes(dir_ / "data.iso", test_files::Noise(400 * 2048, 2));
    }
};

TEST_F(ShimModernRecorder, WodimSeesACdDvdRecorderAndWritesSessionAtOnce) {
    if (!test_process::RequireTool("wodim")) return;
    const auto caps = WithDrives("wodim dev=/dev/sg0 -prcap");
    ASSERT_EQ(caps.exit_code, 0) << caps.output;
    for (const char* line : {"Identification : 'VIRTUAL DVD-RW  '", "Does write CD-RW media", "Does read DVD-ROM media",
                             "Does write DVD-R media", "Does support Buffer-Underrun-Free recording",
                             "Number of supported write speeds: 7", "Write speed # 0:  8467 kB/s"})
        EXPECT_NE(caps.output.find(line), std::string::npos) << line << "\n" << caps.output;

    const auto write = WithDrives("wodim dev=/dev/sg0 -dao -gracetime=0 -audio -swab one.cdda -data data.iso");
    ASSERT_EQ(write.exit_code, 0) << write.output;
    EXPECT_NE(write.output.find("at speed  48.0 in real SAO mode"), std::string::npos) << write.output;
    const auto info = Cli("vdisc info blank.vdisc");
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(\n\s+1\s+1 AUDIO\s+0 \d\d:\d\d:\d\d\s+320 )"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(\n\s+2\s+1 MODE1\s+575 \d\d:\d\d:\d\d\s+400 )"))) << info.output;
    ExpectNothingUnknown();
}

TEST_F(ShimModernRecorder, CdrdaoWritesAnAudioTrack) {
    if (!test_process::RequireTool("cdrdao")) return;
    test_files::WriteText(dir_ / "audio.toc", "CD_DA\nTRACK AUDIO\nFILE \"one.cdda\" 0\n");
    const auto write = WithDrives("cdrdao write --device /dev/sg0 -n audio.toc");
    ASSERT_EQ(write.exit_code, 0) << write.output;
    EXPECT_NE(write.output.find("Turning BURN-Proof on"), std::string::npos) << write.output;
    const auto info = Cli("vdisc info blank.vdisc");
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(\n\s+1\s+1 AUDIO\s+0 \d\d:\d\d:\d\d\s+320 )"))) << info.output;
    EXPECT_NE(info.output.find("Lead-out:  320 "), std::string::npos) << info.output;
    ExpectNothingUnknown();
}

}  // namespace
