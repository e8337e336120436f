// Today's audio files read through the library: a corpus made at run time by sox, flac,
// oggenc, opusenc and lame. Lossless files must equal sox's own conversion to 16-bit stereo
// sample for sample (deeper ones with dither off, as sox rounds with -D); lossy files must
// stay within a step of their own decoder's output and have its length. Also the mix of
// more than two channels, the dither, and damaged files, which must fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "audio/memory_stream.h"
#include "audio_test_util.h"
#include "tests/support/outside_tools.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;
using vantrel::test_process::RequireTool;

// Reads a whole file as CD audio (44 100 Hz stereo, least significant byte first), or at its
// own rate when `rate` is 0.
struct Decoded {
    int error = kAudioOk;
    int format = kFormatNone;
    std::string encoding;
    std::vector<int16_t> samples;
};

Decoded ReadAll(const std::string& path, bool dither, uint32_t rate = 44100) {
    CAudioSource source;
    source.SetOutputRate(rate);
    source.SetOutputChannels(2);
    source.SetDither(dither);
    // As on the command line: a file no format recognises is not taken as raw samples.
    source.SetParameterCallback([](const std::string&, CAudioParameters&) { return 1; });
    Decoded d;
    d.error = source.Open(CDiskStream(path));
    d.format = source.GetFormatNumber();
    d.encoding = source.GetEncoding();
    if (d.error != kAudioOk) return d;
    const uint32_t frames = source.GetLength();
    Bytes block(4 * 4000);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min<uint32_t>(4000, frames - done);
        if ((d.error = source.Read(block.data(), n)) != kAudioOk) return d;
        const auto s = ToSamples16LE(block, 2 * size_t{n});
        d.samples.insert(d.samples.end(), s.begin(), s.end());
        done += n;
    }
    return d;
}

std::vector<int16_t> CommandSamples(const std::string& command) {
    const RunResult r = RunCommand(command);
    EXPECT_EQ(r.exit_code, 0) << command;
    return ToSamples16LE(Bytes(r.output.begin(), r.output.end()));
}

// `command` with {in} and {out} replaced by the paths.
std::string Fill(std::string command, const std::string& in, const std::string& out = "") {
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        if (const auto at = command.find(mark); at != std::string::npos) command.replace(at, mark.size(), path);
    }
    return command;
}

int LargestDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

class LibraryCorpusTest : public ::testing::Test {
protected:
    // Half a second of two tones, different per channel, at `rate`, made by `make` from a
    // sox-written WAVE file: {in} and {out} in the command stand for the two paths.
    std::string Make(const std::string& name, const std::string& sox_output_options, uint32_t rate,
                     const std::string& encoder = "") {
        const std::string wav = dir_ / (name + ".source.wav");
        const std::string target = dir_ / name;
        const std::string tones = " synth 0.5 sine 997 sine 441 gain -2 2>/dev/null";
        if (encoder.empty()) {
            EXPECT_EQ(RunCommand("sox -D -n -r " + std::to_string(rate) + " -c 2 " + sox_output_options + " " + target +
                                 tones).exit_code, 0);
            return target;
        }
        EXPECT_EQ(RunCommand("sox -D -n -r " + std::to_string(rate) + " -c 2 " + sox_output_options + " " + wav + tones)
                      .exit_code, 0);
        const std::string command = Fill(encoder, wav, target);
        EXPECT_EQ(RunCommand(command + " >/dev/null 2>&1").exit_code, 0) << command;
        return target;
    }

    TempDir dir_;
};

