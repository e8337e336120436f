// Our own writer passes through the device shim too: `vantrel-cli write` to /dev/sr0 under
// `vantrel-cli with-drives` (the Linux SG backend) makes the same disc as the same write to the
// drive on the virtual bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/shim/shim_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace test_files = vantrel::test_files;

class ShimOwnWrite : public vantrel::test_shim::ShimFixture {};

TEST_F(ShimOwnWrite, DiscAtOnceThroughTheLinuxNodesMatchesTheVirtualBus) {
    constexpr std::size_t kAudio = 2352;
    test_files::WriteBytes(dir_ / "one.wav", test_files::CdWave(test_files::Noise(300 * kAudio, 11)));
    test_files::WriteBytes(dir_ / "two.wav", test_files::CdWave(test_files::Noise(310 * kAudio, 12)));
    // The same recorder twice, each with a blank disc of its own.
    for (const char* disc : {"direct.vdisc", "shim.vdisc"})
        ASSERT_EQ(Cli(std::string("vdisc create --type cdr74 ") + disc).exit_code, 0);
    WriteBus("direct.vdisc", "");
    fs::rename(dir_ / "bus.ini", dir_ / "direct.ini");
    WriteBus("shim.vdisc", "");

    const std::string write = " write --dao --yes one.wav two.wav --recorder ";
    const auto direct = Run("VANTREL_VIRTUAL_BUS=direct.ini " VANTREL_CLI + write + "vcd0");
    ASSERT_EQ(direct.exit_code, 0) << direct.output;
    const auto shimmed = WithDrives(VANTREL_CLI + write + "/dev/sr0");
    ASSERT_EQ(shimmed.exit_code, 0) << shimmed.output;
    ExpectNothingUnknown();

    for (const char* disc : {"direct", "shim"})
        ASSERT_EQ(Cli(std::string("vdisc export ") + disc + ".vdisc --cue " + disc + ".cue").exit_code, 0) << disc;
    const auto bin = test_files::ReadBytes(dir_ / "direct.bin");
    EXPECT_EQ(bin.size(), (300 + 310) * kAudio);  // Disc-At-Once audio tracks follow without a gap
    EXPECT_TRUE(bin == test_files::ReadBytes(dir_ / "shim.bin"));

    const auto toc_direct = Run("VANTREL_VIRTUAL_BUS=direct.ini " VANTREL_CLI " toc vcd0");
    const auto toc_shim = Run("VANTREL_VIRTUAL_BUS=bus.ini " VANTREL_CLI " toc vcd0");
    ASSERT_EQ(toc_direct.exit_code, 0) << toc_direct.output;
    EXPECT_EQ(toc_direct.output, toc_shim.output);
}

}  // namespace
