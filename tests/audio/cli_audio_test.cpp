// vantrel-cli audio info and convert as a user runs them: what info prints, raw files read
// with the given parameters, errors, and converted files checked with sox against the audio
// source's own reading of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "audio_test_util.h"
#include "tests/support/outside_tools.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

// Runs the built CLI's audio action with standard error folded into the output, so error lines are
// compared as output.
RunResult Cli(const std::string& arguments) {
    return RunCommand(std::string(VANTREL_CLI) + " audio " + arguments + " 2>&1");
}

class AudioCliTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(AudioCliTest, InfoTellsFormatParametersAndLength) {
    // Without sox the test returns before checking anything.
    if (!vantrel::test_process::RequireTool("sox")) return;
    const std::string wave = dir_ / "tone.wav";
    // 1.5 s at 22050 Hz is 33075 frames; in CD frames of 1/75 s that is 1 s and 37.5 frames,
    // printed as 00:01:37.
    ASSERT_EQ(RunCommand("sox -n -r 22050 -c 1 -b 8 " + wave + " synth 1.5 sine 440").exit_code, 0);
    const RunResult info = Cli("info " + wave);
    EXPECT_EQ(info.exit_code, 0) << info.output;
    // Info prints the format name with its number, the encoding, the parameters, and the length
    // both in frames and as minutes:seconds:CD frames.
    EXPECT_EQ(info.output,
              "format: Wave (3)\nencoding: 8-bit PCM\nrate: 22050 Hz\nchannels: 1\nbits: 8\n"
              "byte order: 0 (least significant byte first)\nlength: 33075 frames, 00:01:37 (minutes:seconds:frames)\n");

    // 1000 bytes that no format takes: refused, unless --raw reads them as 16-bit big-endian
    // mono at 8 000 Hz.
    const std::string raw = dir_ / "samples.pcm";
    // 1000 bytes of 16-bit mono are 500 frames, 0.0625 s, or 4.6875 CD frames, printed as
    // 00:00:04.
    WriteFile(raw, Bytes(1000, 0x11));
    // Giving the parameters alone does not make the file raw: without --raw it is refused.
    const RunResult refused = Cli("info " + raw + " --rate 8000 --channels 1 --bits 16 --big-endian");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_EQ(refused.output, "vantrel-cli: " + raw + ": unrecognized audio file format; --raw reads it as raw samples\n");
    const RunResult raw_info = Cli("info " + raw + " --raw --rate 8000 --channels 1 --bits 16 --big-endian");
    EXPECT_EQ(raw_info.exit_code, 0) << raw_info.output;
    EXPECT_EQ(raw_info.output,
              "format: Raw audio data (9)\nencoding: 16-bit PCM\nrate: 8000 Hz\nchannels: 1\nbits: 16\n"
              "byte order: 1 (most significant byte first)\nlength: 500 frames, 00:00:04 (minutes:seconds:frames)\n");
}