// Every lossless file equals sox's conversion to CD audio; at 44 100 Hz no filter is in the
// way, so the comparison is sample for sample.
TEST_F(LibraryCorpusTest, LosslessFilesEqualSoxsConversionExactly) {
    if (!RequireTool("sox") || !RequireTool("flac")) return;
    struct Case {
        const char* name;
        const char* sox_options;
        const char* encoder;
        const char* encoding;
    };
    const Case cases[] = {
        {"16-bit.flac", "-b 16", "flac -s -f {in} -o {out}", "Signed 16 bit PCM"},
        {"24-bit.flac", "-b 24", "flac -s -f {in} -o {out}", "Signed 24 bit PCM"},
        {"24-bit.wav", "-b 24", "", "Signed 24 bit PCM"},
        {"32-bit.wav", "-b 32 -e signed", "", "Signed 32 bit PCM"},
        {"float.wav", "-b 32 -e floating-point", "", "32 bit float"},
        {"24-bit.aiff", "-b 24", "", "Signed 24 bit PCM"},
        {"16-bit.aifc", "-b 16", "", "Signed 16 bit PCM"},
        {"16-bit.au", "-b 16", "", "Signed 16 bit PCM"},
        {"24-bit.caf", "-b 24", "", "Signed 24 bit PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.name, c.sox_options, 44100, c.encoder);
        const Decoded ours = ReadAll(path, false);
        ASSERT_EQ(ours.error, kAudioOk);
        EXPECT_EQ(ours.format, kFormatLibrary);
        EXPECT_EQ(ours.encoding, c.encoding);
        const auto theirs = CommandSamples("sox -D " + path + " -b 16 -e signed -c 2 -r 44100 -L -t raw - 2>/dev/null");
        ASSERT_EQ(ours.samples.size(), 2u * 22050);
        ASSERT_EQ(ours.samples.size(), theirs.size());
        EXPECT_EQ(LargestDifference(ours.samples, theirs), 0);
    }
}

// Lossy files: within one step of their own decoder's 16-bit output (the decoders round the
// same float samples), and exactly as long.
TEST_F(LibraryCorpusTest, LossyFilesMatchTheirDecoder) {
    struct Case {
        const char* name;
        const char* tool;
        const char* encoder;
        const char* decoder;  // writes raw 16-bit little-endian stereo to standard output
        uint32_t rate;        // the rate it decodes at; ours is read at the same rate
        const char* encoding;
    };
    const Case cases[] = {
        {"tones.ogg", "oggenc", "oggenc -Q {in} -o {out}", "oggdec -Q -R -o - {in}", 44100, "Vorbis"},
        {"tones.opus", "opusenc", "opusenc --quiet {in} {out}", "opusdec --quiet --rate 48000 --no-dither {in} -", 48000,
         "Opus"},
        {"tones.mp3", "lame", "lame --quiet {in} {out}", "lame --quiet --decode -t {in} -", 44100, "MPEG Layer III"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!RequireTool(c.tool) || !RequireTool("sox")) continue;
        const std::string path = Make(c.name, "-b 16", 44100, c.encoder);
        const Decoded ours = ReadAll(path, false, c.rate);
        ASSERT_EQ(ours.error, kAudioOk);
        EXPECT_EQ(ours.format, kFormatLibrary);
        EXPECT_EQ(ours.encoding, c.encoding);
        const auto theirs = CommandSamples(Fill(c.decoder, path) + " 2>/dev/null");
        EXPECT_EQ(ours.samples.size(), theirs.size());
        EXPECT_EQ(ours.samples.size(), 2 * size_t{c.rate} / 2);
        EXPECT_LE(LargestDifference(ours.samples, theirs), 1);
    }
}

// Every new kind of file converts to CD audio at 44 100 Hz with the converted length rule,
// whatever its rate.
TEST_F(LibraryCorpusTest, EveryKindConvertsToCDAudioOfTheRuleLength) {
    if (!RequireTool("sox") || !RequireTool("flac")) return;
    struct Case {
        const char* name;
        const char* sox_options;
        const char* encoder;
        uint32_t rate;
    };
    const Case cases[] = {
        {"48k.flac", "-b 24", "flac -s -f {in} -o {out}", 48000},
        {"96k.wav", "-b 24", "", 96000},
        {"22k-float.wav", "-b 32 -e floating-point", "", 22050},
        {"32k.au", "-b 16", "", 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded ours = ReadAll(Make(c.name, c.sox_options, c.rate, c.encoder), true);
        ASSERT_EQ(ours.error, kAudioOk);
        EXPECT_EQ(ours.samples.size(), 2 * (uint64_t{c.rate} / 2 * 44100 / c.rate));
    }
}

// Dither moves a 24-bit sample to one of the two 16-bit steps around it, never further, and
// does move some: with it off the result is plain rounding.
TEST_F(LibraryCorpusTest, DitherStaysWithinOneStepOfRounding) {
    if (!RequireTool("sox")) return;
    const std::string path = Make("dither.wav", "-b 24", 44100);
    const Decoded rounded = ReadAll(path, false);
    const Decoded dithered = ReadAll(path, true);
    ASSERT_EQ(rounded.error, kAudioOk);
    ASSERT_EQ(dithered.error, kAudioOk);
    ASSERT_EQ(rounded.samples.size(), dithered.samples.size());
    EXPECT_EQ(LargestDifference(rounded.samples, dithered.samples), 1);
    size_t moved = 0;
    for (size_t i = 0; i < rounded.samples.size(); ++i) moved += rounded.samples[i] != dithered.samples[i];
    EXPECT_GT(moved, rounded.samples.size() / 10);
}

// Six channels of constant values in the 5.1 order of a WAVE file's channel mask: the
// front channels at 1, centre and surrounds at 0.7071, the low-frequency channel left out,
// each side scaled by the sum of its coefficients. A layout the file does not name is refused.
TEST_F(LibraryCorpusTest, MoreThanTwoChannelsMixToStereoOrAreRefused) {
    if (!RequireTool("sox")) return;
    const int16_t values[6] = {1000, 2000, 3000, 4000, 5000, 6000};  // FL FR FC LFE BL BR
    std::vector<int16_t> raw;
    for (int frame = 0; frame < 100; ++frame) raw.insert(raw.end(), values, values + 6);
    const std::string raw_path = dir_ / "six.raw";
    WriteFile(raw_path, Samples16LE(raw));
    const std::string six = dir_ / "six.wav", four = dir_ / "four.au";
    const std::string in = "sox -t raw -r 44100 -e signed -b 16 -L -c ";
    ASSERT_EQ(RunCommand(in + "6 " + raw_path + " " + six).exit_code, 0);
    ASSERT_EQ(RunCommand(in + "4 " + raw_path + " " + four).exit_code, 0);

    const Decoded mixed = ReadAll(six, false);
    ASSERT_EQ(mixed.error, kAudioOk);
    const double k = 0.7071067811865476, sum = 1 + 2 * k;
    const auto left = static_cast<int16_t>(std::floor((1000 + k * 3000 + k * 5000) / sum + 0.5));
    const auto right = static_cast<int16_t>(std::floor((2000 + k * 3000 + k * 6000) / sum + 0.5));
    ASSERT_EQ(mixed.samples.size(), 200u);
    EXPECT_EQ(mixed.samples[0], left);
    EXPECT_EQ(mixed.samples[1], right);
    EXPECT_EQ(mixed.samples[198], left);
    EXPECT_EQ(mixed.samples[199], right);

    CAudioSource source;
    EXPECT_EQ(source.Open(CDiskStream(four)), kAudioUnknownLayout);
    EXPECT_EQ(source.GetStoredChannels(), 4u);
    Bytes block(16);
    EXPECT_NE(source.Read(block.data(), 1), kAudioOk);
}

// An MPEG stream has no header: its bytes count as MP3 only behind an ID3 tag or under an MPEG
// audio name, so that raw samples that begin like an MPEG frame stay raw samples.
TEST_F(LibraryCorpusTest, HeaderlessMpegCountsOnlyByItsNameOrTag) {
    if (!RequireTool("sox") || !RequireTool("lame")) return;
    const std::string plain = Make("plain.mp3", "-b 16", 44100, "lame --quiet {in} {out}");
    const std::string tagged = Make("tagged.mp3", "-b 16", 44100, "lame --quiet --add-id3v2 --tt Tones {in} {out}");
    const Bytes plain_bytes = ReadFile(plain);
    ASSERT_GE(plain_bytes.size(), 2u);
    ASSERT_EQ(plain_bytes[0], 0xFF);  // an MPEG frame, no tag
    WriteFile(dir_ / "plain.pcm", plain_bytes);
    WriteFile(dir_ / "tagged.pcm", ReadFile(tagged));
    const struct {
        const char* name;
        int format;
    } cases[] = {{"plain.mp3", kFormatLibrary}, {"plain.pcm", kFormatRaw}, {"tagged.pcm", kFormatLibrary}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioSource source;
        source.SetParameterCallback([](const std::string&, CAudioParameters&) { return 0; });
        EXPECT_EQ(source.Open(CDiskStream(dir_ / c.name)), kAudioOk);
        EXPECT_EQ(source.GetFormatNumber(), c.format);
    }
}

// Damaged files of the new kinds: cut short or with their headers overwritten, they are
// either not recognised or fail while reading; never read as if whole.
TEST_F(LibraryCorpusTest, DamagedFilesFailCleanly) {
    if (!RequireTool("sox") || !RequireTool("flac")) return;
    const std::string flac = Make("whole.flac", "-b 16", 44100, "flac -s -f {in} -o {out}");
    const std::string wav = Make("whole.wav", "-b 24", 44100);
    const Bytes flac_bytes = ReadFile(flac), wav_bytes = ReadFile(wav);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"FLAC cut in its header", Bytes(flac_bytes.begin(), flac_bytes.begin() + 60)},
        {"FLAC cut in its frames", Bytes(flac_bytes.begin(), flac_bytes.begin() + flac_bytes.size() / 2)},
        {"24-bit WAVE cut in its header", Bytes(wav_bytes.begin(), wav_bytes.begin() + 50)},
    };
    Bytes scrambled = flac_bytes;
    for (size_t i = 200; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;
    cases.push_back({"FLAC frames overwritten", scrambled});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "damaged";
        WriteFile(path, c.bytes);
        const Decoded d = ReadAll(path, false);
        EXPECT_NE(d.error, kAudioOk);
    }
}

}  // namespace
}  // namespace vantrel::audio
