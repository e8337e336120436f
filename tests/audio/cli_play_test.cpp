// vantrel-cli play as a process: a 10-second WAVE of CD audio played through the WAVE file sink
// gives a file of the very samples of the source; a 48 kHz source gives the samples of the
// audio layer's conversion (vantrel-cli audio convert); ALSA's "null" device plays without a
// sound card; an unknown output is refused before anything plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_test_util.h"
#include "tests/support/outside_tools.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

RunResult Cli(const std::string& arguments) { return RunCommand(std::string(VANTREL_CLI) + " " + arguments + " 2>&1"); }

// The samples of a 16-bit stereo WAVE file with a 44-byte header.
std::vector<int16_t> WaveSamples(const std::string& path) {
    const Bytes file = ReadFile(path);
    if (file.size() < 44) return {};
    return ToSamples16LE(Bytes(file.begin() + 44, file.end()));
}

class PlayCliTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(PlayCliTest, WaveFileSinkHoldsWhatWouldBeHeard) {
    if (!vantrel::test_process::RequireTool("sox")) return;
    struct Case {
        const char* name;
        int rate;
    };
    for (const Case c : {Case{"cd", 44100}, Case{"48k", 48000}}) {
        SCOPED_TRACE(c.name);
        const std::string source = dir_ / (std::string(c.name) + ".wav");
        const std::string heard = dir_ / (std::string(c.name) + "-heard.wav");
        ASSERT_EQ(RunCommand("sox -n -r " + std::to_string(c.rate) + " -c 2 -b 16 " + source +
                             " synth 10 sine 440 sine 1250 gain -3 2>&1")
                      .exit_code,
                  0);
        const RunResult played = Cli("play " + source + " --output wav:" + heard);
        ASSERT_EQ(played.exit_code, 0) << played.output;
        EXPECT_NE(played.output.find("Playing"), std::string::npos) << played.output;
        std::vector<int16_t> expected;
        if (c.rate == 44100) {
            expected = WaveSamples(source);
        } else {
            const std::string converted = dir_ / "converted.wav";
            const RunResult convert = Cli("audio convert " + source + " -o " + converted);
            ASSERT_EQ(convert.exit_code, 0) << convert.output;
            expected = WaveSamples(converted);
        }
        ASSERT_EQ(expected.size(), 2u * 441000);
        EXPECT_TRUE(WaveSamples(heard) == expected);
    }
}

TEST_F(PlayCliTest, AlsaNullDevicePlaysAndUnknownOutputsAreRefused) {
    if (!vantrel::test_process::RequireTool("sox")) return;
    const std::string source = dir_ / "tone.wav";
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + source + " synth 1 sine 440 2>&1").exit_code, 0);
    const RunResult refused = Cli("play " + source + " --output speaker");
    EXPECT_EQ(refused.exit_code, 2) << refused.output;
    EXPECT_NE(refused.output.find("unknown output 'speaker'"), std::string::npos) << refused.output;
    const RunResult played = Cli("play " + source + " --output alsa:null");
    if (played.exit_code != 0 && played.output.find("ALSA device 'null'") != std::string::npos &&
        !vantrel::test_process::UnderCi()) {
        GTEST_SKIP() << "ALSA has no null device here: " << played.output;
    }
    EXPECT_EQ(played.exit_code, 0) << played.output;
}

}  // namespace
}  // namespace vantrel::audio
