// A corpus written by sox at run time (WAVE, AIFF, 8SVX, MAUD and raw; 8 and 16 bits; mono
// and stereo; 8 000 to 48 000 Hz) read through the audio source. Without a rate change the
// samples must equal sox's own decoding exactly; converted to CD audio they must stay close
// to sox's resampler. WAVE files we write must equal the files sox writes byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "audio_test_util.h"
#include "tests/support/outside_tools.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

struct CorpusCase {
    const char* type;       // sox file type
    const char* extension;
    int bits;
    int channels;
    const char* encoding;  // sox -e, or "" for the type's default
    int format;
};

const std::vector<CorpusCase>& Corpus() {
    static const std::vector<CorpusCase> cases = {
        {"wav", "wav", 8, 1, "", kFormatWave},     {"wav", "wav", 8, 2, "", kFormatWave},
        {"wav", "wav", 16, 1, "", kFormatWave},    {"wav", "wav", 16, 2, "", kFormatWave},
        {"aiff", "aiff", 8, 1, "", kFormatAiff},   {"aiff", "aiff", 16, 1, "", kFormatAiff},
        {"aiff", "aiff", 16, 2, "", kFormatAiff},  {"8svx", "8svx", 8, 1, "", kFormat8SVX},
        {"8svx", "8svx", 8, 2, "", kFormat8SVX},   {"maud", "maud", 8, 1, "", kFormatMaud},
        {"maud", "maud", 16, 1, "", kFormatMaud},  {"maud", "maud", 16, 2, "", kFormatMaud},
        {"raw", "raw", 16, 2, "signed", kFormatRaw}, {"raw", "raw", 8, 1, "signed", kFormatRaw},
    };
    return cases;
}

const uint32_t kRates[] = {8000, 22050, 32000, 44100, 48000};

std::string RawInputOptions(const CorpusCase& c, uint32_t rate) {
    if (std::string(c.type) != "raw") return "";
    return "-t raw -r " + std::to_string(rate) + " -e signed -b " + std::to_string(c.bits) + " -c " +
           std::to_string(c.channels) + " -L ";
}

class SoxCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantrel::test_process::RequireTool("sox")) return;
    }

    // A quarter second of two tones (different per channel), written by sox.
    std::string Generate(const CorpusCase& c, uint32_t rate) {
        const std::string path = dir_ / ("corpus-" + std::to_string(rate) + "-" + std::to_string(c.bits) + "-" +
                                         std::to_string(c.channels) + "." + c.extension);
        std::string command = "sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(c.channels) +
                              " -b " + std::to_string(c.bits);
        if (*c.encoding) command += std::string(" -e ") + c.encoding;
        if (std::string(c.type) == "raw") command += " -L";
        command += " -t " + std::string(c.type) + " " + path + " synth 0.25 sine 440 sine 1250 gain -3 2>/dev/null";
        EXPECT_EQ(RunCommand(command).exit_code, 0) << command;
        return path;
    }

    std::vector<int16_t> SoxDecode(const CorpusCase& c, uint32_t rate, const std::string& path,
                                   const std::string& effects) {
        const RunResult r = RunCommand("sox -D " + RawInputOptions(c, rate) + path + " -t raw -e signed -b 16 -L " + effects +
                                " - 2>/dev/null");
        EXPECT_EQ(r.exit_code, 0);
        return ToSamples16LE(Bytes(r.output.begin(), r.output.end()));
    }

    std::vector<int16_t> OurRead(const CorpusCase& c, uint32_t file_rate, const std::string& path,
                                 uint32_t out_rate, uint32_t out_channels) {
        CAudioSource source;
        source.SetOutputRate(out_rate);
        source.SetOutputChannels(out_channels);
        source.SetParameterCallback([&](const std::string&, CAudioParameters& p) {
            p = CAudioParameters{file_rate, static_cast<uint32_t>(c.channels), static_cast<uint32_t>(c.bits / 8), 0};
            return 0;
        });
        EXPECT_EQ(source.Open(CDiskStream(path)), kAudioOk);
        EXPECT_EQ(source.GetFormatNumber(), c.format);
        EXPECT_EQ(source.GetFileRate(), file_rate);
        EXPECT_EQ(source.GetFileChannels(), static_cast<uint32_t>(c.channels));
        const uint32_t frames = source.GetLength();
        std::vector<int16_t> all;
        Bytes block(4 * 1000);
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min<uint32_t>(1000, frames - done);
            EXPECT_EQ(source.Read(block.data(), n), kAudioOk);
            const auto s = ToSamples16LE(block, size_t{n} * source.GetOutputChannels());
            all.insert(all.end(), s.begin(), s.end());
            done += n;
        }
        return all;
    }

    TempDir dir_;
};