TEST_F(AudioCliTest, ErrorsAreOneLineAndNonZero) {
    const std::string empty = dir_ / "empty.wav";
    WriteFile(empty, {});
    WriteFile(dir_ / "three.wav", WaveFile(WaveFmt(1, 3, 44100, 16), Bytes(60, 0)));
    WriteFile(dir_ / "bytes.pcm", Bytes(64, 0x40));
    // Failures with a file exit with 1 and name the error number; an empty file is refused even
    // with --raw. Mistakes in the command line exit with 2 and are caught before any file is
    // opened, as the missing file x shows, where a file error would have given error 3.
    const struct {
        std::string arguments;
        int exit_code;
        std::string output;
    } cases[] = {
        {"info " + empty, 1, "vantrel-cli: " + empty + ": unrecognized audio file format; --raw reads it as raw samples\n"},
        {"info " + empty + " --raw", 1, "vantrel-cli: " + empty + ": error 5, unrecognized audio file format\n"},
        {"info " + (dir_ / "three.wav"), 1,
         "vantrel-cli: " + (dir_ / "three.wav") + ": error 6, more than 2 channels (Wave)\n"},
        {"info " + (dir_ / "missing.wav"), 1,
         "vantrel-cli: " + (dir_ / "missing.wav") + ": error 3, the file cannot be opened or created\n"},
        {"info " + (dir_ / "bytes.pcm") + " --raw --rate 0", 1,
         "vantrel-cli: " + (dir_ / "bytes.pcm") + ": error 8, sample rate 0 (Raw audio data)\n"},
        {"", 2, "vantrel-cli: audio: info FILE | convert FILE -o OUT.wav\n"},
        {"convert " + empty, 2, "vantrel-cli: audio convert: no output file given (-o OUT.wav)\n"},
        {"info x --rate fast", 2,
         "vantrel-cli: audio info: --rate takes a whole number, not 'fast' (see vantrel-cli audio info --help)\n"},
        {"info x -o y.wav", 2, "vantrel-cli: audio info: unknown option '-o' (see vantrel-cli audio info --help)\n"},
        {"play x", 2, "vantrel-cli: audio: unknown action 'play'\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments;
        EXPECT_EQ(run.output, c.output) << c.arguments;
    }
}

TEST_F(AudioCliTest, ConvertWritesCDAudioThatSoxReadsBack) {
    if (!vantrel::test_process::RequireTool("sox")) return;
    struct ConvertCase {
        const char* sox_options;
        const char* extension;
        const char* raw_options;
    };
    // A WAVE, an AIFF and a raw big-endian file, differing in rate, channels or sample size; only
    // the raw one needs its parameters on the command line.
    const ConvertCase cases[] = {
        {"-r 22050 -c 1 -b 8", "wav", ""},
        {"-r 48000 -c 2 -b 16", "aiff", ""},
        {"-r 32000 -c 2 -b 16 -e signed -B", "raw", " --raw --rate 32000 --channels 2 --bits 16 --big-endian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sox_options);
        const std::string input = dir_ / (std::string("in.") + c.extension), output = dir_ / "out.wav";
        ASSERT_EQ(RunCommand(std::string("sox -n ") + c.sox_options + " " + input +
                             " synth 0.7 sine 300 sine 1000 gain -3").exit_code, 0);
        const RunResult run = Cli("convert " + input + c.raw_options + " -o " + output);
        ASSERT_EQ(run.exit_code, 0) << run.output;

        // What the audio source delivers as CD audio...
        CAudioSource source;
        // The source is set to the CLI's output of 44100 Hz stereo, so both should deliver the
        // same frames.
        source.SetOutputRate(44100);
        source.SetOutputChannels(2);
        source.SetParameterCallback([](const std::string&, CAudioParameters& p) {
            // The same parameters as the raw case's options: 32000 Hz, stereo, 16 bits and byte
            // order 1, which info prints for --big-endian as most significant byte first.
            p = CAudioParameters{32000, 2, 2, 1};
            return 0;
        });
        ASSERT_EQ(source.Open(CDiskStream(input)), kAudioOk);
        // Four bytes a frame: two 16-bit channels.
        Bytes expected(4 * size_t{source.GetLength()});
        ASSERT_EQ(source.Read(expected.data(), source.GetLength()), kAudioOk);
        // The CLI reports the same frame count the source gives.
        EXPECT_NE(run.output.find(std::to_string(source.GetLength()) + " frames of CD audio"), std::string::npos);

        // ...is what sox finds in the file written.
        EXPECT_EQ(RunCommand("soxi -r " + output).output, "44100\n");
        EXPECT_EQ(RunCommand("soxi -c " + output).output, "2\n");
        EXPECT_EQ(RunCommand("soxi -b " + output).output, "16\n");
        // sox decodes the written file to signed 16-bit little-endian samples, compared byte for
        // byte with the source's frames.
        const RunResult decoded = RunCommand("sox " + output + " -t raw -e signed -b 16 -L -");
        EXPECT_TRUE(Bytes(decoded.output.begin(), decoded.output.end()) == expected);
    }
}

// A 24-bit FLAC at 48 000 Hz: info names the format and encoding, convert writes the CD audio
// that the audio source reads from it with the same settings, and says so. A file of four
// channels in no known layout is refused with the reason.
TEST_F(AudioCliTest, TodaysFilesAreNamedConvertedOrRefusedWithTheReason) {
    if (!vantrel::test_process::RequireTool("sox") || !vantrel::test_process::RequireTool("flac")) return;
    const std::string wav = dir_ / "in.wav", flac = dir_ / "in.flac", four = dir_ / "four.au", output = dir_ / "out.wav";
    ASSERT_EQ(RunCommand("sox -n -r 48000 -c 2 -b 24 " + wav + " synth 0.5 sine 300 sine 1000 gain -3").exit_code, 0);
    ASSERT_EQ(RunCommand("flac -s -f " + wav + " -o " + flac + " 2>/dev/null").exit_code, 0);
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 4 -b 16 " + four + " synth 0.1 sine 300").exit_code, 0);

    // 0.5 s at 48000 Hz is 24000 frames and 37.5 CD frames; the 24-bit samples are read as 16
    // bits.
    const RunResult info = Cli("info " + flac);
    EXPECT_EQ(info.exit_code, 0) << info.output;
    EXPECT_EQ(info.output,
              "format: FLAC (Free Lossless Audio Codec) (10)\nencoding: Signed 24 bit PCM\nrate: 48000 Hz\n"
              "channels: 2\nbits: 16 as read\nbyte order: 0 (least significant byte first)\n"
              "length: 24000 frames, 00:00:37 (minutes:seconds:frames)\n");

    // --no-dither here and SetDither(false) below give both sides the same settings; 0.5 s at
    // 44100 Hz is 22050 frames, which convert prints with the output path and length.
    const RunResult run = Cli("convert --no-dither " + flac + " -o " + output);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, output + ": 22050 frames of CD audio, 00:00:37\n");
    CAudioSource source;
    source.SetOutputRate(44100);
    source.SetDither(false);
    ASSERT_EQ(source.Open(CDiskStream(flac)), kAudioOk);
    ASSERT_EQ(source.GetLength(), 22050u);
    Bytes expected(4 * size_t{source.GetLength()});
    ASSERT_EQ(source.Read(expected.data(), source.GetLength()), kAudioOk);
    const RunResult decoded = RunCommand("sox " + output + " -t raw -e signed -b 16 -L -");
    EXPECT_TRUE(Bytes(decoded.output.begin(), decoded.output.end()) == expected);

    // Four channels with no known layout are refused with exit 1 and error 12, naming the format
    // read.
    const RunResult refused = Cli("convert " + four + " -o " + output);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.output, "vantrel-cli: " + four +
                                  ": error 12, more than 2 channels in a layout that cannot be mixed to stereo; mix "
                                  "the file to stereo first (AU (Sun/NeXT))\n");
}

}  // namespace
}  // namespace vantrel::audio