TEST_F(SoxCorpusTest, ReadsEveryFileSampleExactlyAtItsOwnRate) {
    for (const auto& c : Corpus()) {
        for (const uint32_t rate : kRates) {
            SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits) + "-bit " + std::to_string(c.channels) +
                         " ch " + std::to_string(rate) + " Hz");
            const std::string path = Generate(c, rate);
            std::vector<int16_t> expected = SoxDecode(c, rate, path, "");
            // sox reads 8-bit MAUD as unsigned; our reader takes it signed: the top bit differs.
            // sox also decodes the pad byte of an odd-sized MDAT chunk as one more sample,
            // although the MHDR header counts one sample fewer.
            if (std::string(c.type) == "maud" && c.bits == 8) {
                for (auto& s : expected) s = static_cast<int16_t>(static_cast<uint16_t>(s) ^ 0x8000);
                if (expected.size() == size_t{rate} / 4 * c.channels + 1 && expected.size() % 2 == 0) expected.pop_back();
            }
            const auto ours = OurRead(c, rate, path, 0, 0);
            ASSERT_EQ(ours.size(), expected.size());
            ASSERT_EQ(ours.size(), size_t{rate} / 4 * c.channels);
            EXPECT_TRUE(ours == expected);
        }
    }
}

// Converted to CD audio, every frame must follow the converter's rules exactly, applied here
// to sox's own decoding of the file: output frame k lies at time k ÷ 44 100, input frame i at
// i ÷ rate; down-sampling holds the input frame at or before that time, up-sampling
// interpolates linearly toward the next one, truncated toward zero; past the last input frame
// it is held. sox filters instead: ours may differ from it by at most the largest step between
// neighbouring input samples (what a one-frame hold can miss) plus a little for sox's filter.
TEST_F(SoxCorpusTest, ConvertsToCDAudioByTheRulesAndCloseToSox) {
    constexpr int kFilterAllowance = 200;
    constexpr size_t kEdgeFrames = 64;  // sox's filter runs out of input near the end
    for (const auto& c : Corpus()) {
        for (const uint32_t rate : kRates) {
            if (rate == 44100 || std::string(c.type) == "maud") continue;
            SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits) + "-bit " + std::to_string(c.channels) +
                         " ch " + std::to_string(rate) + " Hz");
            const std::string path = Generate(c, rate);
            const auto input = SoxDecode(c, rate, path, "");
            const auto filtered = SoxDecode(c, rate, path, "-c 2 -r 44100");
            const auto ours = OurRead(c, rate, path, 44100, 2);
            const size_t in_frames = input.size() / c.channels, out_frames = ours.size() / 2;
            ASSERT_EQ(out_frames, uint64_t{rate} / 4 * 44100 / rate);
            ASSERT_GE(filtered.size(), ours.size() - 4);
            int largest_step = 0, worst = 0;
            for (size_t i = c.channels; i < input.size(); ++i) {
                largest_step = std::max(largest_step, std::abs(input[i] - input[i - c.channels]));
            }
            for (size_t k = 0; k < out_frames; ++k) {
                const uint64_t time = uint64_t{k} * rate;
                const size_t i = std::min<size_t>(time / 44100, in_frames - 1);
                const size_t next = std::min(i + 1, in_frames - 1);
                const int64_t fraction = static_cast<int64_t>(time % 44100);
                for (size_t ch = 0; ch < 2; ++ch) {
                    const size_t from = c.channels == 2 ? ch : 0;
                    const int64_t a = input[i * c.channels + from], b = input[next * c.channels + from];
                    const int64_t rule = rate < 44100 ? a + (b - a) * fraction / 44100 : a;
                    ASSERT_EQ(ours[2 * k + ch], rule) << "frame " << k << " channel " << ch;
                    if (k + kEdgeFrames < out_frames) worst = std::max(worst, std::abs(ours[2 * k + ch] - filtered[2 * k + ch]));
                }
            }
            EXPECT_LE(worst, largest_step + kFilterAllowance);
        }
    }
}

TEST_F(SoxCorpusTest, WrittenWaveFilesEqualSoxsBytes) {
    struct WriteCase {
        uint32_t channels, bytes, frames;
    };
    for (const WriteCase w : {WriteCase{1, 1, 1001}, WriteCase{2, 1, 500}, WriteCase{2, 2, 777}}) {
        SCOPED_TRACE(std::to_string(w.channels) + " channels, " + std::to_string(w.bytes * 8) + " bits");
        // Samples whose low byte is 0 narrow to 8 bits the same way in both programs.
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < w.frames * w.channels; ++i) {
            const int v = static_cast<int>((i * 37) % 256) - 128;
            samples.push_back(static_cast<int16_t>(w.bytes == 1 ? v * 256 : v * 200 + static_cast<int>(i)));
        }
        const std::string raw = dir_ / "in.raw", ours = dir_ / "ours.wav", theirs = dir_ / "sox.wav";
        WriteFile(raw, Samples16LE(samples));
        const std::string command = "sox -D -t raw -r 22050 -e signed -b 16 -c " + std::to_string(w.channels) +
                                    " -L " + raw + " -t wav -e " + (w.bytes == 1 ? "unsigned" : "signed") +
                                    " -b " + std::to_string(w.bytes * 8) + " " + theirs;
        ASSERT_EQ(RunCommand(command).exit_code, 0);

        CAudioSource target;
        ASSERT_EQ(target.Create(CDiskStream(ours), kFormatWave, w.frames, 22050, w.channels, w.bytes, 0), kAudioOk);
        Bytes buffer = Samples16LE(samples);
        buffer.resize(4 * size_t{w.frames});
        ASSERT_EQ(target.Write(buffer.data(), w.frames), kAudioOk);
        target.Close();
        EXPECT_EQ(ReadFile(ours), ReadFile(theirs));
    }
}

}  // namespace
}  // namespace vantrel::audio
